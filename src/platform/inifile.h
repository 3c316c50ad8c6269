#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// INI access with the Windows profile-string rules the configuration files were written for: every call reads the
// file anew (no cache), section and key names match without regard to case and the first match wins, blanks around
// names and values are trimmed, one pair of matching quotes around a value is removed, and there are no escapes and
// no inline comments. The file is Windows-1252 unless it starts with a UTF-8 or UTF-16 LE byte-order mark.
class IniFile {
public:
    static constexpr int kDefaultMaxLength = 2047;

    explicit IniFile(QString fileName);

    [[nodiscard]] const QString& fileName() const { return m_fileName; }
    [[nodiscard]] bool exists() const;

    // Values longer than maxLength characters are cut, as the fixed read buffer of the original API does.
    [[nodiscard]] QString readString(const QString& section, const QString& key, const QString& defaultValue,
                                     int maxLength = kDefaultMaxLength) const;
    // Decimal with optional sign, "$1F" or "0x1F" hex; anything else gives the default ("True" is not a number).
    [[nodiscard]] int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // An integer read; 0 is false, any other number true.
    [[nodiscard]] bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    [[nodiscard]] QStringList readSections() const;
    [[nodiscard]] QStringList readSectionKeys(const QString& section) const;
    [[nodiscard]] bool sectionExists(const QString& section) const;
    [[nodiscard]] bool valueExists(const QString& section, const QString& key) const;

    // Replaces the first matching key's line in place, or appends the key to its section, or appends a new section;
    // every other line, comment, line end and the file's encoding are kept. Throws IniFileError when the file cannot
    // be written.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString m_fileName;
};

// Parses an integer the way the Delphi RTL does: optional blanks and sign, decimal digits, or '$'/"0x" hex.
[[nodiscard]] bool parseDelphiInteger(const QString& text, int& value);

// A server list named by a configured path: its folder made usable by expandFolder, its file name kept, the result in
// fullPath. Opens it into cached unless cached already reads that file. False when no such file exists: the caller
// raises its own failure naming fullPath.
[[nodiscard]] bool openServerList(std::unique_ptr<IniFile>& cached, const QString& configured,
                                  const std::function<QString(const QString&)>& expandFolder, QString& fullPath);

} // namespace platform
