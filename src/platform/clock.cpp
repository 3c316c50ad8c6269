/*
 * Builds zone-free wall clocks kept in UTC and shifts instants to the local zone or to a written
 * UTC offset.
 */
#include "platform/clock.h"

#include <QRegularExpression>

namespace platform {

QDateTime wallClock(QDate date, QTime time)
{
    // QDateTime would take an invalid time for midnight.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QDateTime localWallClock(const QDateTime& instant)
{
    const QDateTime local = instant.toLocalTime();
    return wallClock(local.date(), local.time());
}

QDateTime atUtcOffset(const QDateTime& instant, const QString& offset)
{
    static const QRegularExpression form(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})?$"));
    const QRegularExpressionMatch match = form.match(offset.trimmed());
    if (!match.hasMatch())
        return instant.toLocalTime();
    // Example: "-0300" gives sign "-", hours "03" and minutes "00", so 10800 seconds, applied as
    // -10800. In "-03" the empty minutes capture converts to 0.
    const int seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
    return instant.toOffsetFromUtc(match.captured(1) == QLatin1String("-") ? -seconds : seconds);
}

} // namespace platform
