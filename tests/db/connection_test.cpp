// The database layer on a real PostgreSQL server: statement failures, transactions that survive them, lost
// sessions, thread ownership, driver choice and the settings file.
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/databasesettings.h"
#include "db/dialect.h"
#include "db/query.h"
#include "support/machinezone.h"
#include "support/pgtest.h"
#include "support/testenv.h"

#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

using Connection = pgtest::PostgresTest;

// Ends a session from the server's side, as a restart or a network failure would, and waits until it is gone.
void terminateSession(db::Connection& victim)
{
    // The server process id identifies the session to end; a new id after reconnecting proves a
    // new session.
    const QString pid = pgtest::scalar(victim, u"SELECT pg_backend_pid()"_s);
    // A separate session does the terminating, so the victim's own state is left untouched.
    db::Connection killer(pgtest::fixtureParams());
    killer.connect();
    // The login may end its own sessions; the ERP role may not.
    killer.execDirect(u"RESET ROLE"_s);
    // With a 5000 ms timeout, pg_terminate_backend waits for the process to exit and returns true
    // only if it did, so the session is gone before the caller goes on.
    EXPECT_EQ(pgtest::scalar(killer, u"SELECT pg_terminate_backend("_s + pid + u", 5000)"_s), u"true"_s);
}

TEST_F(Connection, FailingStatementIsLoggedRaisedAndLeavesTheTransactionCommittable)
{
    // A random code in [1000000, 9000000) keeps these rows apart from other rows in the shared
    // table.
    const qint64 code = QRandomGenerator::global()->bounded(1000000, 9000000);
    QStringList logged;
    // The hook receives each line the connection logs for a failed statement; the test counts
    // them.
    connection->setErrorHook([&](const QString& line) { logged.append(line); });

    connection->startTransaction();
    db::Query q(*connection);
    q.setSql({u"INSERT INTO plinsa_fis.empresa (codigo_empresa, cgc, uf) VALUES (:codigo, :cgc, 'SP')"_s});
    q.bindInteger(u"codigo"_s, code);
    q.bindText(u"cgc"_s, u"11222333000181"_s);
    q.execute();

    db::Query failing(*connection);
    // Reusing code makes the insert break the table's unique key.
    failing.setSql({u"INSERT INTO plinsa_fis.empresa (codigo_empresa, cgc) VALUES (:codigo, 'duplicate')"_s});
    failing.bindInteger(u"codigo"_s, code);
    try {
        failing.execute();
        FAIL() << "the duplicate key was accepted";
    } catch (const db::DatabaseError& e) {
        ASSERT_EQ(logged.size(), 1);
        // The line is the "Erro no Oracle: " prefix followed by the exception's message, even on
        // PostgreSQL, and stays on one line.
        EXPECT_EQ(logged.first(), u"Erro no Oracle: "_s + e.message());
        EXPECT_FALSE(logged.first().contains(u'\n'));
        EXPECT_TRUE(e.message().contains(u"duplicate key"_s)) << e.message().toStdString();
    }
    // A second kind of failure, an unknown column, logs a second line.
    EXPECT_THROW(pgtest::rows(*connection, u"SELECT no_such_column FROM plinsa_fis.empresa"_s), db::DatabaseError);
    EXPECT_EQ(logged.size(), 2);

    // Later statements of the same transaction still run, and the commit keeps the first insert.
    q.bindInteger(u"codigo"_s, code + 1);
    // PostgreSQL on its own refuses every later statement in a transaction after an error; this
    // insert running and the commit keeping both rows show the connection leaves the transaction
    // usable.
    q.execute();
    EXPECT_TRUE(connection->inTransaction());
    connection->commit();
    EXPECT_EQ(
        pgtest::scalar(
            *connection,
            u"SELECT count(*) FROM plinsa_fis.empresa WHERE codigo_empresa IN (%1, %2)"_s.arg(code).arg(code + 1)),
        u"2"_s);
    // Removes the two committed rows so later runs do not see them.
    pgtest::rows(
        *connection,
        u"DELETE FROM plinsa_fis.empresa WHERE codigo_empresa IN (%1, %2) RETURNING 1"_s.arg(code).arg(code + 1));
}

