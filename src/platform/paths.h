#pragma once

#include <QString>

#include <functional>

namespace platform {

// Environment variable that replaces the executable's folder as the program folder (tests, installed layouts).
inline constexpr char kProgramFolderVariable[] = "TAVORIM_PROGRAM_DIR";

// The folder the configuration, server lists, schemas and logs are found relative to; always ends with '/'.
[[nodiscard]] QString programFolder();

// A configured path with Windows separators turned into '/'.
[[nodiscard]] QString toSlashes(const QString& path);

[[nodiscard]] bool endsWithSeparator(const QString& path);
// Two leading separators: "\\server\share" or "//server/share".
[[nodiscard]] bool isNetworkPath(const QString& path);
// Whether a configured path stands on its own: a network path, a drive-letter path, or one that begins with '/'.
// A single leading '\' does not count: such a value is relative to the program folder.
[[nodiscard]] bool isRootedPath(const QString& path);

// Whether the path names an existing folder. A failed look-up counts as "no" only when the path (or a part of it)
// does not exist or is not a valid name; any other failure, such as a parent without search permission, counts as
// "yes" because something is there. A symbolic link must also open as a folder.
// A path cut after its last separator ('/' or '\\'): the folder keeps the separator, the name is what follows.
struct PathParts {
    QString folder;
    QString name;
};
[[nodiscard]] PathParts splitPath(const QString& path);

// A configured path made usable: '\\' become '/'; a value that does not stand on its own (see isRootedPath) is
// taken below the program folder, which programFolder gives (asked only then, so its failure is the caller's);
// an existing folder ends with '/'.
[[nodiscard]] QString resolveAgainstProgramFolder(const QString& path, const std::function<QString()>& programFolder);

[[nodiscard]] bool directoryExists(const QString& path);
[[nodiscard]] bool fileExists(const QString& path);

} // namespace platform
