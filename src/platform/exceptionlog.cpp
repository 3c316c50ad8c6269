/*
 * Formats and writes the one-line record each logged exception leaves. logExceptionCreation picks
 * the folder, builds the line with the time and thread id, and appends it through the shared
 * Windows-1252 appender.
 */
#include "platform/exceptionlog.h"

#include "platform/ansitextfile.h"
#include "platform/loggedexception.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/threadid.h"

namespace platform {

QString exceptionLogLine(const QString& className, const QString& message, const QDateTime& when)
{
    return delphiFormat(QStringLiteral("[%s] %d - %s : %s"), {when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")),
                                                              currentThreadNumericId(), className, message});
}

bool appendExceptionLogLine(const QString& filePath, const QString& line)
{
    return appendAnsiLine(filePath, line);
}

void logExceptionCreation(const QString& folder, const QString& logFileName, const QString& className,
                          const QString& message)
{
    // An empty file name turns logging off for this exception.
    if (logFileName.isEmpty())
        return;
    const QString where = folder.isEmpty() ? programFolder() : folder;
    // Folder and name are joined as text, so the folder must end with a separator. The write's
    // result is dropped, so a failed log leaves the caller's flow unchanged.
    appendExceptionLogLine(where + logFileName, exceptionLogLine(className, message));
}

} // namespace platform
