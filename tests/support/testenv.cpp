#include "support/testenv.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace testenv {

QString sharedDir()
{
    return QDir::cleanPath(QStringLiteral(TAVORIM_SHARED_DIR));
}

QString sharedPath(const QString& relative)
{
    return sharedDir() + u'/' + relative;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

ProgramFolder::ProgramFolder()
    : m_previous(qgetenv(platform::kProgramFolderVariable)),
      m_hadPrevious(qEnvironmentVariableIsSet(platform::kProgramFolderVariable))
{
    qputenv(platform::kProgramFolderVariable, QFile::encodeName(m_dir.path()));
}

ProgramFolder::~ProgramFolder()
{
    if (m_hadPrevious)
        qputenv(platform::kProgramFolderVariable, m_previous);
    else
        qunsetenv(platform::kProgramFolderVariable);
}

QString ProgramFolder::path() const
{
    return m_dir.path() + u'/';
}

} // namespace testenv
