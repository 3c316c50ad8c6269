/*
 * Calls the shared OnError hook once for each exception built.
 */
#include "nfe/kvoNFeException.h"

#include "platform/loggedexception.h"

namespace nfe {

std::function<void(const EkvoException&)> EkvoException::OnError;

EkvoException::EkvoException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
    : LoggedException(msg, aPathLog, tag, std::move(logFileName))
{
    // From a constructor this virtual call never reaches an override.
    DoError();
}

void EkvoException::DoError()
{
    if (OnError)
        OnError(*this);
}

} // namespace nfe
