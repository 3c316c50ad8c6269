/*
 * Wraps one named Qt SQL session per Connection object and keeps it on the thread that built it:
 * every method that reaches the session goes through sessionName() or checkThread(), which throw
 * on any other thread. connect() runs the before-connect hook, open() and the after-connect hook,
 * and closes the session again when any of them throws. open() derives the dialect and Qt driver
 * from the current parameters, reuses or registers the session under its unique name and sets it
 * up for that driver. The m_lost and m_inTransaction flags track what Qt does not report: ping()
 * sets the first, the transaction methods the second.
 */
#include "db/connection.h"

#include "db/databaseerror.h"
#include "db/sqlerror.h"

#include <QAtomicInteger>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace db {

namespace {

// Numbers the Qt SQL connection names. The pre-increment makes the first one "tavorim-1", and the
// atomic keeps names unique when threads construct connections at the same time.
QAtomicInteger<quint64> connectionCounter;

// Any driver id other than "PG" in any case, the empty one included, counts as Oracle here;
// qtDriverFor() is the stricter check that open() uses to refuse unknown ids.
Dialect::Kind dialectFor(const ConnectionParams& params)
{
    return params.driverId().compare(QLatin1String(kPostgresDriverId), Qt::CaseInsensitive) == 0
               ? Dialect::Kind::PostgreSQL
               : Dialect::Kind::Oracle;
}

} // namespace

QString errorMessage(const QSqlError& error)
{
    // The server's text is preferred; the driver's text stands in only when the server gave none.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    // One log line per error: the server's extra lines (such as PostgreSQL's error code) follow on the same line.
    text.replace(u"\r\n"_s, u" "_s);
    // Runs after the CRLF pass, so "a\r\nb" has already become "a b" and only lone line feeds are
    // left to replace.
    text.replace(u'\n', u' ');
    return text;
}

Connection::Connection(ConnectionParams params)
    : m_params(std::move(params))
    , m_dialect(dialectFor(m_params))
    , m_name(u"tavorim-"_s + QString::number(++connectionCounter))
    , m_thread(QThread::currentThread())
{
}

Connection::~Connection()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    // A session may be used only from the thread that created it, so on any other thread the close
    // is skipped.
    if (QThread::currentThread() == m_thread) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    // Removing the last reference also closes a session left open by a connection destroyed on another thread.
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::qtDriverFor(const ConnectionParams& params)
{
    const QString id = params.driverId();
    if (id.compare(QLatin1String(kPostgresDriverId), Qt::CaseInsensitive) == 0)
        return u"QPSQL"_s;
    if (id.compare(QLatin1String(kOracleDriverId), Qt::CaseInsensitive) == 0)
        return QSqlDatabase::isDriverAvailable(u"QOCI"_s) ? u"QOCI"_s : u"QODBC"_s;
    // An empty name is how open() recognizes an unknown driver id and refuses it.
    return QString();
}

void Connection::checkThread() const
{
    // Compared with the thread recorded at construction; sessionName() calls this, so every access
    // to the session is guarded.
    if (QThread::currentThread() != m_thread)
        throw DatabaseError(u"Conexão de banco de dados usada fora da sua thread"_s);
}

QString Connection::sessionName() const
{
    checkThread();
    return m_name;
}

namespace {

QSqlDatabase sessionOf(const QString& name)
{
    return QSqlDatabase::database(name, false);
}

} // namespace

void Connection::open()
{
    // The parameters may have changed since construction (a before-connect step replaces them).
    m_dialect = Dialect(dialectFor(m_params));
    const QString driver = qtDriverFor(m_params);
    if (driver.isEmpty())
        throw DatabaseError(u"Driver de banco de dados desconhecido: "_s + m_params.driverId());
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DatabaseError(u"Driver de banco de dados não instalado: "_s + driver);

    // A session registered by an earlier open is reused under the same name; only the first open
    // registers one with the driver chosen now.
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(driver, m_name);
    // Closing first lets the settings below take effect on the open that follows, also when a lost
    // session is reopened.
    db.close();
    if (driver == u"QODBC"_s) {
        // The ODBC connection string takes the database as DBQ; braces and semicolons would add attributes.
        static const QRegularExpression unsafe(u"[;{}]"_s);
        const QString odbcDriver = m_params.value(QLatin1String(kOdbcDriverParam));
        if (m_params.database().contains(unsafe) || odbcDriver.contains(unsafe))
            throw DatabaseError(u"Nome de banco de dados inválido para ODBC: "_s + m_params.database());
        // For example, ODBC driver "X" and database "ORCL" give "DRIVER={X};DBQ=ORCL;".
        db.setDatabaseName(u"DRIVER={"_s + odbcDriver + u"};DBQ="_s + m_params.database() + u";"_s);
    } else {
        db.setDatabaseName(m_params.database());
    }
    if (driver == u"QPSQL"_s) {
        db.setHostName(m_params.value(QLatin1String(kServerParam)));
        bool ok = false;
        // An empty or non-numeric Port leaves ok false and the driver's default port in place.
        const int port = m_params.value(QLatin1String(kPortParam)).toInt(&ok);
        if (ok)
            db.setPort(port);
        // connect_timeout is libpq's limit, in seconds, on waiting for the server during the
        // connect.
        db.setConnectOptions(u"connect_timeout=10"_s);
    }
    db.setUserName(m_params.userName());
    db.setPassword(m_params.password());
    if (!db.open())
        throw DatabaseError(errorMessage(db.lastError()));
    // A fresh session is neither lost nor inside a transaction, whatever the previous one was.
    m_lost = false;
    m_inTransaction = false;

    if (!m_dialect.isOracle()) {
        // sysdate is the client's wall clock on the ERP's server; the same zone makes it so here.
        static const QRegularExpression zoneName(u"^[A-Za-z0-9_/+-]+$"_s);
        const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        // Only ids made of the characters above are sent, so none can end the quoted literal;
        // "Europe/Lisbon" passes, while an id with a quote or space is skipped and the server's
        // zone stays.
        if (zoneName.match(zone).hasMatch())
            execDirect(u"SET TIME ZONE '"_s + zone + u"'"_s);
    }
}