TEST_F(Connection, SavepointsUndoPartOfATransaction)
{
    const qint64 code = QRandomGenerator::global()->bounded(1000000, 9000000);
    connection->startTransaction();
    const auto insert = [&](qint64 c) {
        db::Query q(*connection);
        q.setSql({u"INSERT INTO plinsa_fis.empresa (codigo_empresa) VALUES (:c)"_s});
        q.bindInteger(u"c"_s, c);
        q.execute();
    };
    // Trace: code is kept, code+1 is undone by the rollback to "documento", and code+2 is kept
    // after the release, so the offsets read back are 0 and 2.
    insert(code);
    connection->savepoint(u"documento"_s);
    insert(code + 1);
    connection->rollbackToSavepoint(u"documento"_s);
    // The same savepoint name can be set again after rolling back to it.
    connection->savepoint(u"documento"_s);
    insert(code + 2);
    connection->releaseSavepoint(u"documento"_s);
    EXPECT_EQ(pgtest::rows(*connection, u"SELECT codigo_empresa - %1 FROM plinsa_fis.empresa WHERE codigo_empresa "
                                        u"BETWEEN %1 AND %1 + 2 ORDER BY 1"_s.arg(code)),
              (QStringList{u"0"_s, u"2"_s}));
    // The rollback discards all the inserts, so there is nothing to clean up.
    connection->rollback();
    // A name carrying SQL text is refused with DatabaseError.
    EXPECT_THROW(connection->savepoint(u"x; DROP TABLE t"_s), db::DatabaseError);
}

TEST_F(Connection, RowThatFailsWhileReadingFailsTheStatement)
{
    // The server computes rows as they are fetched: an error in a later row must not pass as a shorter result.
    QStringList logged;
    connection->setErrorHook([&](const QString& line) { logged.append(line); });
    db::Query q(*connection);
    // g=1 gives 5 and g=2 gives 10, but g=3 divides by zero, so the first two rows must not come
    // back as a complete result.
    q.setSql({u"SELECT 10 / (3 - g) AS v FROM generate_series(1, 5) g"_s});
    EXPECT_THROW(q.open(), db::DatabaseError);
    // After the failure the query holds no rows.
    EXPECT_TRUE(q.isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().contains(u"division by zero"_s)) << logged.first().toStdString();
    // A statement error is not a lost session; the connection stays connected.
    EXPECT_TRUE(connection->connected());
}

TEST_F(Connection, NumbersReadBackAsDecimalText)
{
    // rows() joins columns with '|' and reads NULL as an empty field. Numerics come back without
    // trailing zeros, and 3000000000 does not fit in 32 bits.
    EXPECT_EQ(pgtest::rows(*connection, u"SELECT CAST(1000000 AS numeric) a, CAST(3000000000 AS bigint) b, "
                                        u"CAST(1500.25 AS numeric) c, CAST(NULL AS numeric) d"_s),
              QStringList{u"1000000|3000000000|1500.25|"_s});

    db::Query q(*connection);
    q.setSql({u"SELECT CAST(3000000000 AS numeric) big, CAST(NULL AS numeric) nothing, 'abc' word"_s});
    q.open();
    // Field names match without case.
    EXPECT_EQ(q.fieldInteger(u"BIG"_s), 3000000000LL);
    // NULL reads as 0, so only fieldIsNull tells it apart from a stored zero.
    EXPECT_EQ(q.fieldInteger(u"nothing"_s), 0);
    EXPECT_TRUE(q.fieldIsNull(u"nothing"_s));
    // Text that is not a number, or a field name that does not exist, raises instead of yielding a
    // default.
    EXPECT_THROW((void)q.fieldInteger(u"word"_s), db::DatabaseError);
    EXPECT_THROW((void)q.fieldText(u"missing"_s), db::DatabaseError);
    EXPECT_FALSE(q.next());
    // The single row has been passed, so no field can be read.
    EXPECT_THROW((void)q.fieldText(u"big"_s), db::DatabaseError);
}

