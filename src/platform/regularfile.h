#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What reading a file that may not be there found.
struct RegularFileRead {
    enum class Status { Read, Absent, Unreadable };
    Status status = Status::Absent;
    QByteArray bytes; // Read: the whole file
    QString reason;   // Unreadable: why
};

// Reads a regular file whole. Absent only when the system says there is no such file, or that a part of its path is
// not a folder. Anything else is Unreadable with its reason: a folder, device or pipe in its place (never opened, so
// a pipe cannot hang the caller), a lookup the system cannot answer (a folder on the path that may not be searched,
// an I/O error), or a read that fails part-way.
[[nodiscard]] RegularFileRead readRegularFile(const QString& path);

} // namespace platform
