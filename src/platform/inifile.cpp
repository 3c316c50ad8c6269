/*
 * Reads and writes INI files by loading the whole file on every call: the encoding is detected
 * from a byte-order mark, and the text is split into lines that keep their own line ends. The
 * readers go through forEachKey, which looks only at the first section of the given name and stops
 * at the next section header. readInteger and readBool build on readString. writeString uses the
 * same split, changes or inserts one line, joins the lines again and encodes them in the encoding
 * the file was read in. It then hands the bytes to writeWholeFile and turns its Exception into
 * IniFileError.
 */
#include "platform/inifile.h"

#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <optional>

namespace platform {

namespace {

enum class Encoding { Windows1252, Utf8, Utf16Le };

struct LoadedText {
    Encoding encoding = Encoding::Windows1252;
    QString text;
};

// Returns nullopt when the file cannot be opened; the readers then see no keys, and writeString
// starts from empty Windows-1252 text. A byte-order mark is removed from the text but remembered
// in encoding, so encodeText writes it back.
std::optional<LoadedText> loadText(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    LoadedText loaded;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        loaded.encoding = Encoding::Utf8;
        loaded.text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        loaded.encoding = Encoding::Utf16Le;
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        loaded.text = decoder(bytes.mid(2));
    } else {
        loaded.text = decodeWindows1252(bytes);
    }
    return loaded;
}

QByteArray encodeText(const LoadedText& loaded)
{
    switch (loaded.encoding) {
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF") + loaded.text.toUtf8();
    case Encoding::Utf16Le: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(encoder(loaded.text));
    }
    case Encoding::Windows1252:
        break;
    }
    return encodeWindows1252(loaded.text);
}

// One physical line with its terminator kept apart, so a rewrite reproduces the file byte for byte.
struct Line {
    QString content;
    QString terminator;
};

// Splits after "\r\n", a lone '\r' or a lone '\n'. A final line without an end gets an empty
// terminator, and a file that ends with a line end gives no extra empty line. For example,
// "a\n\rb" gives {"a","\n"}, {"","\r"} and {"b",""}; empty text gives no lines.
QList<Line> splitLinesWithEnds(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        Line line{text.mid(start, end - start), {}};
        if (end < text.size()) {
            if (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
                line.terminator = QStringLiteral("\r\n");
            else
                line.terminator = text.at(end);
        }
        lines.append(line);
        start = end + line.terminator.size();
    }
    return lines;
}

// The name runs from '[' to the first ']', or to the end when there is no ']', and anything after
// ']' is ignored. For example, "[ Db ] x" has close 5, so mid(1, 4) is " Db ", which trims to
// "Db".
std::optional<QString> sectionName(const QString& line)
{
    const QString trimmed = delphiTrim(line);
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(u']');
    return delphiTrim(trimmed.mid(1, close < 0 ? -1 : close - 1));
}

struct KeyValue {
    QString key;
    QString value;
};

