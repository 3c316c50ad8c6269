#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <optional>
#include <variant>

namespace platform {

// Trims every character up to and including U+0020 at both ends, like the Delphi RTL (Qt's trimmed() stops at
// Unicode white space only).
[[nodiscard]] QString delphiTrim(const QString& text);
[[nodiscard]] QString delphiTrimRight(const QString& text);

// Case folding of the letters A to Z only; accented letters stay as they are.
[[nodiscard]] QString asciiUpper(const QString& text);
[[nodiscard]] QString asciiLower(const QString& text);
[[nodiscard]] bool sameTextAscii(const QString& a, const QString& b);

// Windows-1252, the single-byte code page of the systems the files come from. Characters outside it become '?'.
[[nodiscard]] QString decodeWindows1252(const QByteArray& bytes);
[[nodiscard]] QByteArray encodeWindows1252(const QString& text);

// Text as XML content or attribute value: & < > " ' become entities.
[[nodiscard]] QString escapeXml(const QString& text);

// The enumerator whose name (upper case, in the enumeration's order) the value spells, ignoring the case of A to Z.
template <typename Enum, std::size_t N>
[[nodiscard]] std::optional<Enum> enumFromUpperName(const QString& value, const std::array<const char16_t*, N>& names)
{
    const QString upper = asciiUpper(value);
    for (std::size_t i = 0; i < N; ++i) {
        if (upper == QStringView(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// Lines of a text as a string list reads them: CR LF, CR or LF ends a line; a last line without one still counts.
[[nodiscard]] QStringList splitLines(const QString& text);

using FormatArg = std::variant<QString, qint64>;

// Fills "%s", "%d" and width/precision forms such as "%2.2d" or "%.3d" in order, and "%%" as '%'. A placeholder
// without an argument of its kind is left as it stands.
[[nodiscard]] QString delphiFormat(const QString& pattern, std::initializer_list<FormatArg> args);

} // namespace platform
