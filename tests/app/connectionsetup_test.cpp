// The set-up every connection runs after connecting: the ERP role with the password of the settings, the NLS
// procedure and the company, on whichever thread connects.
#include "app/connectionsetup.h"
#include "db/databaseerror.h"
#include "db/databasesettings.h"
#include "support/pgtest.h"
#include "support/testenv.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace {

using ConnectionSetup = pgtest::PostgresTest;

// For each company text, two connections are checked. One is opened on this thread and one is
// opened from cloned parameters on a worker thread. Each must record the same three set-up calls
// in order. Text that is not a number, and a missing company, are both recorded as 0.
TEST_F(ConnectionSetup, RunsOnConnectionsOfTheUiThreadAndOfAnotherThread)
{
    struct Case {
        const char* name;
        QString company;
        QString recorded;
    };
    const std::vector<Case> cases = {
        {"numeric company", u"12"_s, u"12"_s},
        {"company that is not a number", u"ABC"_s, u"0"_s},
        {"no company", QString(), u"0"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry is "call|argument", with "-" where the call takes no argument.
        const QStringList expected = {u"SET ROLE PLINSA_USER|-"_s, u"PLINSA.SET_NLS_PARAMETERS|-"_s,
                                      u"PLINSA.PKG_PLINSA.SET_EMPRESA|"_s + c.recorded};

        db::Connection onUiThread(pgtest::fixtureParams(c.company));
        onUiThread.connect();
        const QString uiSession = pgtest::sessionOf(onUiThread);
        // Set-up calls are read per session through the fixture's own connection, so the
        // connection under test is only used to find its session.
        EXPECT_EQ(pgtest::setUpCallsOf(*connection, uiSession), expected);

        // A worker's connection: a clone of the parameters, opened and used on the worker's own thread.
        const db::ConnectionParams clone = onUiThread.cloneParams();
        QString workerSession;
        QString workerError;
        QThread* worker = QThread::create([&] {
            // Errors are caught inside the thread and passed back as text, because the test can
            // only check them on this thread after wait.
            try {
                db::Connection own(clone);
                own.connect();
                workerSession = pgtest::sessionOf(own);
            } catch (const std::exception& e) {
                workerError = QString::fromUtf8(e.what());
            }
        });
        worker->start();
        // wait returns only after the worker finished, so the captured strings are complete when
        // they are read below.
        worker->wait();
        delete worker;
        ASSERT_TRUE(workerError.isEmpty()) << workerError.toStdString();
        // A different session shows the worker really opened a connection of its own.
        ASSERT_NE(workerSession, uiSession);
        EXPECT_EQ(pgtest::setUpCallsOf(*connection, workerSession), expected);
    }
}

TEST_F(ConnectionSetup, RolePasswordComesFromTheSettings)
{
    testenv::ProgramFolder folder;
    // The fixture's parameters are used with only the role password taken from the settings. The
    // result is the role the session ended up with.
    const auto connectWith = [](const db::DatabaseSettings& settings) {
        db::ConnectionParams params = pgtest::fixtureParams();
        params.setRolePassword(settings.rolePassword);
        db::Connection c(params);
        c.connect();
        return pgtest::scalar(c, u"SELECT current_user"_s);
    };

    // No settings file: the ERP's password.
    EXPECT_EQ(connectWith(db::loadDatabaseSettings(db::databaseSettingsPath())), u"plinsa_user"_s);

    // An ini file in the program folder with a [Database] section and CRLF line ends overrides the
    // default role password.
    testenv::writeBytes(folder.file(u"Tavorim.ini"_s), "[Database]\r\nRolePassword=OUTRASENHA1\r\n");
    const db::DatabaseSettings other = db::loadDatabaseSettings(db::databaseSettingsPath());
    EXPECT_EQ(other.rolePassword, u"OUTRASENHA1"_s);
    try {
        (void)connectWith(other);
        FAIL() << "connected with a wrong role password";
    } catch (const db::DatabaseError& e) {
        // The database error text is expected to carry the Oracle error code, and never the
        // password that was tried.
        EXPECT_TRUE(e.message().contains(u"ORA-01979"_s)) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(u"OUTRASENHA1"_s));
    }
}

TEST_F(ConnectionSetup, FailedSetUpLeavesTheConnectionClosedForAReconnect)
{
    db::ConnectionParams params = pgtest::fixtureParams();
    params.setRolePassword(u"ERRADA"_s);
    db::Connection c(params);
    QStringList logged;
    // Every line sent to the error hook is kept, so the password can be searched for in it.
    c.setErrorHook([&](const QString& line) { logged.append(line); });
    EXPECT_THROW(c.connect(), db::DatabaseError);
    EXPECT_FALSE(c.connected());
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(u"ERRADA"_s)) << line.toStdString();

    // The same Connection object reconnects once its parameters hold the default password. A
    // failed set-up must therefore leave it closed and reusable.
    c.params().setRolePassword(db::DatabaseSettings::kDefaultRolePassword);
    c.connect();
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(pgtest::scalar(c, u"SELECT current_user"_s), u"plinsa_user"_s);
}

TEST_F(ConnectionSetup, RolePasswordThatCannotBeAnOracleNameIsRefused)
{
    db::ConnectionParams params = pgtest::fixtureParams();
    // A role password containing a space and a semicolon is refused by connect, and the connection
    // stays closed.
    params.setRolePassword(u"X; DROP ROLE PLINSA_USER"_s);
    db::Connection c(params);
    EXPECT_THROW(c.connect(), db::DatabaseError);
    EXPECT_FALSE(c.connected());
}

TEST_F(ConnectionSetup, LoginCompanyCallPassesTheTypedText)
{
    // ConectaEmpresa passes the typed text on. "42" becomes the last recorded SET_EMPRESA call,
    // while "ABC" raises a DatabaseError. Connection set-up, by contrast, records 0 for text that
    // is not a number.
    for (const auto& [typed, ok] : {std::pair{u"42"_s, true}, std::pair{u"ABC"_s, false}}) {
        SCOPED_TRACE(typed.toStdString());
        db::Connection c(pgtest::fixtureParams(typed));
        c.connect();
        if (ok) {
            app::ConectaEmpresa(c);
            EXPECT_EQ(pgtest::setUpCallsOf(*connection, pgtest::sessionOf(c)).last(),
                      u"PLINSA.PKG_PLINSA.SET_EMPRESA|42"_s);
        } else {
            EXPECT_THROW(app::ConectaEmpresa(c), db::DatabaseError);
        }
    }
}

} // namespace
