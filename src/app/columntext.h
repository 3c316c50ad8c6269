#pragma once

#include <QString>

namespace app {

// The longest start of the text whose UTF-8 form fits in maxBytes, cut on a character boundary (a surrogate pair is
// kept or dropped whole). The ERP's text columns hold 4000 bytes.
[[nodiscard]] QString fitColumnBytes(const QString& text, int maxBytes = 4000);

} // namespace app
