/*
 * Checks the exception-log line format and that a failed append is reported on stderr.
 * StderrCapture points descriptor 2 at a temporary file while it lives. It restores the real
 * stderr when text() is called or when it is destroyed.
 */
#include "platform/exceptionlog.h"
#include "support/testenv.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What the process writes to stderr while the object lives.
class StderrCapture {
public:
    StderrCapture()
    {
        m_file.open();
        // A copy of the real stderr is kept so restore() can put it back. dup2 then sends
        // descriptor 2 into the temporary file.
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    QString text()
    {
        // Restores stderr first so nothing written later reaches the file, then reads the file
        // from its start.
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        // The guard lets restore run twice, once from text() and again from the destructor.
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

TEST(ExceptionLog, LineFormat)
{
    // The day comes before the month, seconds and milliseconds are separated by ":", and
    // milliseconds are padded to three digits (42 becomes 042). A number, " - ", the class, " : "
    // and the message follow, and the message keeps its "\r".
    const QDateTime when(QDate(2024, 3, 7), QTime(14, 5, 9, 42));
    const QString line = platform::exceptionLogLine(QStringLiteral("EkvoX"), QStringLiteral("a\rb"), when);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[07/03/2024 14:05:09:042\\] \\d+ - EkvoX : a\rb$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
}

// A missing parent folder and a folder standing where the file belongs both make the append return
// false and print the path on stderr.
TEST(ExceptionLog, EveryFailedAppendIsReportedOnStderr)
{
    testenv::ProgramFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("pasta.log")));
    const QString cases[] = {
        folder.file(QStringLiteral("faltando/nfe_exception.log")), // no such folder
        folder.file(QStringLiteral("pasta.log")),                  // a folder where the file should be
    };
    for (const QString& path : cases) {
        StderrCapture captured;
        EXPECT_FALSE(platform::appendExceptionLogLine(path, QStringLiteral("linha")));
        EXPECT_TRUE(captured.text().contains(path)) << path.toStdString();
    }
}
