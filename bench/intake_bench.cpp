// The NF-e intake's CPU per document on the real 50-document answer, from the docZip text to the fields the intake
// reads and the document's kind (no database, no pause), beside a floor that only decodes, inflates, parses and
// finds the key with plain libxml2, zlib and base64.
#include "app/dfedocuments.h"
#include "benchmain.h"
#include "nfe/kvoNFe.h"

#include <QFile>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Reads the shared 50-document answer and splits it into docZip entries with readDocZips; an
// unreadable file stops the program through qFatal.
QList<app::DocZipEntry> sampleDocZips()
{
    QFile file(QStringLiteral(TAVORIM_SHARED_DIR "/samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the 50-document answer");
    return app::readDocZips(QString::fromUtf8(file.readAll()), app::kNFeNamespace);
}

void IntakePerDocument(benchmark::State& state)
{
    // Entries and component are made once, so the loop times only the kind lookup, the inflation
    // and the field reading.
    const QList<app::DocZipEntry> docZips = sampleDocZips();
    nfe::TkvoNFe component;
    qint64 documents = 0;
    for (auto _ : state) {
        for (const app::DocZipEntry& entry : docZips) {
            // The kind comes from the entry's schema text; an empty optional means the schema
            // matched no known kind.
            const std::optional<app::NFeKind> kind = app::nfeKindOf(entry.schema);
            const app::NFeDocumentFields read = app::readNFeDocument(component.DescompactarXMLZipUtf8(entry.XMLZip));
            // An NF-e access key has 44 characters; a missing kind or a key of any other length
            // marks the run as errored.
            if (!kind || read.fields.value(QStringLiteral("chNFe")).size() != 44)
                state.SkipWithError("document without its kind or key");
            benchmark::DoNotOptimize(read.recipient);
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
}
BENCHMARK(IntakePerDocument)->Unit(benchmark::kMicrosecond);

// Base64 four characters at a time through a table; the sample's docZips are padded and unbroken.
QByteArray fromBase64(const QByteArray& text)
{
    // Built on the first call: the 64 alphabet characters map to 0..63, and every other byte,
    // padding included, maps to -1.
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = i;
        return table;
    }();
    const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
    // Three bytes per four characters: a 40-character text reserves 30 bytes, cut down at the end
    // to what was written.
    QByteArray out(text.size() / 4 * 3, Qt::Uninitialized);
    char* next = out.data();
    // Only whole groups of four are read; characters left beyond a multiple of four are ignored.
    for (qsizetype i = 0; i + 4 <= text.size(); i += 4) {
        const int a = values[in[i]];
        const int b = values[in[i + 1]];
        const int c = values[in[i + 2]];
        const int d = values[in[i + 3]];
        // An invalid character in a group's first two places makes the whole result empty.
        if ((a | b) < 0)
            return {};
        *next++ = char(a << 2 | b >> 4);
        // Padding in the third place leaves one byte from the group, and padding in the fourth
        // leaves two. Either one ends the loop, so padding is expected only in the last group.
        if (c < 0)
            break;
        *next++ = char(b << 4 | c >> 2);
        if (d < 0)
            break;
        *next++ = char(c << 6 | d);
    }
    out.truncate(next - out.constData());
    return out;
}

// The output sized from the gzip trailer (ISIZE: the uncompressed size mod 2^32, little-endian), bounded and grown
// if the trailer was wrong, never zero-filled.
QByteArray gunzip(const QByteArray& compressed)
{
    constexpr qsizetype kLimit = qsizetype(64) * 1024 * 1024;
    quint32 trailerSize = 0;
    // The last four bytes of a gzip stream hold ISIZE. With fewer than four bytes the size is
    // taken as zero, and the buffer starts at one byte.
    if (compressed.size() >= 4)
        trailerSize = qFromLittleEndian<quint32>(compressed.constData() + compressed.size() - 4);
    // The spare byte leaves room after a correct trailer's last byte. A trailer of 1000 gives a
    // 1001-byte buffer, and inflate reaches the end without the loop growing it.
    QByteArray out(std::min(qsizetype(trailerSize), kLimit) + 1, Qt::Uninitialized);
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer, not a bare zlib stream.
    inflateInit2(&stream, 16 + MAX_WBITS);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        // A full buffer doubles, up to kLimit. Once it is at kLimit, avail_out becomes zero,
        // inflate returns a status other than Z_OK, and the result is emptied below.
        if (stream.total_out == static_cast<uLong>(out.size()))
            out.resize(std::min(out.size() * 2, kLimit));
        // Output resumes at total_out, and the pointer is taken again because the resize may have
        // moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - static_cast<qsizetype>(stream.total_out));
        status = inflate(&stream, Z_NO_FLUSH);
    }
    // Only a stream that reached its end keeps its bytes; any other final status yields an empty
    // array.
    out.truncate(status == Z_STREAM_END ? static_cast<qsizetype>(stream.total_out) : 0);
    inflateEnd(&stream);
    return out;
}

// Searches depth-first in document order, testing each node before its children and its children
// before its next sibling. It compares the local name only, with no namespace check.
xmlNode* firstNamed(xmlNode* node, const char* name)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0)
            return node;
        if (xmlNode* found = firstNamed(node->children, name))
            return found;
    }
    return nullptr;
}

void FloorPerDocument(benchmark::State& state)
{
    QList<QByteArray> docZips;
    // Base64 text is ASCII, so toLatin1 keeps it byte for byte; the conversion happens once,
    // before timing.
    for (const app::DocZipEntry& entry : sampleDocZips())
        docZips.append(entry.XMLZip.toLatin1());
    qint64 documents = 0;
    for (auto _ : state) {
        for (const QByteArray& docZip : docZips) {
            const QByteArray xml = gunzip(fromBase64(docZip));
            xmlDoc* doc =
                xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
            // A failed parse leaves doc null, so the lookup is skipped and the check below reports
            // the document.
            xmlNode* key = doc ? firstNamed(xmlDocGetRootElement(doc), "chNFe") : nullptr;
            xmlChar* text = key ? xmlNodeGetContent(key) : nullptr;
            if (!text || xmlStrlen(text) != 44)
                state.SkipWithError("document without its key");
            xmlFree(text);
            xmlFreeDoc(doc);
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
}
BENCHMARK(FloorPerDocument)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