// A date-time is stored as the wall clock it shows, also one the machine's zone skips (New York went from 02:00 to
// 03:00 on 9 March 2025): kept in UTC, it reaches both databases with its fields as written.
TEST_F(Connection, AWallClockTheMachinesZoneSkipsIsBoundAsWritten)
{
    const testenv::MachineZone machine("America/New_York");
    const QDateTime skipped(QDate(2025, 3, 9), QTime(2, 30), Qt::UTC);
    db::Query q(*connection);
    q.setSql({u"SELECT to_char(CAST(:dhemi AS timestamp), 'YYYY-MM-DD HH24:MI:SS') written"_s});
    // The value is marked UTC, and the server must see 02:30 unchanged, even though the New York
    // zone set for this test skips that time.
    q.bindDateTime(u"dhemi"_s, skipped);
    q.open();
    EXPECT_EQ(q.fieldText(u"written"_s), u"2025-03-09 02:30:00"_s);

    // The Oracle dialect's value keeps the same date and time fields and stays valid.
    const QVariant oracle = db::Dialect(db::Dialect::Kind::Oracle).dateTimeValue(skipped);
    ASSERT_TRUE(oracle.toDateTime().isValid());
    EXPECT_EQ(oracle.toDateTime().date(), QDate(2025, 3, 9));
    EXPECT_EQ(oracle.toDateTime().time(), QTime(2, 30));
}

TEST_F(Connection, LostSessionIsDetectedAndReconnectedWithItsSetUp)
{
    const QString before = pgtest::scalar(*connection, u"SELECT pg_backend_pid()"_s);
    terminateSession(*connection);

    QStringList logged;
    connection->setErrorHook([&](const QString& line) { logged.append(line); });
    // Qt still reports the session as open; the failed statement finds out.
    EXPECT_THROW(pgtest::rows(*connection, u"SELECT 1"_s), db::DatabaseError);
    // One log line is written, and the failure also marks the connection as disconnected, which
    // ping confirms.
    EXPECT_EQ(logged.size(), 1);
    EXPECT_FALSE(connection->connected());
    EXPECT_FALSE(connection->ping());

    // connect opens a new session and runs the set-up again.
    connection->connect();
    EXPECT_TRUE(connection->ping());
    const QString after = pgtest::scalar(*connection, u"SELECT pg_backend_pid()"_s);
    EXPECT_NE(before, after);
    // The set-up ran again: the ERP role is on.
    EXPECT_EQ(pgtest::scalar(*connection, u"SELECT current_user"_s), u"plinsa_user"_s);
}

// Losing the session during a transaction is reported the same way: one prefixed log line, and
// connected() becomes false.
TEST_F(Connection, SessionLostInsideATransactionIsLoggedAndDetected)
{
    connection->startTransaction();
    pgtest::rows(*connection, u"SELECT 1"_s);
    terminateSession(*connection);

    QStringList logged;
    connection->setErrorHook([&](const QString& line) { logged.append(line); });
    EXPECT_THROW(pgtest::rows(*connection, u"SELECT 1"_s), db::DatabaseError);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(u"Erro no Oracle: "_s)) << logged.first().toStdString();
    EXPECT_FALSE(connection->connected());

    connection->connect();
    EXPECT_EQ(pgtest::scalar(*connection, u"SELECT current_user"_s), u"plinsa_user"_s);
}

TEST_F(Connection, PingFindsASessionTheServerDropped)
{
    // Its own connection is used, so the fixture's connection is not the one ended.
    db::Connection other(pgtest::fixtureParams());
    other.connect();
    EXPECT_TRUE(other.ping());
    terminateSession(other);
    EXPECT_FALSE(other.ping());
    EXPECT_FALSE(other.connected());
}

