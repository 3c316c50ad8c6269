#include "nfe/kvoNFeType.h"

namespace nfe {

QString TkvoCertStringNFe::Text() const
{
    QString result;
    for (const QString& line : FLines)
        result += line + QStringLiteral("\r\n");
    return result;
}

void TkvoCertStringNFe::SetText(const QString& value)
{
    FLines.clear();
    // A string list takes CR LF, CR or LF as a line end; a last line without one still counts.
    qsizetype start = 0;
    const qsizetype size = value.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = value.at(i);
        if (c == u'\r' || c == u'\n') {
            FLines.append(value.mid(start, i - start));
            if (c == u'\r' && i + 1 < size && value.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < size)
        FLines.append(value.mid(start));
    DoOnSetText(value);
}

void TkvoCertStringNFe::DoOnSetText(const QString& aText)
{
    if (FOnSetText)
        FOnSetText(aText);
}

QString ReadWideString(const platform::IniFile& ini, const QString& Section, const QString& Ident,
                       const QString& Default)
{
    // A buffer of 200002 bytes of two-byte characters, the last one the terminating null.
    constexpr int kWideBufferCharacters = 200002 / 2 - 1;
    return ini.readString(Section, Ident, Default, kWideBufferCharacters);
}

} // namespace nfe
