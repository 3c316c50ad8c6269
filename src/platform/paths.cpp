/*
 * Path helpers that take configured paths in Windows form and answer on a POSIX file system.
 * Separators become '/', and a path counts as rooted when it starts with '/', with two separators,
 * or with a drive letter. The program folder comes from an environment variable or from the
 * executable's folder. The existence checks use lstat, opendir and QFileInfo.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/'))
        folder.append(u'/');
    return folder;
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without a QCoreApplication, the folder is the resolved /proc/self/exe path cut before its
    // last '/'.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

} // namespace

QString programFolder()
{
    const QString overridden = qEnvironmentVariable(kProgramFolderVariable);
    return withSlash(overridden.isEmpty() ? executableFolder() : overridden);
}

QString toSlashes(const QString& path)
{
    QString result = path;
    result.replace(u'\\', u'/');
    return result;
}

bool endsWithSeparator(const QString& path)
{
    return path.endsWith(u'/') || path.endsWith(u'\\');
}

bool isNetworkPath(const QString& path)
{
    return path.size() >= 2 && (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//")));
}

bool isRootedPath(const QString& path)
{
    if (isNetworkPath(path) || path.startsWith(u'/'))
        return true;
    // Any character followed by ':' counts, so "C:foo" is rooted.
    return path.size() >= 2 && path.at(1) == u':';
}

PathParts splitPath(const QString& path)
{
    // lastIndexOf gives -1 when there is no separator, so cut is 0, the folder is empty and the
    // whole path is the name. For example, "a\b/c.ini" gives "a\b/" and "c.ini".
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    return {path.left(cut), path.mid(cut)};
}

QString resolveAgainstProgramFolder(const QString& path, const std::function<QString()>& programFolder)
{
    if (path.isEmpty())
        return {};
    QString result = toSlashes(path);
    // The test uses the original text: after toSlashes, a single leading '\' would look like '/'
    // and count as rooted.
    if (!isRootedPath(path)) {
        // "\Templates" and "Templates" both name a folder below the program folder.
        while (result.startsWith(u'/'))
            result.remove(0, 1);
        result = programFolder() + result;
    }
    if (!result.endsWith(u'/') && directoryExists(result))
        result += u'/';
    return result;
}

bool directoryExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(toSlashes(path));
    struct stat info {};
    // lstat looks at a link itself; the errno cases listed mean "nothing there", and any other
    // failure means something is.
    if (::lstat(native.constData(), &info) != 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case ELOOP:
            return false;
        default:
            return true;
        }
    }
    if (S_ISLNK(info.st_mode)) {
        // opendir follows the link, so a link to a file, a dangling link or an opendir failure for
        // any other reason, permission included, gives false.
        DIR* dir = ::opendir(native.constData());
        if (!dir)
            return false;
        ::closedir(dir);
        return true;
    }
    return S_ISDIR(info.st_mode);
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(toSlashes(path));
    // Any existing entry that is not a folder, such as a device or a socket, counts as a file.
    return info.exists() && !info.isDir();
}

} // namespace platform