void Connection::connect()
{
    checkThread();
    // Returns at once when open and not known to be lost, so the hooks run only on a connect that
    // actually opens a session.
    if (connected())
        return;
    try {
        // Runs before open() so it can replace m_params; open() derives the dialect again from
        // whatever it leaves.
        if (m_beforeConnect)
            m_beforeConnect(*this);
        open();
        if (m_params.afterConnect())
            m_params.afterConnect()(*this);
    } catch (...) {
        // Closes whatever open() may have opened and clears both flags before the exception goes
        // on to the caller.
        disconnect();
        throw;
    }
}

void Connection::disconnect()
{
    checkThread();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::database(m_name, false).close();
    m_inTransaction = false;
    m_lost = false;
}

bool Connection::connected() const
{
    checkThread();
    // m_lost is tested first: after a failed ping this is false even though Qt still reports the
    // session as open.
    return !m_lost && QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

bool Connection::ping()
{
    if (!connected())
        return false;
    QSqlQuery query(sessionOf(sessionName()));
    if (query.exec(m_dialect.pingStatement()) && query.next())
        return true;
    // Marking the session lost makes connected() false, so the next connect() reopens it; any
    // transaction ended with the session.
    m_lost = true;
    m_inTransaction = false;
    return false;
}

void Connection::execDirect(const QString& statement)
{
    // A refusal by the statement hook throws before the server sees the text, the same way a
    // server error would.
    if (const QString refused = screenStatement(statement); !refused.isEmpty())
        throw DatabaseError(refused);
    QSqlQuery query(sessionOf(sessionName()));
    if (!query.exec(statement))
        throw DatabaseError(errorMessage(query.lastError()));
}

void Connection::startTransaction()
{
    // Nesting is refused here rather than left to the driver.
    if (m_inTransaction)
        throw DatabaseError(u"Transação já iniciada"_s);
    QSqlDatabase db = sessionOf(sessionName());
    if (!db.transaction())
        throw DatabaseError(errorMessage(db.lastError()));
    m_inTransaction = true;
}

void Connection::commit()
{
    QSqlDatabase db = sessionOf(sessionName());
    // Cleared before the hook and the driver run, so a refused or failed commit still leaves no
    // transaction counted as open.
    m_inTransaction = false;
    if (const QString refused = screenStatement(u"COMMIT"_s); !refused.isEmpty())
        throw DatabaseError(refused);
    if (!db.commit())
        throw DatabaseError(errorMessage(db.lastError()));
}

void Connection::rollback()
{
    QSqlDatabase db = sessionOf(sessionName());
    // As in commit(), the flag clears even when the rollback is refused or fails.
    m_inTransaction = false;
    if (const QString refused = screenStatement(u"ROLLBACK"_s); !refused.isEmpty())
        throw DatabaseError(refused);
    if (!db.rollback())
        throw DatabaseError(errorMessage(db.lastError()));
}

namespace {

QString checkedSavepointName(const QString& name)
{
    // A letter and then up to 29 more, 30 in all: "sp_1" passes, while "1sp" or "a;b" throws, so
    // the concatenated statement holds exactly one identifier.
    static const QRegularExpression identifier(u"^[A-Za-z][A-Za-z0-9_]{0,29}$"_s);
    if (!identifier.match(name).hasMatch())
        throw DatabaseError(u"Nome de savepoint inválido: "_s + name);
    return name;
}

} // namespace

void Connection::savepoint(const QString& name)
{
    execDirect(u"SAVEPOINT "_s + checkedSavepointName(name));
}

void Connection::rollbackToSavepoint(const QString& name)
{
    execDirect(u"ROLLBACK TO SAVEPOINT "_s + checkedSavepointName(name));
}

void Connection::releaseSavepoint(const QString& name)
{
    const QString checked = checkedSavepointName(name);
    // The name is checked on Oracle too, so a bad name fails the same way in both dialects.
    if (!m_dialect.isOracle())
        execDirect(u"RELEASE SAVEPOINT "_s + checked);
}

void Connection::statementFailed(const QString& message)
{
    // The hook gets the prefixed line; the exception below carries the bare message.
    if (m_errorHook)
        m_errorHook(u"Erro no Oracle: "_s + message);
    // A refused statement and a dropped session look alike to Qt; the probe tells them apart.
    ping();
    throw DatabaseError(message);
}

} // namespace db
