#include "app/ui/schedulerrun.h"

namespace ui {

RunEngineFactory schedulerRunFactory()
{
    // Filled in when the scheduler and the polling pass are available.
    return [](const RunContext&) { return std::unique_ptr<RunEngine>(); };
}

} // namespace ui
