#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace platform {

// Replaces the file with the bytes, whole: they go to a temporary file beside it, which is then renamed over it, so
// the file holds either its earlier content or the new bytes, never a part of one. Permissions, when given, are
// those of the new file. Raises platform::Exception "Não foi possível gravar o arquivo <path>: <reason>" when the
// file cannot be written.
void writeWholeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {});

} // namespace platform
