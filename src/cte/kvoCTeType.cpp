/*
 * Line splitting for the CT-e code, the text round trip of the certificate-name list, and the long
 * INI read.
 */
#include "cte/kvoCTeType.h"

#include "platform/text.h"

namespace cte {

QStringList splitTextLines(const QString& text)
{
    return platform::splitLines(text);
}

void TkvoCertStringCTe::SetTextStr(const QString& Value)
{
    m_lines = splitTextLines(Value);
    // Lines are replaced first, so a handler that reads Lines() sees the new ones; with no handler
    // set, nothing more happens.
    DoOnSetText(Value);
}

QString TkvoCertStringCTe::Text() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TkvoCertStringCTe::DoOnSetText(const QString& aText)
{
    if (FOnSetText)
        FOnSetText(aText);
}

QString ReadWideString(const platform::IniFile& ini, const QString& Section, const QString& Ident,
                       const QString& Default)
{
    return ini.readString(Section, Ident, Default, kWideStringMaxLength);
}

} // namespace cte