// Blank lines, ';' lines and lines without '=' are not keys. The line is split at the first '=',
// so `k = 'a=b'` gives the key "k" and the value "a=b". A one-character value such as `"` keeps
// its quote.
std::optional<KeyValue> keyValue(const QString& line)
{
    const QString trimmed = delphiTrim(line);
    if (trimmed.isEmpty() || trimmed.startsWith(u';'))
        return std::nullopt;
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    KeyValue kv{delphiTrim(trimmed.left(eq)), delphiTrim(trimmed.mid(eq + 1))};
    if (kv.value.size() >= 2) {
        const QChar first = kv.value.front();
        if ((first == u'"' || first == u'\'') && kv.value.back() == first)
            kv.value = kv.value.mid(1, kv.value.size() - 2);
    }
    return kv;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Calls visit(key, value) for each key line of the first section of that name, stopping when it returns false.
template <typename Visit> void forEachKey(const QString& fileName, const QString& section, Visit visit)
{
    const auto loaded = loadText(fileName);
    if (!loaded)
        return;
    // seenSection keeps later sections with the same name from being read, and a header met while
    // inside the section ends the walk.
    bool inSection = false;
    bool seenSection = false;
    for (const Line& line : splitLinesWithEnds(loaded->text)) {
        if (const auto name = sectionName(line.content)) {
            if (inSection)
                return;
            inSection = !seenSection && sameName(*name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = keyValue(line.content)) {
            if (!visit(kv->key, kv->value))
                return;
        }
    }
}

} // namespace

IniFile::IniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

bool IniFile::exists() const
{
    return QFile::exists(m_fileName);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue,
                            int maxLength) const
{
    // found stays empty only when the key is missing: a key that is present with an empty value
    // returns "" and not the default.
    std::optional<QString> found;
    forEachKey(m_fileName, section, [&](const QString& k, const QString& v) {
        if (!sameName(k, key))
            return true;
        found = v;
        return false;
    });
    QString result = found.value_or(defaultValue);
    // The cut applies to the default value as well.
    if (result.size() > maxLength)
        result.truncate(maxLength);
    return result;
}

bool parseDelphiInteger(const QString& text, int& value)
{
    QString s = delphiTrim(text);
    bool negative = false;
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.front() == u'-';
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    if (s.isEmpty())
        return false;
    // Checking every character keeps toLongLong from accepting text it would otherwise take, such
    // as a second sign or a second "0x". For example, "0x0x1" fails here because 'x' is not a
    // digit.
    for (QChar c : s) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hex = base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
        if (!digit && !hex)
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = s.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qlonglong signedValue = negative ? -magnitude : magnitude;
    // Hex literals may name the full 32-bit pattern, as in Delphi.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFLL) {
        value = static_cast<int>(static_cast<quint32>(magnitude));
        return true;
    }
    if (signedValue < std::numeric_limits<int>::min() || signedValue > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    // A missing key reads as empty text, which fails to parse and so gives the default.
    const QString text = readString(section, key, QString());
    int value = 0;
    return parseDelphiInteger(text, value) ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    // A value that does not parse, such as "True", gives the default; "0x0" reads as false.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList IniFile::readSections() const
{
    QStringList sections;
    const auto loaded = loadText(m_fileName);
    if (!loaded)
        return sections;
    // Every header is listed in file order, duplicates included, with its spelling as written.
    for (const Line& line : splitLinesWithEnds(loaded->text)) {
        if (const auto name = sectionName(line.content))
            sections.append(*name);
    }
    return sections;
}

QStringList IniFile::readSectionKeys(const QString& section) const
{
    QStringList keys;
    forEachKey(m_fileName, section, [&](const QString& k, const QString&) {
        keys.append(k);
        return true;
    });
    return keys;
}

bool IniFile::sectionExists(const QString& section) const
{
    // A section with a header but no key lines counts as absent.
    return !readSectionKeys(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const QStringList keys = readSectionKeys(section);
    // A key with an empty value still counts.
    return std::any_of(keys.cbegin(), keys.cend(), [&](const QString& k) { return sameName(k, key); });
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    LoadedText loaded = loadText(m_fileName).value_or(LoadedText{});
    QList<Line> lines = splitLinesWithEnds(loaded.text);
    // New lines use the file's own line end.
    QString newline = QStringLiteral("\r\n");
    // New lines take the first line end found in the file; "\r\n" is used when there is none, for
    // example in a new file.
    for (const Line& line : lines) {
        if (!line.terminator.isEmpty()) {
            newline = line.terminator;
            break;
        }
    }
    // The value is written without quotes, so a value that starts and ends with the same quote
    // reads back without them.
    const QString entry = key + u'=' + value;

    qsizetype sectionLine = -1;
    qsizetype lastKeyLine = -1;
    qsizetype keyLine = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i].content)) {
            if (sectionLine >= 0)
                break;
            if (sameName(*name, section)) {
                sectionLine = i;
                lastKeyLine = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        // lastKeyLine follows the last non-blank line of the section, comments included, so a new
        // key goes after the section's content and before the blank lines in front of the next
        // header. For example, "[A]\nx=1\n\n[B]" with the key y becomes "[A]\nx=1\ny=2\n\n[B]".
        if (!delphiTrim(lines[i].content).isEmpty())
            lastKeyLine = i;
        const auto kv = keyValue(lines[i].content);
        if (kv && sameName(kv->key, key)) {
            keyLine = i;
            break;
        }
    }

    if (keyLine >= 0) {
        // Only the content is replaced, so the line keeps its terminator, and the key is spelled
        // as it was passed in.
        lines[keyLine].content = entry;
    } else if (sectionLine >= 0) {
        // When the section ends on the file's last line and that line has no terminator, it gets
        // one, so the new entry starts on its own line.
        if (lines[lastKeyLine].terminator.isEmpty())
            lines[lastKeyLine].terminator = newline;
        lines.insert(lastKeyLine + 1, Line{entry, newline});
    } else {
        // A final line without an end gets one for the same reason before the new section is
        // appended.
        if (!lines.isEmpty() && lines.back().terminator.isEmpty())
            lines.back().terminator = newline;
        lines.append(Line{u'[' + section + u']', newline});
        lines.append(Line{entry, newline});
    }

    loaded.text.clear();
    for (const Line& line : lines)
        loaded.text += line.content + line.terminator;

    // Where no new file can be made beside it, the file is rewritten in place, as the original API does.
    try {
        writeWholeFile(m_fileName, encodeText(loaded), {}, InPlace::WhenNoNewFileCanBeMade);
    } catch (const Exception& e) {
        // The message of the platform exception is carried over unchanged.
        throw IniFileError(e.message().toStdString());
    }
}

bool openServerList(std::unique_ptr<IniFile>& cached, const QString& configured,
                    const std::function<QString(const QString&)>& expandFolder, QString& fullPath)
{
    // Only the folder part goes through expandFolder; the file name is kept as configured.
    const PathParts parts = splitPath(toSlashes(configured));
    // fullPath is set before the existence check, so the caller can name it on failure.
    fullPath = expandFolder(parts.folder) + parts.name;
    if (!fileExists(fullPath))
        return false;
    // The file names are compared exactly, case included, and a different path replaces the cached
    // IniFile.
    if (!cached || cached->fileName() != fullPath)
        cached = std::make_unique<IniFile>(fullPath);
    return true;
}

} // namespace platform
