#pragma once

#include <QString>

namespace app {

// The text cut so that its UTF-8 form takes at most maxBytes, as a VARCHAR2(4000 BYTE) column counts it; the cut
// falls between characters, never inside one. A text that fits comes back unchanged.
[[nodiscard]] QString fitColumnBytes(const QString& text, int maxBytes = 4000);

} // namespace app
