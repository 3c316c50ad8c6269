#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// The shared folder beside the checkout: official schemas and real service answers.
[[nodiscard]] QString sharedDir();
[[nodiscard]] QString sharedPath(const QString& relative);

[[nodiscard]] QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// The bytes as one gzip member, as a docZip carries them before base64.
[[nodiscard]] QByteArray gzip(const QByteArray& data);

// The text between the first `open` and the first `close` after it; "" when either is missing.
[[nodiscard]] QString between(const QString& text, const QString& open, const QString& close);

// A fresh temporary folder that stands in as the program folder while the object lives.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // Ends with '/'.
    [[nodiscard]] QString path() const;
    [[nodiscard]] QString file(const QString& relative) const { return path() + relative; }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// While it lives, no file of this process can grow beyond the given size: a write past it fails (EFBIG), as a write
// on a full disk fails, instead of ending the process with SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long m_previousLimit = 0;
    void (*m_previousHandler)(int) = nullptr;
};

// While it lives, this thread, and every thread it starts meanwhile, is held to the files' permissions even when the
// process runs as root: the capabilities that override them are out of its effective set (they stay permitted, and
// come back at the end). A folder without search permission then hides its files from the threads started.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    unsigned int m_previousEffective = 0;
};

} // namespace testenv
