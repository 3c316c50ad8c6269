#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// "[dd/MM/yyyy hh:mm:ss:zzz] <thread id> - <class> : <message>", the line every logged exception leaves.
[[nodiscard]] QString exceptionLogLine(const QString& className, const QString& message,
                                       const QDateTime& when = QDateTime::currentDateTime());

// Appends one line (Windows-1252, CR LF) to the file under the appends' process-wide lock, so lines from concurrent
// threads stay whole. Nothing is written when the folder does not exist. Returns whether the line was
// written; failures are reported on the diagnostic output and never thrown, so a broken log cannot replace the
// failure being reported.
bool appendExceptionLogLine(const QString& filePath, const QString& line);

} // namespace platform
