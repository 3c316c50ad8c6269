// TkvoGovUtils::DecompressBase64Gz: base64 (line breaks allowed) and then gzip, with zlib.
#include "corvix/kvoGovUtils.h"

#include <QByteArray>
#include <QStringDecoder>

#include <zlib.h>

#include <optional>

namespace corvix {

namespace {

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
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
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
    QByteArray output;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    int status = Z_OK;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const auto produced = qsizetype(sizeof buffer - stream.avail_out);
        if (output.size() + produced > kMaxInflatedDocumentBytes) {
            status = Z_MEM_ERROR;
            break;
        }
        output.append(buffer, produced);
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
    if (status != Z_STREAM_END)
        return std::nullopt;
    return output;
}

} // namespace

QString TkvoGovUtils::DecompressBase64Gz(const QString& text, bool base64, const QString& /*unused*/)
try {
    std::optional<QByteArray> compressed;
    if (base64)
        compressed = decodeBase64(text);
    else
        compressed = text.toLatin1();
    if (!compressed)
        return {};
    const auto plain = gunzip(*compressed);
    if (!plain)
        return {};
    QStringDecoder decoder(QStringConverter::Utf8);
    QString result = decoder.decode(*plain);
    if (decoder.hasError())
        return {};
    return result;
} catch (...) {
    // A document too large for memory is a document that cannot be unpacked: "", like any other failure.
    return {};
}

} // namespace corvix
