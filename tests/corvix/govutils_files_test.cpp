/*
 * Tests the file helpers of TkvoGovUtils. Log file names must stay unique across threads and
 * instances. Log writes UTF-8 only while SaveLogToFile holds, yet always calls OnLog, and it keeps
 * generated or outside names inside the target folder. A log that cannot be written is reported
 * once through OnLogFailure and never raised, while AppendToFile raises and leaves the file
 * untouched. The remaining tests cover text encodings on save and load, and how ExpandPath
 * resolves names against the program folder.
 */
#include "corvix/kvoGovUtils.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using corvix::TkvoGovUtils;

// 8 threads × 200 calls = 1600 names; the set must hold all 1600, so no two calls return the same
// name.
TEST(GovUtilsFiles, LogNamesNeverCollideAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::mutex mutex;
    QSet<QString> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread uses its own instance, so uniqueness must hold between instances too. The
        // mutex guards only the shared set, and the GetLogFileName calls run concurrently.
        threads.emplace_back([&] {
            TkvoGovUtils u;
            for (int i = 0; i < kPerThread; ++i) {
                const QString name = u.GetLogFileName(QStringLiteral("env-dfe"), QStringLiteral("1"));
                const std::lock_guard lock(mutex);
                names.insert(name);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(names.size(), kThreads * kPerThread);
    // Any one name shows the form: it ends in "-<id>-<name>.xml" and is a bare file name with no
    // folder part.
    const QString sample = *names.begin();
    EXPECT_TRUE(sample.endsWith(QLatin1String("-1-env-dfe.xml"))) << sample.toStdString();
    EXPECT_FALSE(sample.contains(u'/'));
}

TEST(GovUtilsFiles, LogWritesOnlyWhileSavingAndAlwaysTells)
{
    testenv::ProgramFolder program;
    TkvoGovUtils u;
    QStringList told;
    QString toldContent;
    u.OnLog = [&](const QString& name, const QString& id, const QString& file) {
        told << name + u'|' + id + u'|' + file;
    };
    u.OnLogContent = [&](const QString&, const QString&, const QString&, const QString& content) {
        toldContent = content;
    };

    const QString folder = program.file(QStringLiteral("Log/sub"));
    // With no id and no file name, Log makes up the name, returns it and writes the text as UTF-8.
    // OnLog then gets an empty id, hence "ret-dfe||" followed by the name.
    const QString written = u.Log(QStringLiteral("<a>ç</a>"), QStringLiteral("ret-dfe"), QString(), QString(), folder);
    EXPECT_EQ(testenv::readBytes(folder + u'/' + written), QStringLiteral("<a>ç</a>").toUtf8());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("ret-dfe||") + written);
    EXPECT_EQ(toldContent, QStringLiteral("<a>ç</a>"));

    // A given file name is used as is, and a folder with a trailing slash works the same as one
    // without.
    const QString named = u.Log(QStringLiteral("x"), QStringLiteral("mandest-env"), QStringLiteral("1"),
                                QStringLiteral("given.xml"), folder + u'/');
    EXPECT_EQ(named, QStringLiteral("given.xml"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/given.xml")));

    // With saving off, no file appears, but OnLog still fires, so all three calls have been told.
    u.SaveLogToFile = false;
    const QString skipped = u.Log(QStringLiteral("y"), QStringLiteral("s"), QStringLiteral("1"), QString(), folder);
    EXPECT_FALSE(QFile::exists(folder + u'/' + skipped));
    EXPECT_EQ(told.size(), 3);

    // A file name that would leave the folder is refused.
    u.SaveLogToFile = true;
    EXPECT_THROW((void)u.Log(QStringLiteral("z"), QString(), QString(), QStringLiteral("../escape.xml"), folder),
                 corvix::ECorvixException);
    // An id or suffix from outside cannot leave the folder either.
    const QString odd = u.Log(QStringLiteral("z"), QStringLiteral("../../x"), QStringLiteral("a/b"), QString(), folder);
    // Slashes in the id and suffix do not survive into the returned name, and the file lands
    // directly in the folder.
    EXPECT_FALSE(odd.contains(u'/'));
    EXPECT_TRUE(QFile::exists(folder + u'/' + odd));
}

// A log is a copy for people to read: one that cannot be written is said once, and the caller goes on.
TEST(GovUtilsFiles, ALogThatDoesNotFitOnTheDiskIsReportedAndNeverRaises)
{
    testenv::ProgramFolder program;
    const QString folder = program.file(QStringLiteral("Log/"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TkvoGovUtils u;
    QStringList failures;
    QStringList told;
    u.OnLogFailure = [&](const QString& message) { failures << message; };
    u.OnLog = [&](const QString& name, const QString& id, const QString& file) {
        told << name + u'|' + id + u'|' + file;
    };

    QString name;
    {
        // The limit of 4096 bytes is below the 10,000-character text, so the write fails. Log must
        // not raise, must still return the name and call OnLog, and must report the failure once
        // with the folder joined to the name.
        const testenv::FileSizeLimit limit(4096);
        EXPECT_NO_THROW(
            name = u.Log(QString(10'000, u'x'), QStringLiteral("ret-dfe"), QStringLiteral("1"), QString(), folder));
    }
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(failures, QStringList{QStringLiteral("Não foi possível gravar o arquivo ") + folder + name +
                                    QStringLiteral(": File too large")});
    EXPECT_EQ(told, QStringList{QStringLiteral("ret-dfe|1|") + name});
    // Not even a partial or hidden temporary file may be left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList());
}

TEST(GovUtilsFiles, ALogFolderThatCannotBeMadeIsReportedAndNeverRaises)
{
    testenv::ProgramFolder program;
    // A plain file named Log blocks creating Log/sub, which forces the folder failure.
    testenv::writeBytes(program.file(QStringLiteral("Log")), "a file where the folder should be");
    const QString folder = program.file(QStringLiteral("Log/sub/"));
    TkvoGovUtils u;
    QStringList failures;
    int told = 0;
    u.OnLogFailure = [&](const QString& message) { failures << message; };
    u.OnLog = [&](const QString&, const QString&, const QString&) { ++told; };

    EXPECT_NO_THROW((void)u.Log(QStringLiteral("<a/>"), QStringLiteral("env-dfe"), QString(), QString(), folder));
    EXPECT_EQ(failures, QStringList{QStringLiteral("Não foi possível criar a pasta de log ") + folder});
    // OnLog is still called once although nothing could be written.
    EXPECT_EQ(told, 1);
}

TEST(GovUtilsFiles, AnAppendThatDoesNotFitRaisesAndLeavesTheFileAsItWas)
{
    testenv::ProgramFolder program;
    const QString file = program.file(QStringLiteral("a.txt"));
    const QByteArray earlier = "primeira linha\r\n";
    testenv::writeBytes(file, earlier);
    QString message;
    {
        // The limit is the existing size plus 10 bytes, so appending 1000 characters cannot fit.
        // AppendToFile must raise and keep the earlier bytes exactly, with no partial append.
        const testenv::FileSizeLimit limit(static_cast<unsigned long long>(earlier.size()) + 10);
        try {
            TkvoGovUtils().AppendToFile(QString(1000, u'x'), file);
        } catch (const corvix::ECorvixException& e) {
            message = e.message();
        }
    }
    EXPECT_EQ(message,
              QStringLiteral("Não foi possível gravar o arquivo ") + file + QStringLiteral(": File too large"));
    EXPECT_EQ(testenv::readBytes(file), earlier);
}

TEST(GovUtilsFiles, TextFiles)
{
    testenv::ProgramFolder program;
    TkvoGovUtils u;
    const QString file = program.file(QStringLiteral("a.txt"));
    // SaveToFileUtf8 writes no byte-order mark, and AppendToFile adds a CRLF after the appended
    // text.
    u.SaveToFileUtf8(QStringLiteral("Operação"), file);
    EXPECT_EQ(testenv::readBytes(file), QByteArray("Opera\xc3\xa7\xc3\xa3o"));
    EXPECT_EQ(u.LoadFromFile(file), QStringLiteral("Operação"));
    u.AppendToFile(QStringLiteral("linha"), file);
    EXPECT_EQ(testenv::readBytes(file), QByteArray("Opera\xc3\xa7\xc3\xa3olinha\r\n"));

    // LoadFromFile drops a UTF-8 byte-order mark. Bytes that are not valid UTF-8 are read as a
    // single-byte code page, as the expected "ação" shows.
    testenv::writeBytes(program.file(QStringLiteral("bom.txt")), QByteArray("\xef\xbb\xbf<a>\xc3\xa9</a>"));
    EXPECT_EQ(u.LoadFromFile(program.file(QStringLiteral("bom.txt"))), QStringLiteral("<a>é</a>"));
    testenv::writeBytes(program.file(QStringLiteral("ansi.txt")), QByteArray("a\xe7\xe3o"));
    EXPECT_EQ(u.LoadFromFile(program.file(QStringLiteral("ansi.txt"))), QStringLiteral("ação"));

    // A missing file on load and a missing folder on save both raise; saving does not create
    // folders.
    EXPECT_THROW((void)u.LoadFromFile(program.file(QStringLiteral("missing.txt"))), corvix::ECorvixException);
    EXPECT_THROW(u.SaveToFileUtf8(QStringLiteral("x"), program.file(QStringLiteral("no/such/dir/f.txt"))),
                 corvix::ECorvixException);
}

TEST(GovUtilsFiles, Paths)
{
    testenv::ProgramFolder program;
    TkvoGovUtils u;
    // Log must exist so that ExpandPath can give it a trailing slash. "\\Templates" does not exist
    // and gets none, and a missing absolute or UNC path comes back unchanged.
    QDir().mkpath(program.file(QStringLiteral("Log")));
    EXPECT_EQ(u.GetActualDir(), program.path());
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("Log\\"), program.file(QStringLiteral("Log/"))},
        {QStringLiteral("Log"), program.file(QStringLiteral("Log/"))},
        {QStringLiteral("\\Templates"), program.file(QStringLiteral("Templates"))},
        {QStringLiteral("nfeConfig.ini"), program.file(QStringLiteral("nfeConfig.ini"))},
        {program.file(QStringLiteral("Log")), program.file(QStringLiteral("Log/"))},
        {QStringLiteral("/no/such/folder"), QStringLiteral("/no/such/folder")},
        {QStringLiteral("\\\\server\\share"), QStringLiteral("\\\\server\\share")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(u.ExpandPath(c.in), c.out) << c.in.toStdString();
    EXPECT_TRUE(u.GetSpecialDirectories(5).endsWith(u'/'));
    EXPECT_EQ(u.GetSpecialDirectories(9), QString());
}
