#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace platform {

// Whether a whole-file write may rewrite the file in place when no new file can be made beside it (a folder the
// user may not create files in): the settings files keep their identity that way, at the price of a torn file when
// the write then fails.
enum class InPlace { Never, WhenNoNewFileCanBeMade };

// Replaces the file with the bytes, whole: they go to a temporary file beside it, which is then renamed over it, so
// the file holds either its earlier content or the new bytes, never a part of one. Every byte is checked to have
// reached the disk before the rename. Permissions, when given, are those of the new file. Raises
// platform::Exception "Não foi possível gravar o arquivo <path>: <reason>" when the file cannot be written; the
// reason is the system's ("No space left on device", "File too large", ...) where it gives one.
void writeWholeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {},
                    InPlace inPlace = InPlace::Never);

// Appends the bytes to the file, which is made when missing, under one process-wide lock, checked to the last byte.
// When they cannot all be written the file is cut back to its earlier end, so no part of them stays to run into the
// next append. Raises platform::Exception as writeWholeFile does.
void appendToFile(const QString& path, const QByteArray& bytes);

} // namespace platform
