/*
 * Tests for the CT-e exception classes, which write a log line as soon as one is constructed,
 * before any throw. The certificate and events classes write to cteeventos_exception.log and the
 * other classes shown write to cte_exception.log, in the folder the caller gives or in the program
 * folder when it is empty. Lines are checked through their tails for class name and message, and
 * through raw bytes for encoding and line ends. Other tests cover separation from the NF-e family,
 * copies and rethrows, concurrent writers and folders that cannot be written.
 */
#include "cte/kvoCTeException.h"
#include "ctetest.h"
#include "nfe/kvoNFeException.h"
#include "support/testenv.h"

#include <QDir>

#include <thread>
#include <vector>

using namespace cte;
using ctetest::logLines;
using ctetest::logTails;

namespace {

// Each test builds its own testenv::ProgramFolder, and SetUp creates LogErro/ inside it so the
// exceptions have a writable folder.
class CTeExceptionTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    // The trailing slash matters because the tests append file names straight onto logDir.
    QString logDir = folder.file(QStringLiteral("LogErro/"));
    void SetUp() override { QDir().mkpath(logDir); }
};

TEST_F(CTeExceptionTest, LineBytesAndFileByBranch)
{
    // These four constructions alone produce every log line the test checks; the expected lists
    // keep construction order, so the certificate line comes before the events line.
    const EkvoCTeChecaCertificadoException cert(QStringLiteral("Certificado vencido"), logDir);
    const EkvoCTeTemplateNotFoundException tpl(QStringLiteral("Arquivo de template não encontrado: x"), logDir);
    // The CR inside the message is not stripped or escaped; it appears as is in the logged tail.
    const EkvoCTeException plain(QStringLiteral("a\rb"), QString());
    const EkvoCTeEventosException events(QStringLiteral("e"), logDir);

    EXPECT_EQ(logTails(logDir + QStringLiteral("cteeventos_exception.log")),
              (QStringList{QStringLiteral("EkvoCTeChecaCertificadoException : Certificado vencido"),
                           QStringLiteral("EkvoCTeEventosException : e")}));
    EXPECT_EQ(logTails(logDir + QStringLiteral("cte_exception.log")),
              QStringList{QStringLiteral("EkvoCTeTemplateNotFoundException : Arquivo de template não encontrado: x")});
    // No folder given: the program folder.
    EXPECT_EQ(logTails(folder.file(QStringLiteral("cte_exception.log"))),
              QStringList{QStringLiteral("EkvoCTeException : a\rb")});

    // Windows-1252 bytes, CR LF, thread id in decimal.
    const QByteArray bytes = testenv::readBytes(logDir + QStringLiteral("cte_exception.log"));
    // 'ã' is the single byte 0xE3 (Windows-1252), not a UTF-8 pair, and the line ends in CR LF.
    EXPECT_TRUE(bytes.endsWith(" - EkvoCTeTemplateNotFoundException : Arquivo de template n\xE3o encontrado: x\r\n"));
    // logFileName reports the file of the class's branch, and className reports the most derived
    // class name.
    EXPECT_EQ(cert.logFileName(), QStringLiteral("cteeventos_exception.log"));
    EXPECT_EQ(tpl.className(), QStringLiteral("EkvoCTeTemplateNotFoundException"));
}

TEST_F(CTeExceptionTest, FamiliesAreDistinctTypes)
{
    // A CT-e failure is never caught as an NF-e one, and the same-named classes are different types.
    bool caughtAsCte = false;
    try {
        try {
            // It passes the NF-e handler untouched and is caught as EkvoCTeEventosException, so
            // that class is one of its bases.
            throw EkvoEventoFileNotFoundException(QStringLiteral("x"), logDir);
        } catch (const nfe::EkvoException&) {
            FAIL() << "caught by the NF-e family";
        }
    } catch (const EkvoCTeEventosException& e) {
        caughtAsCte = e.className() == QStringLiteral("EkvoEventoFileNotFoundException");
    }
    EXPECT_TRUE(caughtAsCte);
    // Both checks run at compile time; the same-named NF-e and CT-e classes live in separate
    // namespaces as unrelated types.
    static_assert(!std::is_same_v<cte::EkvoEventoFileNotFoundException, nfe::EkvoEventoFileNotFoundException>);
    static_assert(std::is_base_of_v<EkvoCTeBaseException, EkvoCTeException>);
}

TEST_F(CTeExceptionTest, RaiseAgainLeavesTwoLinesCopiesNone)
{
    try {
        try {
            throw EkvoCTeTemplateNotFoundException(QStringLiteral("m"), logDir);
        } catch (const EkvoCTeException& inner) {
            // The inner exception has already logged when it was built; this new object logs a
            // second line with the same message.
            throw EkvoCTeException(inner.message(), logDir);
        }
    } catch (const EkvoCTeBaseException& outer) {
        // Copying the caught exception writes nothing, so the file holds exactly two tails.
        const EkvoCTeBaseException copy = outer;
        EXPECT_EQ(copy.message(), QStringLiteral("m"));
    }
    EXPECT_EQ(
        logTails(logDir + QStringLiteral("cte_exception.log")),
        (QStringList{QStringLiteral("EkvoCTeTemplateNotFoundException : m"), QStringLiteral("EkvoCTeException : m")}));
}

TEST_F(CTeExceptionTest, ConcurrentRaisersOnBothFilesWriteWholeLines)
{
    // Eight threads of 40 constructions each: odd threads use the certificate class (cteeventos
    // file) and even threads use the log class (cte file), so each file gets 4 × 40 = 160 lines.
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    // 400 'ç' characters make each line long, so writes that interleave would show up as broken
    // tails.
    const QString payload(400, u'ç');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (t % 2)
                    EkvoCTeChecaCertificadoException(payload, logDir);
                else
                    EkvoCTeLogException(payload, logDir);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& [file, name] : {std::pair{u"cteeventos_exception.log", u"EkvoCTeChecaCertificadoException"},
                                     std::pair{u"cte_exception.log", u"EkvoCTeLogException"}}) {
        const QStringList lines = logLines(logDir + QString::fromUtf16(file));
        // kThreads / 2 * kEach = 8 / 2 * 40 = 160 whole lines per file.
        ASSERT_EQ(lines.size(), kThreads / 2 * kEach);
        // QChar(0xE7) is 'ç', so every tail must hold the class name and the full 400-character
        // payload.
        const QString expected = QString::fromUtf16(name) + QStringLiteral(" : ") + QString(400, QChar(0xE7));
        for (const QString& line : lines)
            ASSERT_EQ(ctetest::lineTail(line), expected);
    }
}

// "blocked" is an ordinary file, so "blocked/" cannot be opened as a folder, and "none/" does not
// exist.
TEST_F(CTeExceptionTest, UnwritableLogNeverReplacesTheFailure)
{
    // A folder that is a file, and a missing folder: neither takes the line; the original failure is raised.
    testenv::writeBytes(folder.file(QStringLiteral("blocked")), "x");
    for (const QString& where : {folder.file(QStringLiteral("blocked/")), folder.file(QStringLiteral("none/"))}) {
        try {
            // When the log write fails, the constructor still completes and the exception is
            // thrown with its own message.
            throw EkvoCTeAddressException(QStringLiteral("Servidor para X não definido no arquivo: y"), where);
        } catch (const EkvoCTeAddressException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Servidor para X não definido no arquivo: y"));
        }
    }
    // A failed log write does not create the missing folder.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("none"))));
}

} // namespace
