/*
 * Bodies of the certificate-name line holder and of the long INI read: the name is kept as lines,
 * joined back with CR LF, and replacing it whole notifies the listener.
 */
#include "nfe/kvoNFeType.h"

#include "platform/text.h"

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
    FLines = platform::splitLines(value);
    // The listener runs after the lines are replaced, so it can already read the new Lines().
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
    // 200002 / 2 - 1 gives the 100000-character cap passed to the read.
    return ini.readString(Section, Ident, Default, kWideBufferCharacters);
}

} // namespace nfe
