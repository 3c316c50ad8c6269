#pragma once

// The private PostgreSQL server of tests/support/pg-fixture, for the tests that need a real database. A test class
// derived from PostgresTest skips with a reason when the fixture's variables are absent (ctest run by hand), and
// fails when the fixture was started but left no server (scripts/test).

#include "db/connection.h"
#include "db/connectionparams.h"
#include "db/databasesettings.h"
#include "db/query.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace pgtest {

inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// The after-connect set-up of the fixture's connections: none for the database layer's own tests; the application's
// tests install the program's (tests/app/appfixture.cpp).
inline db::AfterConnectHook& fixtureAfterConnect()
{
    static db::AfterConnectHook hook;
    return hook;
}

// The fixture's server as the program's settings file would name it.
inline db::DatabaseSettings fixtureSettings()
{
    db::DatabaseSettings settings;
    settings.driverId = QString::fromLatin1(db::kPostgresDriverId);
    settings.server = env("TAVORIM_PG_HOST");
    settings.port = env("TAVORIM_PG_PORT");
    return settings;
}

// The fixture's login with the ERP role's default password and the after-connect set-up above.
inline db::ConnectionParams fixtureParams(const QString& company = QStringLiteral("1"))
{
    db::ConnectionParams params =
        fixtureSettings().loginParams(env("TAVORIM_PG_DATABASE"), env("TAVORIM_PG_USER"), env("TAVORIM_PG_PASSWORD"));
    params.setValue(QLatin1String(db::kDefaultCompanyParam), company);
    params.setAfterConnect(fixtureAfterConnect());
    return params;
}

inline bool fixtureAvailable()
{
    return !env("TAVORIM_PG_HOST").isEmpty() && !env("TAVORIM_PG_PORT").isEmpty() &&
           !env("TAVORIM_PG_DATABASE").isEmpty() && !env("TAVORIM_PG_USER").isEmpty();
}

// Rows of a statement without parameters, each as its columns' text joined by '|'.
inline QStringList rows(db::Connection& connection, const QString& statement)
{
    db::Query query(connection);
    query.setSql({statement});
    query.open();
    QStringList result;
    for (; !query.eof(); query.next()) {
        QStringList columns;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            columns.append(query.fieldText(record.fieldName(i)));
        result.append(columns.join(u'|'));
    }
    return result;
}

inline QString scalar(db::Connection& connection, const QString& statement)
{
    const QStringList result = rows(connection, statement);
    return result.isEmpty() ? QString() : result.first();
}

// The server session of a connection as the fixture records it. Unlike the backend pid, which the server hands out
// again once a session has ended, it names one session only.
inline QString sessionOf(db::Connection& connection)
{
    return scalar(connection, QStringLiteral("SELECT plinsa.sessao()"));
}

// The set-up calls the fixture recorded for one server session, oldest first: "procedure|company" ('-' for none).
inline QStringList setUpCallsOf(db::Connection& observer, const QString& session)
{
    db::Query query(observer);
    query.setSql({QStringLiteral("SELECT procedure, coalesce(empresa, '-') AS empresa FROM plinsa.chamada "
                                 "WHERE sessao = :sessao ORDER BY id")});
    query.bindText(QStringLiteral("sessao"), session);
    query.open();
    QStringList result;
    for (; !query.eof(); query.next())
        result.append(query.fieldText(QStringLiteral("procedure")) + u'|' + query.fieldText(QStringLiteral("empresa")));
    return result;
}

class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fixtureAvailable()) {
            if (!env("TAVORIM_PG_REQUIRED").isEmpty())
                FAIL() << "the PostgreSQL fixture was started but its server is not available";
            GTEST_SKIP()
                << "no PostgreSQL server: run the tests through scripts/test, or start tests/support/pg-fixture "
                   "and export the variables it prints";
        }
        connection = std::make_unique<db::Connection>(fixtureParams());
        connection->connect();
    }

    void TearDown() override { connection.reset(); }

    std::unique_ptr<db::Connection> connection;
};

} // namespace pgtest
