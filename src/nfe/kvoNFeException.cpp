#include "nfe/kvoNFeException.h"

#include "platform/loggedexception.h"

namespace nfe {

std::function<void(const EkvoException&)> EkvoException::OnError;

EkvoException::EkvoException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
    : platform::Exception(msg), FNomeLog(std::move(logFileName)), m_className(QString::fromUtf16(tag.name))
{
    platform::logExceptionCreation(aPathLog, FNomeLog, m_className, msg);
    DoError();
}

void EkvoException::DoError()
{
    if (OnError)
        OnError(*this);
}

} // namespace nfe
