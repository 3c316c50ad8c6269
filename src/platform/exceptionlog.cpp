#include "platform/exceptionlog.h"

#include "platform/loggedexception.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/threadid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace platform {

namespace {

QMutex& exceptionLogLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QString exceptionLogLine(const QString& className, const QString& message, const QDateTime& when)
{
    return delphiFormat(QStringLiteral("[%s] %d - %s : %s"), {when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")),
                                                              currentThreadNumericId(), className, message});
}

bool appendExceptionLogLine(const QString& filePath, const QString& line)
{
    const QMutexLocker locker(&exceptionLogLock());
    const QString path = toSlashes(filePath);
    if (!QFileInfo(path).absoluteDir().exists()) {
        qWarning("exception log %s: the folder does not exist", qPrintable(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning("exception log %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = encodeWindows1252(line) + "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qWarning("exception log %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

void logExceptionCreation(const QString& folder, const QString& logFileName, const QString& className,
                          const QString& message)
{
    if (logFileName.isEmpty())
        return;
    const QString where = folder.isEmpty() ? programFolder() : folder;
    appendExceptionLogLine(where + logFileName, exceptionLogLine(className, message));
}

} // namespace platform
