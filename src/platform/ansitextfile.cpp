#include "platform/ansitextfile.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

bool appendAnsiLine(const QString& filePath, const QString& line)
{
    const QString path = toSlashes(filePath);
    if (!QFileInfo(path).absoluteDir().exists()) {
        qWarning("log %s: the folder does not exist", qPrintable(path));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning("log %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = encodeWindows1252(line) + "\r\n";
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qWarning("log %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace platform
