#pragma once

#include "app/clock.h"

#include <QDateTime>

#include <chrono>

namespace apptest {

// A clock that stays where the test puts it and never waits.
class SettableClock final : public app::Clock {
public:
    [[nodiscard]] QDateTime now() const override { return current; }
    void sleep(std::chrono::milliseconds) const override {}
    QDateTime current = QDateTime(QDate(2025, 3, 10), QTime(15, 0));
};

} // namespace apptest
