#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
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

using FormatArg = std::variant<QString, qint64>;

// Fills "%s", "%d" and width/precision forms such as "%2.2d" or "%.3d" in order, and "%%" as '%'. A placeholder
// without an argument of its kind is left as it stands.
[[nodiscard]] QString delphiFormat(const QString& pattern, std::initializer_list<FormatArg> args);

} // namespace platform
