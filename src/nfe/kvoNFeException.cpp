#include "nfe/kvoNFeException.h"

#include "platform/exceptionlog.h"
#include "platform/paths.h"

namespace nfe {

std::function<void(const EkvoException&)> EkvoException::OnError;

EkvoException::EkvoException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
    : platform::Exception(msg), FNomeLog(std::move(logFileName)), m_className(QString::fromUtf16(tag.name))
{
    if (!FNomeLog.isEmpty()) {
        // The folder text is used as given: the file name is glued to it without adding a separator.
        const QString folder = aPathLog.isEmpty() ? platform::programFolder() : aPathLog;
        platform::appendExceptionLogLine(folder + FNomeLog, platform::exceptionLogLine(m_className, msg));
    }
    DoError();
}

void EkvoException::DoError()
{
    if (OnError)
        OnError(*this);
}

} // namespace nfe
