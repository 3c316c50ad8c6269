// TkvoGovUtils: log files, text files and the program's folders.
#include "corvix/corvixerror.h"
#include "corvix/kvoGovUtils.h"
#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>

namespace corvix {

namespace {

std::atomic<quint64> g_logSequence{0};

// Keeps a log name part to letters, digits, '.', '_' and '-', so no id or suffix can leave the log folder.
QString fileNamePart(const QString& text)
{
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'-' || c == u'_' || c == u'.';
        part.append(plain ? c : u'_');
    }
    while (part.startsWith(u'.'))
        part[0] = u'_';
    return part;
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

void writeFile(const QString& fileName, const QByteArray& bytes)
{
    try {
        platform::writeWholeFile(platform::toSlashes(fileName), bytes);
    } catch (const platform::Exception& e) {
        errors::raise(e.message()); // as the library's own failure
    }
}

} // namespace

TkvoGovUtils::TkvoGovUtils() = default;
TkvoGovUtils::~TkvoGovUtils() = default;

QString TkvoGovUtils::GetLogFileName(const QString& suffix, const QString& id)
{
    // Time to the millisecond, then a process-wide sequence number, so two workers logging the same suffix in the
    // same millisecond still get different names.
    const quint64 sequence = ++g_logSequence;
    QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + u'-' +
                   QStringLiteral("%1").arg(sequence, 6, 10, QLatin1Char('0'));
    if (!id.isEmpty())
        name += u'-' + fileNamePart(id);
    if (!suffix.isEmpty())
        name += u'-' + fileNamePart(suffix);
    return name + QStringLiteral(".xml");
}

QString TkvoGovUtils::Log(const QString& content, const QString& suffix, const QString& id, const QString& fileName,
                          const QString& folder)
{
    if (fileName.contains(u'/') || fileName.contains(u'\\') || fileName == QLatin1String("..") ||
        fileName == QLatin1String("."))
        errors::raise(QStringLiteral("Nome de arquivo de log inválido: %1").arg(fileName));
    QString name = fileName.isEmpty() ? GetLogFileName(suffix, id) : fileName;
    if (SaveLogToFile) {
        // A log is a copy for people to read: one that cannot be written is said, and whatever is being logged
        // goes on.
        const QString dir = withSlash(platform::toSlashes(folder.isEmpty() ? platform::programFolder() : folder));
        if (!QDir().mkpath(dir)) {
            LogFailure(QStringLiteral("Não foi possível criar a pasta de log %1").arg(dir));
        } else {
            // A name of our own never overwrites another process's file: take the next name instead.
            while (fileName.isEmpty() && QFileInfo::exists(dir + name))
                name = GetLogFileName(suffix, id);
            try {
                platform::writeWholeFile(dir + name, content.toUtf8());
            } catch (const platform::Exception& e) {
                LogFailure(e.message());
            }
        }
    }
    if (OnLog)
        OnLog(suffix, id, name);
    if (OnLogContent)
        OnLogContent(suffix, id, name, content);
    return name;
}

QString TkvoGovUtils::LoadFromFile(const QString& fileName)
{
    const QString path = platform::toSlashes(fileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        errors::raise(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(bom.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() && !bom)
        return platform::decodeWindows1252(bytes);
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

void TkvoGovUtils::SaveToFileUtf8(const QString& text, const QString& fileName)
{
    writeFile(fileName, text.toUtf8());
}

void TkvoGovUtils::AppendToFile(const QString& text, const QString& fileName)
{
    try {
        platform::appendToFile(platform::toSlashes(fileName), text.toUtf8() + "\r\n");
    } catch (const platform::Exception& e) {
        errors::raise(e.message()); // as the library's own failure
    }
}

void reportLogFailure(const std::function<void(const QString& message)>& listener, const QString& message)
{
    if (listener)
        listener(message);
    else
        qWarning("%s", qPrintable(message));
}

void TkvoGovUtils::LogFailure(const QString& message)
{
    reportLogFailure(OnLogFailure, message);
}

QString TkvoGovUtils::GetActualDir()
{
    const QString folder = platform::programFolder();
    if (!platform::directoryExists(folder))
        errors::raise(QStringLiteral("Não foi possível encontrar o Diretório Atual: %1").arg(folder));
    return folder;
}

QString TkvoGovUtils::ExpandPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A network path is used as written.
    if (platform::isNetworkPath(path))
        return platform::directoryExists(path) && !platform::endsWithSeparator(path) ? path + u'/' : path;
    return platform::resolveAgainstProgramFolder(path, [this] { return GetActualDir(); });
}

QString TkvoGovUtils::GetSpecialDirectories(int index)
{
    QString folder;
    switch (index) {
    case 0:
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case 1:
        // Machine-wide data that every user may write: the components keep their temporary files here.
        folder = QStringLiteral("/var/tmp");
        break;
    case 2:
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case 3:
        folder = QStringLiteral("/usr/local/bin");
        break;
    case 4:
        folder = QStringLiteral("/usr/local/share");
        break;
    case 5:
        folder = QDir::tempPath();
        break;
    default:
        return {};
    }
    return folder.isEmpty() ? QString() : withSlash(folder);
}

} // namespace corvix
