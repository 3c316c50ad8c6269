#include "cte/kvoCTeException.h"

#include "platform/loggedexception.h"

namespace cte {

EkvoCTeException::EkvoCTeException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
    : EkvoCTeBaseException(msg)
    , FNomeLog(std::move(logFileName))
    , m_className(QString::fromUtf16(tag.name))
{
    // Every caller passes a folder that ends with a separator, or none for the program folder.
    platform::logExceptionCreation(aPathLog, FNomeLog, m_className, msg);
}

} // namespace cte
