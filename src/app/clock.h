#pragma once

#include <QDateTime>

#include <chrono>

namespace app {

// The engine's source of "now" and of its waits, so tests can fix the time and run without real pauses.
class Clock {
public:
    virtual ~Clock() = default;
    // The current instant, in local time (convert with toOffsetFromUtc for another zone).
    [[nodiscard]] virtual QDateTime now() const = 0;
    // Blocks the calling thread for the given time (the intake's pause between documents).
    virtual void sleep(std::chrono::milliseconds duration) const = 0;
};

// The machine's clock and real waits.
class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override;
    void sleep(std::chrono::milliseconds duration) const override;
    // One shared instance for the program.
    [[nodiscard]] static const SystemClock& instance();
};

// Every interval the engine and the window wait on. The defaults are the program's; tests scale them down.
struct EngineTimings {
    std::chrono::milliseconds schedulerTick{15000};
    std::chrono::milliseconds pollInterval{15000};
    std::chrono::milliseconds pollIntervalTestMode{5000};
    std::chrono::milliseconds pollIntervalAfterTestMode{60000};
    std::chrono::milliseconds housekeeping{30000};
    std::chrono::milliseconds stopMonitor{1000};
    // The pause after each NF-e document of an answer.
    std::chrono::milliseconds intakePause{1000};
};

} // namespace app
