#pragma once

#include "app/ui/runengine.h"

namespace ui {

// The program's runs: the scheduler with the polling pass.
[[nodiscard]] RunEngineFactory schedulerRunFactory();

} // namespace ui
