/*
 * Appends log lines. The folder is checked first, then the line is encoded and appended with CR
 * LF, and a platform exception from the write becomes a warning and a false result.
 */
#include "platform/ansitextfile.h"

#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

bool appendAnsiLine(const QString& filePath, const QString& line)
{
    const QString path = toSlashes(filePath);
    // Only the folder is checked; a missing file is left to appendToFile to create.
    if (!QFileInfo(path).absoluteDir().exists()) {
        qWarning("log %s: the folder does not exist", qPrintable(path));
        return false;
    }
    try {
        appendToFile(path, encodeWindows1252(line) + "\r\n");
    } catch (const Exception& e) {
        qWarning("%s", qPrintable(e.message()));
        return false;
    }
    return true;
}

} // namespace platform
