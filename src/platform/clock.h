#pragma once

#include <QDateTime>

#include <functional>

namespace platform {

// The current instant; a test sets its own where the time written depends on it.
using Clock = std::function<QDateTime()>;

[[nodiscard]] inline QDateTime systemNow()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace platform
