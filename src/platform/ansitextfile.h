#pragma once

#include <QString>

namespace platform {

// Appends one line and CR LF to a text file in Windows-1252, as the program's plain-text logs are written; the file
// is created when missing. Nothing is written when the folder does not exist. Returns whether the line was written;
// failures are reported on the diagnostic output and never thrown, so a broken log never stops its writer.
bool appendAnsiLine(const QString& filePath, const QString& line);

// Replaces the file with the text in Windows-1252, whole: the bytes go to a temporary file beside it, which is then
// renamed over it, so the file holds either its earlier content or the new text, never a part of one. Raises
// platform::Exception "Não foi possível gravar o arquivo <path>: <reason>" when the file cannot be written.
void writeAnsiFile(const QString& filePath, const QString& text);

} // namespace platform