TEST_F(Connection, BelongsToTheThreadThatMadeIt)
{
    QString error;
    // Using the connection from another thread raises DatabaseError, through either ping or the
    // query, and leaves a message.
    QThread* thread = QThread::create([&] {
        try {
            (void)connection->ping();
            db::Query q(*connection);
            q.setSql({u"SELECT 1"_s});
            q.open();
        } catch (const db::DatabaseError& e) {
            error = e.message();
        }
    });
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_FALSE(error.isEmpty());
    // The owning thread can still use the connection afterwards.
    EXPECT_TRUE(connection->ping());
}

TEST_F(Connection, WrongLoginFailsWithTheServersMessage)
{
    db::ConnectionParams params = pgtest::fixtureParams();
    params.setValue(QLatin1String(db::kPasswordParam), u"senha-errada"_s);
    db::Connection c(params);
    try {
        c.connect();
        FAIL() << "connected with a wrong password";
    } catch (const db::DatabaseError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        // The server's message is passed on without the password that was tried.
        EXPECT_FALSE(e.message().contains(u"senha-errada"_s));
    }
    EXPECT_FALSE(c.connected());
}

TEST(ConnectionDriver, DriverIdsMapToQtDrivers)
{
    // qtDriverFor maps the "driverid" parameter to a Qt driver name: PG gives QPSQL, Ora gives
    // QOCI if it is installed and QODBC otherwise, and any other id gives an empty name.
    const auto driverFor = [](const QString& id) {
        db::ConnectionParams params;
        params.setValue(u"driverid"_s, id);
        return db::Connection::qtDriverFor(params);
    };
    EXPECT_EQ(driverFor(u"PG"_s), u"QPSQL"_s);
    EXPECT_EQ(driverFor(u"Ora"_s), QSqlDatabase::isDriverAvailable(u"QOCI"_s) ? u"QOCI"_s : u"QODBC"_s);
    EXPECT_EQ(driverFor(u"MSSQL"_s), QString());

    db::ConnectionParams unknown;
    // The parameter name matches without case, and connect refuses an id with no driver.
    unknown.setValue(u"DriverID"_s, u"MSSQL"_s);
    db::Connection c(unknown);
    EXPECT_THROW(c.connect(), db::DatabaseError);
}

TEST(ConnectionDriver, OdbcDatabaseNameCannotAddAttributes)
{
    // Runs only when Oracle goes through ODBC, where a database name like "ERP;UID=outro" would
    // add an attribute to the connection string; connect rejects it with its own message.
    if (db::Connection::qtDriverFor([] {
            db::ConnectionParams p;
            p.setValue(u"DriverID"_s, u"Ora"_s);
            return p;
        }()) != u"QODBC"_s)
        GTEST_SKIP() << "this Qt build has the Oracle driver";
    db::DatabaseSettings settings;
    db::Connection c(settings.loginParams(u"ERP;UID=outro"_s, u"U"_s, u"P"_s));
    try {
        c.connect();
        FAIL() << "connected";
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(u"Nome de banco de dados inválido para ODBC"_s))
            << e.message().toStdString();
    }
}

TEST(ConnectionParams, NamesMatchWithoutCaseAndKeepOrder)
{
    db::ConnectionParams p;
    p.setValue(u"DATABASE"_s, u"ERP"_s);
    p.setValue(u"user_name"_s, u"U"_s);
    // A second set under a differently cased name replaces the value but keeps the first spelling
    // and position in names().
    p.setValue(u"Database"_s, u"ERP2"_s);
    p.setValue(u"DEFAULT COMPANY"_s, u"1"_s);
    EXPECT_EQ(p.database(), u"ERP2"_s);
    EXPECT_EQ(p.userName(), u"U"_s);
    EXPECT_EQ(p.names(), (QStringList{u"DATABASE"_s, u"user_name"_s, u"DEFAULT COMPANY"_s}));
    // remove also matches without case.
    p.remove(u"default company"_s);
    EXPECT_FALSE(p.contains(u"DEFAULT COMPANY"_s));
}

