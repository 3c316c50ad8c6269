// Whole-file writes, appends and reads on a disk that fills up or a path that is not what it seems. The process's
// file-size limit makes a write fail part-way, as a full disk would.
#include "nfe/qstringprint.h"
#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/inifile.h"
#include "platform/regularfile.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Size limit in bytes for the writes below: a 4096-byte file fits exactly, and one byte more
// fails.
constexpr unsigned long long kLimit = 4096;

// Expected message when the size limit stops a write. "File too large" is the system's text for
// that error.
QString tooLarge(const QString& path)
{
    return u"Não foi possível gravar o arquivo "_s + path + u": File too large"_s;
}

// Everything in the folder, hidden entries included: a temporary file left beside the target shows here.
QStringList entries(const QString& folder)
{
    // Names are sorted so the list can be compared with a fixed one.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// The message of the platform::Exception the call raises; "<no exception>" when it returns.
template <typename F> QString raisedMessage(F&& call)
{
    // Only platform::Exception is caught. Any other exception escapes and fails the test.
    try {
        call();
    } catch (const platform::Exception& e) {
        return e.message();
    }
    return u"<no exception>"_s;
}

// Fills the buffer with a repeating a–z cycle, so any torn or shifted write changes the compared
// bytes.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// QTemporaryDir removes the folder and its contents when the fixture ends. folder ends with "/" so
// names can be appended to it.
class FileWriteTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder = dir.path() + u'/';
    QString path = folder + u"saved.xml"_s;
    QByteArray earlier = QByteArray("<antes>") + pattern(1000) + "</antes>\r\n";
};

TEST_F(FileWriteTest, AWriteCutShortByAFullDiskLeavesTheEarlierFileWhole)
{
    struct Case {
        qsizetype size;
        bool fits;
    };
    // 4,097 and 10,000 bytes stay below Qt's 16 KiB write buffer, where a short last flush once went unseen.
    const Case cases[] = {{4096, true}, {4097, false}, {10'000, false}, {70'000, false}};
    // Each case rewrites the earlier file first. A failed write must leave those earlier bytes and
    // no temporary file beside the target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        testenv::writeBytes(path, earlier);
        const QByteArray fresh = pattern(c.size);
        QString message;
        {
            // The limit lasts only for this block, so it is lifted before the file is read back
            // and before the next case.
            const testenv::FileSizeLimit limit(kLimit);
            message = raisedMessage([&] { platform::writeWholeFile(path, fresh); });
        }
        EXPECT_EQ(message, c.fits ? u"<no exception>"_s : tooLarge(path));
        EXPECT_EQ(testenv::readBytes(path), c.fits ? fresh : earlier);
        EXPECT_EQ(entries(folder), QStringList{u"saved.xml"_s});
    }
}

