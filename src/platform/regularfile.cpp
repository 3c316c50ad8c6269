/*
 * Reads a whole file only when it is a regular file: it checks the path with stat, opens it
 * without blocking, checks the open descriptor again with fstat and then reads to the end. A path
 * that does not exist, or whose parent is not a folder, gives a default-built RegularFileRead.
 * Every other failure gives Unreadable with the system's reason text.
 */
#include "platform/regularfile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

QString systemReason(int error)
{
    // The strerror text is decoded in the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

RegularFileRead unreadable(const QString& reason)
{
    return {RegularFileRead::Status::Unreadable, {}, reason};
}

RegularFileRead notRegular()
{
    return unreadable(QStringLiteral("não é um arquivo comum"));
}

} // namespace

RegularFileRead readRegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return unreadable(systemReason(errno));
    }
    if (!S_ISREG(info.st_mode))
        return notRegular();

    // Without blocking, and checked again once open: something else may have taken the name in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileRead{} : unreadable(systemReason(errno));
    RegularFileRead result{RegularFileRead::Status::Read, {}, {}};
    if (::fstat(fd, &info) != 0) {
        result = unreadable(systemReason(errno));
    } else if (!S_ISREG(info.st_mode)) {
        result = notRegular();
    } else {
        // The stat size is only a hint for the buffer; the loop reads until read returns 0, so a
        // file that grows or shrinks is still read whole.
        result.bytes.reserve(qsizetype(info.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                result.bytes.append(buffer, qsizetype(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                result = unreadable(systemReason(errno));
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

} // namespace platform
