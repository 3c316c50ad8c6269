#include "platform/clock.h"

#include <QRegularExpression>

namespace platform {

QDateTime atUtcOffset(const QDateTime& instant, const QString& offset)
{
    static const QRegularExpression form(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})?$"));
    const QRegularExpressionMatch match = form.match(offset.trimmed());
    if (!match.hasMatch())
        return instant.toLocalTime();
    const int seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
    return instant.toOffsetFromUtc(match.captured(1) == QLatin1String("-") ? -seconds : seconds);
}

} // namespace platform
