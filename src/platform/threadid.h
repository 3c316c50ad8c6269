#pragma once

#include <QtGlobal>

namespace platform {

// The kernel's numeric id of the calling thread, as shown by debuggers and the system's tools.
[[nodiscard]] qint64 currentThreadNumericId();

} // namespace platform
