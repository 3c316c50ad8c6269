#include "cte/kvoCTeException.h"

#include "platform/exceptionlog.h"
#include "platform/paths.h"

namespace cte {

EkvoCTeException::EkvoCTeException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
    : EkvoCTeBaseException(msg)
    , FNomeLog(std::move(logFileName))
    , m_className(QString::fromUtf16(tag.name))
{
    if (!FNomeLog.isEmpty()) {
        // The folder text is used as given: the file name is glued to it without adding a separator, and every
        // caller passes a folder that ends with one. The append never throws (a lost line is reported on the
        // diagnostic output), so a broken log cannot take the place of the failure being raised.
        const QString folder = aPathLog.isEmpty() ? platform::programFolder() : aPathLog;
        platform::appendExceptionLogLine(folder + FNomeLog, platform::exceptionLogLine(m_className, msg));
    }
}

} // namespace cte
