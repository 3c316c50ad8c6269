/*
 * Checks that building an exception appends one line to a log file. Each line is a bracketed
 * timestamp and a thread id, then the most derived class name and the message. The fixture gives
 * each test a fresh program folder with a LogErro/ subfolder. Helpers read a log back, split it on
 * CRLF and strip the timestamp head so that line tails compare exactly. The tests cover which file
 * each exception family writes, how the folder argument is joined, concurrent writers, unwritable
 * folders and the OnError hook.
 */
#include "nfe/kvoNFeException.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace nfe;

namespace {

// Gives no lines when the file cannot be opened. Otherwise it checks that the file ends in CRLF,
// splits on CRLF and drops the empty piece after the final terminator, so an empty file also gives
// no lines.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// What follows "[dd/mm/yyyy hh:mm:ss:zzz] <thread id> - "; a malformed head is reported in the result.
QString lineTail(const QString& line)
{
    static const QRegularExpression head(
        QStringLiteral("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\d+ - "));
    const auto match = head.match(line);
    // An unmatched line is kept with a marker, so a failed comparison shows the raw line instead
    // of a wrongly cut tail.
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<bad head> ") + line;
}

QStringList tails(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines)
        result.append(lineTail(line));
    return result;
}

class NFeExceptionTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    // This member is initialised from folder, which is declared before it; the declaration order
    // must stay as it is.
    QString logDir = folder.file(QStringLiteral("LogErro/"));
    // The subfolder must exist before any exception is built: a later test shows that a missing
    // folder receives no line.
    void SetUp() override { QDir().mkpath(logDir); }
};

TEST_F(NFeExceptionTest, EachBranchWritesItsOwnFileWithTheMostDerivedName)
{
    // The four exceptions are only constructed, and that alone writes the lines. The DFe and event
    // ones go to nfeeventos_exception.log and the base one to nfe_exception.log. The config one,
    // given an empty folder, goes to the program folder.
    const EkvoNFeDFeNSUInvalidaException events(QStringLiteral("NSU inválida"), logDir);
    const EkvoConfigINIException component(QStringLiteral("Arquivo x.ini não foi encontrado"), QString());
    // The lone carriage return stays inside the message. Since lines are split only on CRLF, it
    // does not break the line.
    const EkvoNFeEventoDownloadLimitNotasException grandchild(QStringLiteral("a\rb"), logDir);
    const EkvoNFeException branch(QStringLiteral("UF inválida"), logDir);

    EXPECT_EQ(tails(logLines(logDir + QStringLiteral("nfeeventos_exception.log"))),
              (QStringList{QStringLiteral("EkvoNFeDFeNSUInvalidaException : NSU inválida"),
                           QStringLiteral("EkvoNFeEventoDownloadLimitNotasException : a\rb")}));
    EXPECT_EQ(tails(logLines(logDir + QStringLiteral("nfe_exception.log"))),
              (QStringList{QStringLiteral("EkvoNFeException : UF inválida")}));
    // No folder given: the program folder.
    EXPECT_EQ(tails(logLines(folder.file(QStringLiteral("nfe_exception.log")))),
              (QStringList{QStringLiteral("EkvoConfigINIException : Arquivo x.ini não foi encontrado")}));

    EXPECT_EQ(component.className(), QStringLiteral("EkvoConfigINIException"));
    EXPECT_EQ(component.message(), QStringLiteral("Arquivo x.ini não foi encontrado"));
    EXPECT_EQ(events.logFileName(), QStringLiteral("nfeeventos_exception.log"));
}

TEST_F(NFeExceptionTest, FolderWithoutSeparatorIsUsedAsGiven)
{
    // The folder string is joined to the file name as given. With no trailing separator, the log
    // lands beside the folder as LogErronfeeventos_exception.log.
    const EkvoNFeDFeException e(QStringLiteral("x"), folder.file(QStringLiteral("LogErro")));
    EXPECT_EQ(logLines(folder.file(QStringLiteral("LogErronfeeventos_exception.log"))).size(), 1);
}

TEST_F(NFeExceptionTest, WrappedFailureLeavesTwoLinesAndCopiesLeaveNone)
{
    try {
        try {
            // The inner exception logs when it is built, and the outer one, built from its
            // message, logs again, giving two lines in that order.
            throw EkvoNFeDescompactarXMLException(QStringLiteral("vazio"), logDir);
        } catch (const EkvoException& inner) {
            throw EkvoNFeDescompactarXMLException(QStringLiteral("Erro ao descompactar: ") + inner.message(), logDir);
        }
    } catch (const platform::Exception& outer) {
        const platform::Exception copy = outer; // copying or rethrowing writes nothing
        EXPECT_EQ(copy.message(), QStringLiteral("Erro ao descompactar: vazio"));
    }
    EXPECT_EQ(tails(logLines(logDir + QStringLiteral("nfeeventos_exception.log"))),
              (QStringList{QStringLiteral("EkvoNFeDescompactarXMLException : vazio"),
                           QStringLiteral("EkvoNFeDescompactarXMLException : Erro ao descompactar: vazio")}));
}

TEST_F(NFeExceptionTest, ConcurrentRaisersWriteWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    // 300-character messages make interleaving visible. Each of the 8 × 50 = 400 lines must equal
    // the whole expected tail.
    const QString payload(300, u'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                EkvoNFeDFeException(payload, logDir);
        });
    }
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = logLines(logDir + QStringLiteral("nfeeventos_exception.log"));
    ASSERT_EQ(lines.size(), kThreads * kEach);
    for (const QString& line : lines)
        ASSERT_EQ(lineTail(line), QStringLiteral("EkvoNFeDFeException : ") + payload);
}

TEST_F(NFeExceptionTest, UnwritableLogStillRaisesTheOriginalFailure)
{
    // A folder that is a file, and a missing folder: neither can take the line.
    testenv::writeBytes(folder.file(QStringLiteral("blocked")), "x");
    // Neither a path under a plain file nor a missing folder can be opened for writing. The caught
    // exception still carries its original message.
    for (const QString& where : {folder.file(QStringLiteral("blocked/")), folder.file(QStringLiteral("none/"))}) {
        try {
            throw EkvoNFeDFeNSUInvalidaException(QStringLiteral("NSU inválida"), where);
        } catch (const EkvoNFeDFeNSUInvalidaException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("NSU inválida"));
        }
    }
}

TEST_F(NFeExceptionTest, ErrorHookSeesEveryConstruction)
{
    QStringList seen;
    // OnError is a static hook, so it is reset right after construction and no later test calls a
    // lambda that captures a dead local.
    EkvoException::OnError = [&](const EkvoException& e) { seen.append(e.className()); };
    const EkvoCheckParams e(QStringLiteral("x"), logDir);
    EkvoException::OnError = nullptr;
    EXPECT_EQ(seen, QStringList{QStringLiteral("EkvoCheckParams")});
}

} // namespace
