/*
 * Stateless text conversions: trimming and case folding that follow fixed character ranges rather
 * than Unicode rules, a Windows-1252 codec whose two directions share kHighControls, a small
 * formatter that fills placeholders in order, XML escaping and line splitting. None keeps state
 * between calls; each returns a new value built from its input.
 */
#include "platform/text.h"

#include <array>
#include <vector>

namespace platform {

QString delphiTrim(const QString& text)
{
    // An empty or all-blank text leaves first past last, so mid returns an empty string; " \tab\r"
    // gives first 2, last 3, so "ab".
    qsizetype first = 0;
    qsizetype last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last >= first && text.at(last).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first + 1);
}

QString delphiTrimRight(const QString& text)
{
    // All blank leaves last at -1, so left(0) returns an empty string.
    qsizetype last = text.size() - 1;
    while (last >= 0 && text.at(last).unicode() <= 0x20)
        --last;
    return text.left(last + 1);
}

QString asciiUpper(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return result;
}

QString asciiLower(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return result;
}

bool sameTextAscii(const QString& a, const QString& b)
{
    // "Ação" and "AÇÃO" differ, since ç and Ç are not folded.
    return asciiUpper(a) == asciiUpper(b);
}

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which decode to the C1 control of the same value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

QString decodeWindows1252(const QByteArray& bytes)
{
    QString result;
    result.reserve(bytes.size());
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // Bytes 0x80..0x9F with a table entry become that character; every other byte, the
        // zero-marked ones included, becomes the code point of its own value, so every byte yields
        // one character.
        if (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0)
            result.append(QChar(kHighControls[b - 0x80]));
        else
            result.append(QChar(char16_t(b)));
    }
    return result;
}

QByteArray encodeWindows1252(const QString& text)
{
    QByteArray result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            result.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        // Searches the 32 entries: a match on the entry, or a C1 control whose entry is zero,
        // gives byte 0x80 + i; anything else stays '?', one '?' for each UTF-16 unit.
        for (std::size_t i = 0; i < kHighControls.size(); ++i) {
            if (kHighControls[i] == u || (kHighControls[i] == 0 && u == 0x80 + i)) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        result.append(mapped);
    }
    return result;
}

QString delphiFormat(const QString& pattern, std::initializer_list<FormatArg> args)
{
    const std::vector<FormatArg> values(args);
    std::size_t next = 0;
    QString out;
    out.reserve(pattern.size() + 32);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%' || i + 1 >= pattern.size()) {
            out.append(c);
            continue;
        }
        if (pattern.at(i + 1) == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        // %[-][width][.precision](s|d)
        qsizetype j = i + 1;
        bool leftAlign = false;
        if (j < pattern.size() && pattern.at(j) == u'-') {
            leftAlign = true;
            ++j;
        }
        int width = 0;
        while (j < pattern.size() && pattern.at(j).isDigit())
            width = width * 10 + pattern.at(j++).digitValue();
        int precision = -1;
        if (j < pattern.size() && pattern.at(j) == u'.') {
            ++j;
            precision = 0;
            while (j < pattern.size() && pattern.at(j).isDigit())
                precision = precision * 10 + pattern.at(j++).digitValue();
        }
        // Without a conversion letter or an argument left, only the '%' is copied and scanning
        // resumes after it, so flags and digits come out as text.
        if (j >= pattern.size() || next >= values.size()) {
            out.append(c);
            continue;
        }
        const QChar kind = pattern.at(j).toLower();
        QString piece;
        if (kind == u's' && std::holds_alternative<QString>(values[next])) {
            piece = std::get<QString>(values[next]);
            if (precision >= 0)
                piece.truncate(precision);
        } else if (kind == u'd' && std::holds_alternative<qint64>(values[next])) {
            const qint64 n = std::get<qint64>(values[next]);
            // Precision zero-pads the magnitude before the sign goes in front: -7 under "%5.3d"
            // gives "007", then "-007", then width makes " -007".
            piece = QString::number(n < 0 ? -n : n);
            if (precision > piece.size())
                piece = QString(precision - piece.size(), u'0') + piece;
            if (n < 0)
                piece.prepend(u'-');
        } else {
            out.append(c);
            continue;
        }
        ++next;
        // Width pads but never cuts; "%-4s" with "ab" gives "ab  ".
        if (piece.size() < width) {
            const QString pad(width - piece.size(), u' ');
            piece = leftAlign ? piece + pad : pad + piece;
        }
        out.append(piece);
        i = j;
    }
    return out;
}

QString escapeXml(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            result += QLatin1String("&amp;");
            break;
        case u'<':
            result += QLatin1String("&lt;");
            break;
        case u'>':
            result += QLatin1String("&gt;");
            break;
        case u'"':
            result += QLatin1String("&quot;");
            break;
        case u'\'':
            result += QLatin1String("&apos;");
            break;
        default:
            result += c;
        }
    }
    return result;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        // CR LF is one line end but CR CR is two, so "a\r\rb" gives "a", "", "b"; a final line end
        // adds no empty line, and an empty text gives an empty list.
        if (end < size && text.at(end) == u'\r' && end + 1 < size && text.at(end + 1) == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

} // namespace platform
