#pragma once

#include "db/connectionparams.h"
#include "db/dialect.h"
#include "db/typemapping.h"

#include <QString>
#include <QThread>

#include <functional>

namespace db {

// One database session over Qt SQL, used on the thread that created it only (Qt SQL's rule). Each worker makes
// its own from a clone of the scanned connection's parameters, so workers never share a session or a transaction.
//
// Statement failures are reported twice: once as the line "Erro no Oracle: " + message through the error hook, and
// once as a DatabaseError thrown to the caller, so no failure passes unnoticed.
class Connection {
public:
    // Receives the whole log line.
    using ErrorHook = std::function<void(const QString& line)>;

    explicit Connection(ConnectionParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] const ConnectionParams& params() const { return m_params; }
    [[nodiscard]] ConnectionParams& params() { return m_params; }
    // A copy of the parameters (with the after-connect set-up) for a connection of another thread.
    [[nodiscard]] ConnectionParams cloneParams() const { return m_params; }
    [[nodiscard]] const Dialect& dialect() const { return m_dialect; }
    // The DATABASE parameter, as log lines name the connection.
    [[nodiscard]] QString databaseName() const { return m_params.database(); }

    // Runs before each connect that opens a session, and may change the parameters it opens with. Belongs to this
    // connection, not to its parameters, so replacing them keeps it. A throw fails the connect.
    using BeforeConnectHook = std::function<void(Connection&)>;
    void setBeforeConnect(BeforeConnectHook hook) { m_beforeConnect = std::move(hook); }

    // The types this connection's queries read columns as (TypeMapping::Default unless set); not cloned.
    [[nodiscard]] TypeMapping typeMapping() const { return m_typeMapping; }
    void setTypeMapping(TypeMapping mapping) { m_typeMapping = mapping; }

    // Runs the before-connect step, opens the session (again, when it was lost) and runs the after-connect set-up;
    // does nothing when connected. On failure the session is closed and a DatabaseError raised.
    void connect();
    void disconnect();
    // Open and not known to be lost. Qt keeps reporting a dropped session as open; ping() finds out.
    [[nodiscard]] bool connected() const;
    // Asks the server for a trivial answer; false (and the session counted as lost) when none comes.
    bool ping();

    void startTransaction();
    void commit();
    void rollback();
    [[nodiscard]] bool inTransaction() const { return m_inTransaction; }

    // Named savepoints inside the transaction (RELEASE is a no-op on Oracle, which has none).
    void savepoint(const QString& name);
    void rollbackToSavepoint(const QString& name);
    void releaseSavepoint(const QString& name);

    void setErrorHook(ErrorHook hook) { m_errorHook = std::move(hook); }
    [[nodiscard]] const ErrorHook& errorHook() const { return m_errorHook; }

    // Sees the text of every statement before the server does, "COMMIT" and "ROLLBACK" included (tests and benchmarks
    // count statements or refuse one).
    // A non-empty answer refuses the statement with that message, as if the server had.
    using StatementHook = std::function<QString(const QString& statement)>;
    void setStatementHook(StatementHook hook) { m_statementHook = std::move(hook); }
    // The hook's answer for a statement ("" without a hook).
    [[nodiscard]] QString screenStatement(const QString& statement) const
    {
        return m_statementHook ? m_statementHook(statement) : QString();
    }

    // The Qt driver the parameters lead to: QPSQL for "PG"; for "Ora" QOCI where this Qt build has it, else QODBC.
    [[nodiscard]] static QString qtDriverFor(const ConnectionParams& params);

    // Runs a statement without parameters or result (session commands, savepoints); throws DatabaseError.
    void execDirect(const QString& statement);

private:
    friend class Query;
    // The Qt SQL connection name of the session, after the thread check.
    [[nodiscard]] QString sessionName() const;
    // Logs a refused statement through the hook, checks whether the session is still there, raises.
    [[noreturn]] void statementFailed(const QString& message);
    void open();
    void checkThread() const;

    ConnectionParams m_params;
    Dialect m_dialect;
    QString m_name;
    QThread* m_thread;
    bool m_lost = false;
    bool m_inTransaction = false;
    TypeMapping m_typeMapping = TypeMapping::Default;
    ErrorHook m_errorHook;
    StatementHook m_statementHook;
    BeforeConnectHook m_beforeConnect;
};

} // namespace db
