#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace platform {

// The current instant; a test sets its own where the time written depends on it.
using Clock = std::function<QDateTime()>;

[[nodiscard]] inline QDateTime systemNow()
{
    return QDateTime::currentDateTimeUtc();
}

// A wall clock: a date and time as written, bound to no zone. Kept in UTC, which skips no time, so a time the
// machine's zone skips at a daylight-saving change is still valid, and two wall clocks compare by their fields.
[[nodiscard]] QDateTime wallClock(QDate date, QTime time); // invalid when either part is
// The wall clock the machine's zone shows at the instant.
[[nodiscard]] QDateTime localWallClock(const QDateTime& instant);

// The instant as the wall clock of a UTC offset written "-03:00" (also "-0300" or "-03"), so a time written with that
// offset after it names the right instant whatever the machine's zone. An offset that cannot be read gives the
// instant in the machine's local time.
[[nodiscard]] QDateTime atUtcOffset(const QDateTime& instant, const QString& offset);

} // namespace platform
