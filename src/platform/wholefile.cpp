#include "platform/wholefile.h"

#include "platform/exception.h"

#include <QSaveFile>

namespace platform {

void writeWholeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // Without commit() the temporary file is removed and the earlier file stays as it was.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         (permissions == QFileDevice::Permissions() || file.setPermissions(permissions)) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString()));
}

} // namespace platform
