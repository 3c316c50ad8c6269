// TkvoGovUtils: text helpers (accents, check digits, escaping, regular expressions, the stored PIN).
#include "corvix/corvixerror.h"
#include "corvix/kvoGovUtils.h"
#include "platform/text.h"

#include <QRegularExpression>

namespace corvix {

namespace {

// The plain letter of an accented Latin letter ("ç" -> "c", "Ã" -> "A", "º" -> "o", "ª" -> "a"); the character
// itself when it has none.
QChar plainLetter(QChar c)
{
    if (c.unicode() < 0x80)
        return c;
    if (c == QChar(0x00BA))
        return u'o';
    if (c == QChar(0x00AA))
        return u'a';
    if (c.decompositionTag() != QChar::Canonical)
        return c;
    const QString decomposed = QString(c).normalized(QString::NormalizationForm_D);
    const QChar base = decomposed.at(0);
    const bool asciiLetter = (base >= u'a' && base <= u'z') || (base >= u'A' && base <= u'Z');
    return asciiLetter ? base : c;
}

bool allDigits(const QString& text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Mod-11 check digit over the first `count` digits with weights cycling from `topWeight` down to 2.
int checkDigit(const QString& digits, qsizetype count, int topWeight)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = count - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - u'0') * weight;
        weight = weight == topWeight ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

bool checkDigitsMatch(const QString& digits, int topWeight)
{
    const qsizetype n = digits.size();
    return checkDigit(digits, n - 2, topWeight) == digits.at(n - 2).unicode() - u'0' &&
           checkDigit(digits, n - 1, topWeight) == digits.at(n - 1).unicode() - u'0';
}

} // namespace

QString TkvoGovUtils::RemoveAccents(const QString& text)
{
    QString result = text;
    for (QChar& c : result)
        c = plainLetter(c);
    return result;
}

QString TkvoGovUtils::DynamicRemoveAccents(const QString& text, const QString& characters)
{
    QString result = text;
    for (QChar& c : result)
        if (characters.contains(c))
            c = plainLetter(c);
    return result;
}

bool TkvoGovUtils::ValidateCNPJ(const QString& digits)
{
    return allDigits(digits, 14) && checkDigitsMatch(digits, 9);
}

bool TkvoGovUtils::ValidateCPF(const QString& digits)
{
    return allDigits(digits, 11) && checkDigitsMatch(digits, 11);
}

QString TkvoGovUtils::Escape(const QString& text)
{
    return platform::escapeXml(text);
}

QString TkvoGovUtils::EscapeXml(const QString& xmlOrText)
{
    return IsValidXml(xmlOrText) ? xmlOrText : Escape(xmlOrText);
}

QString TkvoGovUtils::Decrypt(const QString& stored)
{
    // The original cipher is unknown: the stored text is handed back as it is, and never logged.
    return stored;
}

bool TkvoGovUtils::RegexIsMatchInsensitive(const QString& pattern, const QString& text)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        errors::raise(QStringLiteral("Expressão regular inválida (%1): %2").arg(pattern, expression.errorString()));
    return expression.match(text).hasMatch();
}

} // namespace corvix
