// The NF-e intake's CPU per document on the real 50-document answer, from the docZip text to the fields the intake
// reads and the document's kind (no database, no pause), beside a floor that only decodes, inflates, parses and
// finds the key with plain libxml2, zlib and base64.
#include "app/dfedocuments.h"
#include "benchmain.h"
#include "nfe/kvoNFe.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <cstring>

namespace {

QList<app::DocZipEntry> sampleDocZips()
{
    QFile file(QStringLiteral(TAVORIM_SHARED_DIR "/samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the 50-document answer");
    return app::readDocZips(QString::fromUtf8(file.readAll()), app::kNFeNamespace);
}

void IntakePerDocument(benchmark::State& state)
{
    const QList<app::DocZipEntry> docZips = sampleDocZips();
    nfe::TkvoNFe component;
    qint64 documents = 0;
    for (auto _ : state) {
        for (const app::DocZipEntry& entry : docZips) {
            const std::optional<app::NFeKind> kind = app::nfeKindOf(entry.schema);
            const app::NFeDocumentFields read = app::readNFeDocument(component.DescompactarXMLZipUtf8(entry.XMLZip));
            if (!kind || read.fields.value(QStringLiteral("chNFe")).size() != 44)
                state.SkipWithError("document without its kind or key");
            benchmark::DoNotOptimize(read.recipient);
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
}
BENCHMARK(IntakePerDocument)->Unit(benchmark::kMicrosecond);

QByteArray gunzip(const QByteArray& compressed)
{
    z_stream stream{};
    inflateInit2(&stream, 16 + MAX_WBITS);
    QByteArray out(compressed.size() * 8, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = static_cast<uInt>(out.size() - static_cast<qsizetype>(stream.total_out));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_OK || status == Z_BUF_ERROR)
            out.resize(out.size() * 2);
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    out.resize(static_cast<qsizetype>(stream.total_out));
    inflateEnd(&stream);
    return out;
}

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
    for (const app::DocZipEntry& entry : sampleDocZips())
        docZips.append(entry.XMLZip.toLatin1());
    qint64 documents = 0;
    for (auto _ : state) {
        for (const QByteArray& docZip : docZips) {
            const QByteArray xml = gunzip(QByteArray::fromBase64(docZip));
            xmlDoc* doc = xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                        XML_PARSE_NONET | XML_PARSE_NOBLANKS);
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
