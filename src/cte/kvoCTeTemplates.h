#pragma once

#include <QString>

namespace cte {

// The request texts compiled into the program, by key: "<version>\<state>\<file name>" or "<version>\<file name>",
// all lower case (the backslashes are part of the key, not a path). The name is lower-cased and looked up exactly:
// the first matching key wins and there is no fall-back to another version, state or the key without state. An
// empty text when the key is not there.
[[nodiscard]] QString LoadTemplate(const QString& aName);

} // namespace cte