TEST_F(FileWriteTest, ANewFileTakesThePermissionsGiven)
{
    // The permissions given apply to the new file: owner read and write plus group read is 0640.
    platform::writeWholeFile(path, "x", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The 0777 mask drops the file-type bits so that only the permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(testenv::readBytes(path), QByteArray("x"));
}

// Both write and append through a plain file fail with the system's "Not a directory" reason, and
// the plain file keeps its bytes.
TEST_F(FileWriteTest, APathThroughAPlainFileGivesTheSystemsReason)
{
    testenv::writeBytes(folder + u"plain"_s, earlier);
    const QString through = folder + u"plain/saved.xml"_s;
    const QString expected = u"Não foi possível gravar o arquivo "_s + through + u": Not a directory"_s;
    EXPECT_EQ(raisedMessage([&] { platform::writeWholeFile(through, "x"); }), expected);
    EXPECT_EQ(raisedMessage([&] { platform::appendToFile(through, "x"); }), expected);
    EXPECT_EQ(testenv::readBytes(folder + u"plain"_s), earlier);
}

TEST_F(FileWriteTest, AnAppendCutShortLeavesNoPartOfItAndTheNextOneFollowsTheEarlierBytes)
{
    struct Case {
        const char* name;
        unsigned long long limit;
    };
    // With earlier.size()+100, only 100 of the 500 appended bytes fit. With earlier.size(), none
    // fit.
    const Case cases[] = {
        {"cut part-way", static_cast<unsigned long long>(earlier.size()) + 100},
        {"nothing fits", static_cast<unsigned long long>(earlier.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::writeBytes(path, earlier);
        QString message;
        {
            const testenv::FileSizeLimit limit(c.limit);
            message = raisedMessage([&] { platform::appendToFile(path, pattern(500)); });
        }
        EXPECT_EQ(message, tooLarge(path));
        EXPECT_EQ(testenv::readBytes(path), earlier);

        // With no limit, the next append must start right after the earlier bytes, with no
        // leftover from the failed append.
        platform::appendToFile(path, "depois\r\n");
        EXPECT_EQ(testenv::readBytes(path), earlier + "depois\r\n");
    }
}

// IniFile::writeString raises IniFileError, whose what() holds the message as UTF-8. The
// 10000-character value exceeds the 4096-byte limit, so the file keeps its content and no
// temporary file is left.
TEST_F(FileWriteTest, ASettingThatCannotBeWrittenRaisesWithTheReasonAndKeepsTheFile)
{
    const QByteArray ini = "[NFE]\r\nPinCode=1234\r\n";
    testenv::writeBytes(path, ini);
    platform::IniFile file(path);
    QString message = u"<no exception>"_s;
    {
        const testenv::FileSizeLimit limit(kLimit);
        try {
            file.writeString(u"NFE"_s, u"Logo"_s, QString(10'000, u'x'));
        } catch (const platform::IniFileError& e) {
            message = QString::fromUtf8(e.what());
        }
    }
    EXPECT_EQ(message, tooLarge(path));
    EXPECT_EQ(testenv::readBytes(path), ini);
    EXPECT_EQ(entries(folder), QStringList{u"saved.xml"_s});
}

// A regular file reads as Read, even when empty. A missing file or a path through a file is
// Absent. A folder, a FIFO or a device is Unreadable. reason is filled only for Unreadable.
TEST_F(FileWriteTest, ReadingTellsAMissingFileFromOneThatCannotBeRead)
{
    using Status = platform::RegularFileRead::Status;
    testenv::writeBytes(folder + u"file"_s, earlier);
    testenv::writeBytes(folder + u"empty"_s, QByteArray());
    ASSERT_TRUE(QDir().mkpath(folder + u"folder"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"fifo"_s).constData(), 0600), 0);
    struct Case {
        QString path;
        Status status;
        QByteArray bytes;
    };
    const Case cases[] = {
        {folder + u"file"_s, Status::Read, earlier},
        {folder + u"empty"_s, Status::Read, QByteArray()},
        {folder + u"missing"_s, Status::Absent, QByteArray()},
        {folder + u"file/inside"_s, Status::Absent, QByteArray()},
        {folder + u"folder"_s, Status::Unreadable, QByteArray()},
        // Never opened: opening a pipe nobody writes to would wait for ever.
        {folder + u"fifo"_s, Status::Unreadable, QByteArray()},
        {u"/dev/null"_s, Status::Unreadable, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const platform::RegularFileRead read = platform::readRegularFile(c.path);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.reason.isEmpty(), c.status != Status::Unreadable) << read.reason.toStdString();
    }
}

TEST_F(FileWriteTest, AFileBehindAFolderThatMayNotBeSearchedIsUnreadableNotAbsent)
{
    using Status = platform::RegularFileRead::Status;
    const QString closed = folder + u"closed/"_s;
    testenv::writeBytes(closed + u"file"_s, earlier);
    testenv::writeBytes(folder + u"private"_s, earlier);
    // 0600 removes search permission from the folder while keeping read and write, so the file
    // inside cannot be reached.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder + u"private"_s).constData(), 0), 0);

    platform::RegularFileRead behindClosed;
    platform::RegularFileRead unreadable;
    {
        const testenv::WithoutPermissionOverride asAnyUser;
        behindClosed = platform::readRegularFile(closed + u"file"_s);
        unreadable = platform::readRegularFile(folder + u"private"_s);
    }
    // Searchable again, so that the temporary folder can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);

    // A file behind the closed folder and a file with mode 0 must both be Unreadable with
    // "Permission denied", not Absent, and must return no bytes.
    for (const platform::RegularFileRead& read : {behindClosed, unreadable}) {
        EXPECT_EQ(read.status, Status::Unreadable);
        EXPECT_EQ(read.reason, u"Permission denied"_s);
        EXPECT_TRUE(read.bytes.isEmpty());
    }
}

} // namespace
