#include "cte/kvoCTeType.h"

namespace cte {

QStringList splitTextLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

void TkvoCertStringCTe::SetTextStr(const QString& Value)
{
    m_lines = splitTextLines(Value);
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
