/*
 * Checks the platform path helpers. The program folder comes from the override that
 * testenv::ProgramFolder installs. Configured paths are classified as network, rooted or relative.
 * directoryExists follows symbolic links, accepts a trailing backslash, and counts a folder as
 * existing when permissions block the look-up. fileExists rejects directories.
 */
#include "platform/paths.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

TEST(Paths, ProgramFolderComesFromTheOverrideAndEndsWithSlash)
{
    testenv::ProgramFolder folder;
    EXPECT_EQ(programFolder(), folder.path());
    EXPECT_TRUE(programFolder().endsWith(u'/'));
}

TEST(Paths, ConfiguredPathShapes)
{
    EXPECT_EQ(toSlashes(QStringLiteral("Log\\Erro\\")), QStringLiteral("Log/Erro/"));
    // A leading double backslash marks a network path.
    EXPECT_TRUE(isNetworkPath(QStringLiteral("\\\\server\\share")));
    EXPECT_FALSE(isNetworkPath(QStringLiteral("\\Templates")));
    EXPECT_TRUE(isRootedPath(QStringLiteral("/var/lib")));
    EXPECT_TRUE(isRootedPath(QStringLiteral("C:\\x")));
    // A single leading backslash is not treated as rooted; only '/' or a drive letter are.
    EXPECT_FALSE(isRootedPath(QStringLiteral("\\Templates")));
    EXPECT_FALSE(isRootedPath(QStringLiteral("Log\\")));
}

TEST(Paths, DirectoryExistsRules)
{
    testenv::ProgramFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("sub"));
    testenv::writeBytes(folder.file(QStringLiteral("file.txt")), "x");
    QFile::link(folder.file(QStringLiteral("sub")), folder.file(QStringLiteral("link")));
    QFile::link(folder.file(QStringLiteral("gone")), folder.file(QStringLiteral("dangling")));

    EXPECT_TRUE(directoryExists(folder.file(QStringLiteral("sub"))));
    // A trailing backslash is accepted, as configured folders are written with one.
    EXPECT_TRUE(directoryExists(folder.file(QStringLiteral("sub\\"))));
    EXPECT_TRUE(directoryExists(folder.file(QStringLiteral("link"))));
    // A link whose target is missing is not a directory.
    EXPECT_FALSE(directoryExists(folder.file(QStringLiteral("dangling"))));
    EXPECT_FALSE(directoryExists(folder.file(QStringLiteral("file.txt"))));
    // A path that continues below a regular file is reported as missing.
    EXPECT_FALSE(directoryExists(folder.file(QStringLiteral("file.txt/below"))));
    EXPECT_FALSE(directoryExists(folder.file(QStringLiteral("missing"))));
    EXPECT_FALSE(directoryExists(QString()));
    EXPECT_TRUE(fileExists(folder.file(QStringLiteral("file.txt"))));
    EXPECT_FALSE(fileExists(folder.file(QStringLiteral("sub"))));
}

// A folder whose parent refuses search permission is reported as existing: the look-up failed for lack of
// rights, not because nothing is there. Root ignores permissions, so the check runs as an unprivileged user.
TEST(Paths, FolderBehindMissingSearchPermissionCountsAsExisting)
{
    testenv::ProgramFolder folder;
    const QString locked = folder.file(QStringLiteral("locked"));
    QDir().mkpath(locked + QStringLiteral("/inner"));
    // Others get read and search rights on the parent, so an unprivileged user can reach "locked".
    QFile::setPermissions(folder.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // Removing search permission makes any look-up inside "locked" fail for lack of rights.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);

    const QString inner = locked + QStringLiteral("/inner");
    const QString missing = locked + QStringLiteral("/missing");
    // The identity change happens in a child process, so the test process keeps its own user.
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 10 separates a failed switch away from root from a wrong answer.
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(10);
        // Both the existing folder and the absent one must count as existing.
        const bool ok = directoryExists(inner) && directoryExists(missing);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Search permission comes back before the assertions, which may return early, so the folder
    // can still be removed afterwards.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