TEST(DatabaseSettings, ReadFromTheProgramFolder)
{
    struct Case {
        const char* name;
        QByteArray ini;
        QString driver, server, port, odbc, role;
        bool fails;
    };
    // With no file, or no [Database] section, the defaults apply: driver Ora, empty server and
    // port, and the default ODBC driver and role password.
    const QString defRole = db::DatabaseSettings::kDefaultRolePassword;
    const QString defOdbc = db::DatabaseSettings::kDefaultOdbcDriver;
    // Section and key names match without case, and blanks around '=' are ignored. Quotes around
    // the ODBC driver are removed. A role password must start with a letter, hold 1 to 30
    // characters with no blank or quote, and may use $, # and _ after the first character.
    const std::vector<Case> cases = {
        {"no file", QByteArray(), u"Ora"_s, QString(), QString(), defOdbc, defRole, false},
        {"other section only", "[Outra]\r\nRolePassword=X\r\n", u"Ora"_s, QString(), QString(), defOdbc, defRole,
         false},
        {"PostgreSQL", "[database]\r\ndriverid = PG\r\nServer=127.0.0.1\r\nPort=5433\r\n", u"PG"_s, u"127.0.0.1"_s,
         u"5433"_s, defOdbc, defRole, false},
        {"Oracle through ODBC, own role password",
         "[Database]\r\nODBCDriver=\"Oracle 19 ODBC driver\"\r\nRolePassword=ABC123$#_\r\n", u"Ora"_s, QString(),
         QString(), u"Oracle 19 ODBC driver"_s, u"ABC123$#_"_s, false},
        {"role password with a blank", "[Database]\r\nRolePassword=A B\r\n", {}, {}, {}, {}, {}, true},
        {"role password with a quote", "[Database]\r\nRolePassword=A'B\r\n", {}, {}, {}, {}, {}, true},
        {"role password starting with a digit", "[Database]\r\nRolePassword=1ABC\r\n", {}, {}, {}, {}, {}, true},
        {"role password starting with _", "[Database]\r\nRolePassword=_ABC\r\n", {}, {}, {}, {}, {}, true},
        {"role password starting with $", "[Database]\r\nRolePassword=$ABC\r\n", {}, {}, {}, {}, {}, true},
        {"role password of 31",
         "[Database]\r\nRolePassword=A123456789012345678901234567890\r\n",
         {},
         {},
         {},
         {},
         {},
         true},
        {"role password of 30", "[Database]\r\nRolePassword=A12345678901234567890123456789\r\n", u"Ora"_s, QString(),
         QString(), defOdbc, u"A12345678901234567890123456789"_s, false},
        {"empty role password", "[Database]\r\nRolePassword=\r\n", {}, {}, {}, {}, {}, true},
        {"unknown driver", "[Database]\r\nDriverID=MSSQL\r\n", {}, {}, {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ProgramFolder folder;
        // A null byte array means no Tavorim.ini is written, which is a different case from an
        // empty file.
        if (!c.ini.isNull())
            testenv::writeBytes(folder.file(u"Tavorim.ini"_s), c.ini);
        if (c.fails) {
            // Bad settings raise platform::Exception, not DatabaseError.
            EXPECT_THROW((void)db::loadDatabaseSettings(db::databaseSettingsPath()), platform::Exception);
            continue;
        }
        const db::DatabaseSettings s = db::loadDatabaseSettings(db::databaseSettingsPath());
        EXPECT_EQ(s.driverId, c.driver);
        EXPECT_EQ(s.server, c.server);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.odbcDriver, c.odbc);
        EXPECT_EQ(s.rolePassword, c.role);
        // loginParams carries the given database, user and password, and adds the role password
        // read from the file.
        const db::ConnectionParams p = s.loginParams(u"ERP"_s, u"USUARIO"_s, u"senha"_s);
        EXPECT_EQ(p.database(), u"ERP"_s);
        EXPECT_EQ(p.userName(), u"USUARIO"_s);
        EXPECT_EQ(p.password(), u"senha"_s);
        EXPECT_EQ(p.rolePassword(), c.role);
    }
}

} // namespace
