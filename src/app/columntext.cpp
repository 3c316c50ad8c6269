#include "app/columntext.h"

#include <QByteArray>

namespace app {

QString fitColumnBytes(const QString& text, int maxBytes)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= maxBytes)
        return text;
    // Back to the first byte of a character: UTF-8 continuation bytes are 10xxxxxx, and a surrogate pair is one
    // four-byte character there.
    qsizetype cut = qMax(maxBytes, 0);
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.constData(), cut);
}

} // namespace app
