#include "platform/ansitextfile.h"

#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

void writeAnsiFile(const QString& filePath, const QString& text)
{
    QSaveFile file(filePath);
    const QByteArray bytes = encodeWindows1252(text);
    // Without commit() the temporary file is removed and the earlier file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(filePath, file.errorString()));
}

} // namespace platform
