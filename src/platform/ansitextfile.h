#pragma once

#include <QString>

namespace platform {

// Appends one line and CR LF to a text file in Windows-1252, as the program's plain-text logs are written, whole or
// not at all (appendToFile); the file is created when missing. Nothing is written when the folder does not exist.
// Returns whether the line was written; failures are reported on the diagnostic output and never thrown, so a broken
// log never stops its writer.
bool appendAnsiLine(const QString& filePath, const QString& line);

} // namespace platform
