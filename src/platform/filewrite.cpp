#include "platform/filewrite.h"

#include "platform/exception.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QString failureMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, reason);
}

// Writes every byte, unbuffered, so that a short write is seen here and not in a flush whose result nobody checks.
// A write that stops short is tried again for the rest: the system then refuses it with its reason, which Qt keeps
// only for a write that wrote nothing. Returns the reason of a failure, "" when every byte was written.
QString writeAll(QFileDevice& file, const QByteArray& bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString systemReason = file.error() != QFileDevice::NoError ? file.errorString() : QString();
            if (!systemReason.isEmpty() && systemReason != QLatin1String("Unknown error"))
                return systemReason;
            return QStringLiteral("%1 de %2 bytes gravados").arg(written).arg(bytes.size());
        }
        written += count;
    }
    return QString();
}

// Bytes the system still holds for the file reach the disk, or the reason they cannot (a full disk may only say so
// here, on file systems that allocate late).
QString syncToDisk(QFileDevice& file)
{
    if (::fsync(file.handle()) == 0 || errno == EINVAL || errno == EROFS)
        return QString(); // a file that cannot be synchronised (a pipe, a special file system) has nothing pending
    return QString::fromLocal8Bit(std::strerror(errno));
}

QMutex& appendLock()
{
    static QMutex lock;
    return lock;
}

// Why the file could not be written whole; "" when it was, and then it is committed.
QString writeAndCommit(QSaveFile& file, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (permissions != QFileDevice::Permissions() && !file.setPermissions(permissions))
        return file.errorString();
    if (QString reason = writeAll(file, bytes); !reason.isEmpty())
        return reason;
    if (QString reason = syncToDisk(file); !reason.isEmpty())
        return reason;
    return file.commit() ? QString() : file.errorString();
}

} // namespace

void writeWholeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, InPlace inPlace)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(inPlace == InPlace::WhenNoNewFileCanBeMade);
    const QString reason = writeAndCommit(file, bytes, permissions);
    if (reason.isEmpty())
        return;
    // Cancelled, the commit removes the temporary file and leaves the earlier one as it was. A file rewritten in
    // place is only closed: left open, QSaveFile would remove the file itself.
    if (file.isOpen()) {
        file.cancelWriting();
        (void)file.commit();
    }
    throw Exception(failureMessage(path, reason));
}

void appendToFile(const QString& path, const QByteArray& bytes)
{
    const QMutexLocker locker(&appendLock());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw Exception(failureMessage(path, file.errorString()));
    const qint64 end = file.size();
    if (const QString reason = writeAll(file, bytes); !reason.isEmpty()) {
        file.resize(end);
        throw Exception(failureMessage(path, reason));
    }
}

} // namespace platform
