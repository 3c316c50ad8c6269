// TkvoGovUtils::DecompressBase64Gz and DecompressBase64GzUtf8: base64 (line breaks allowed) and then gzip, with zlib.
#include "corvix/kvoGovUtils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

namespace corvix {

namespace {

constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// Each byte's value in the standard base64 alphabet; -1 for any other byte, '=' included.
constexpr std::array<int, 256> kBase64Values = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = i;
    return values;
}();

// The form every service sends, whole groups of four with at most "==" at the end, decoded a group at a time:
// QByteArray's decoder goes a character at a time and costs as much as the inflating. Nothing for any other form,
// which that decoder then judges by its own rules.
std::optional<QByteArray> decodeBase64Groups(const QByteArray& text)
{
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype padding = in[size - 1] != '=' ? 0 : in[size - 2] != '=' ? 1 : 2;
    const qsizetype whole = padding == 0 ? size : size - 4;
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    auto* next = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = kBase64Values[in[i]];
        const int b = kBase64Values[in[i + 1]];
        const int c = kBase64Values[in[i + 2]];
        const int d = kBase64Values[in[i + 3]];
        if ((a | b | c | d) < 0)
            return std::nullopt;
        *next++ = static_cast<unsigned char>(a << 2 | b >> 4);
        *next++ = static_cast<unsigned char>(b << 4 | c >> 2);
        *next++ = static_cast<unsigned char>(c << 6 | d);
    }
    if (padding > 0) {
        const int a = kBase64Values[in[whole]];
        const int b = kBase64Values[in[whole + 1]];
        const int c = padding == 1 ? kBase64Values[in[whole + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        *next++ = static_cast<unsigned char>(a << 2 | b >> 4);
        if (padding == 1)
            *next = static_cast<unsigned char>(b << 4 | c >> 2);
    }
    return out;
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    // Written through the buffer: appending byte by byte costs more than the inflating.
    QByteArray compact(text.size(), Qt::Uninitialized);
    char* out = compact.data();
    qsizetype size = 0;
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t')
            continue;
        if (c.unicode() > 0x7F)
            return std::nullopt;
        out[size++] = char(c.unicode());
    }
    compact.truncate(size);
    if (std::optional<QByteArray> groups = decodeBase64Groups(compact))
        return groups;
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// The largest ratio deflate can reach: no stream inflates to more than this many times its own size.
constexpr qsizetype kMaxDeflateRatio = 1032;

// A first size for the output: the last member's trailer gives its size modulo 2^32 (ISIZE, little-endian). The
// trailer may lie or count only one of several members, so it is bounded here and the output still grows as needed.
qsizetype inflatedSizeHint(const QByteArray& input)
{
    if (input.size() < 4)
        return 0;
    const quint32 trailerSize = qFromLittleEndian<quint32>(input.constData() + input.size() - 4);
    return std::min({qsizetype(trailerSize), input.size() * kMaxDeflateRatio, kMaxInflatedDocumentBytes});
}

// Every gzip member of the input, one after the other; nothing when the data is not complete gzip or inflates past
// kMaxInflatedDocumentBytes.
std::optional<QByteArray> gunzip(const QByteArray& input)
{
    if (input.isEmpty())
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    // One byte past the cap shows that the cap was passed. One byte past the hint lets a right hint end the stream
    // without growing.
    constexpr qsizetype limit = kMaxInflatedDocumentBytes + 1;
    QByteArray output(inflatedSizeHint(input) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    int status = Z_OK;
    while (true) {
        if (size == output.size()) {
            if (size == limit) {
                status = Z_MEM_ERROR;
                break;
            }
            output.resize(std::min(limit, size + std::max(size, qsizetype(16 * 1024))));
        }
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + size);
        stream.avail_out = static_cast<uInt>(output.size() - size);
        status = inflate(&stream, Z_NO_FLUSH);
        size = reinterpret_cast<char*>(stream.next_out) - output.data();
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            if (inflateReset(&stream) != Z_OK) {
                status = Z_DATA_ERROR;
                break;
            }
        } else if (stream.avail_in == 0 && stream.avail_out != 0) {
            status = Z_BUF_ERROR; // truncated member
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || size > kMaxInflatedDocumentBytes)
        return std::nullopt;
    output.truncate(size);
    if (output.capacity() - size > size)
        output.squeeze(); // a trailer that promised far more than came
    return output;
}

} // namespace

QByteArray TkvoGovUtils::DecompressBase64GzUtf8(const QString& text, bool base64)
try {
    std::optional<QByteArray> compressed;
    if (base64)
        compressed = decodeBase64(text);
    else
        compressed = text.toLatin1();
    if (!compressed)
        return {};
    std::optional<QByteArray> plain = gunzip(*compressed);
    if (!plain || !QByteArrayView(*plain).isValidUtf8())
        return {};
    // Dropped as the text form drops it: a parser handed these bytes then reads the same document.
    if (plain->startsWith(kUtf8ByteOrderMark))
        plain->remove(0, qsizetype(sizeof kUtf8ByteOrderMark) - 1);
    return std::move(*plain);
} catch (...) {
    // A document too large for memory is a document that cannot be unpacked: "", like any other failure.
    return {};
}

QString TkvoGovUtils::DecompressBase64Gz(const QString& text, bool base64, const QString& /*unused*/)
try {
    return QString::fromUtf8(DecompressBase64GzUtf8(text, base64));
} catch (...) {
    return {};
}

} // namespace corvix
