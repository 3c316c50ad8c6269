#pragma once

#include "app/clock.h"
#include "db/connection.h"
#include "db/connectionparams.h"
#include "db/databasesettings.h"

#include <QString>

#include <memory>

namespace app {

// The data module: the login connection `DBXConnection`, whose parameters every other connection of the program is
// cloned from, carrying the after-connect set-up (role, NLS parameters, company) that each runs on every connect.
// Also a second connection, `SQLconectionThreads`, and two helpers that nothing in the program uses yet.
// Lives on the UI thread.
class TGlobal_Library {
public:
    explicit TGlobal_Library(db::DatabaseSettings settings, const Clock& clock = SystemClock::instance());
    ~TGlobal_Library();
    TGlobal_Library(const TGlobal_Library&) = delete;
    TGlobal_Library& operator=(const TGlobal_Library&) = delete;

    // The login: connects with the operator's values (the company becomes the "DEFAULT COMPANY" parameter), which
    // runs the after-connect set-up, then hands the company, as typed, to the ERP's company procedure. Throws
    // db::DatabaseError (or platform::Exception) with the database's message on any failure. The login connection
    // reads decimals by the ERP login's rules (db::TypeMapping::ByPrecisionAndScale); its clones do not.
    void Conectar(const QString& banco, const QString& empresa, const QString& usuario, const QString& senha);

    // True once the login has connected.
    [[nodiscard]] bool hasConnection() const { return m_connection != nullptr; }
    // The login connection; only after a successful login.
    [[nodiscard]] db::Connection& DBXConnection();
    // Its parameter list, the template of every list connection (with the after-connect set-up).
    [[nodiscard]] db::ConnectionParams connectionTemplate() const;

    // Selects the company on the login connection, as a number. Throws db::DatabaseError before the login or when
    // the ERP refuses it.
    void SetEmpresa(double codigo_empresa);

    // Appends a line to the daily log "LogPDV/<Nome>yyMMdd.txt" under the program folder ("Notificacoes_" when
    // `Nome` is empty; the folder is made when missing). A message with "INICIO" is written as it is, one with "FIM"
    // as it is and followed by an empty line, any other after the local time and " - ". Never throws: nothing is
    // written when the folder cannot be made or `Nome` is not a plain file name.
    void SaveLog(const QString& msg, const QString& Nome);

    // A second connection, never connected by the program. Connecting it takes the login connection's parameter
    // list (see SQLconectionThreadsBeforeConnect); it runs no after-connect set-up.
    [[nodiscard]] db::Connection& SQLconectionThreads() { return *m_threadsConnection; }
    // The after-connect set-up of the login connection, for a connection that wants it; attached to none.
    static void SQLconectionThreadsAfterConnect(db::Connection& connection);

private:
    // Makes sure the second connection starts without a session.
    void FormCreate();
    // The second connection's before-connect step: the login connection's parameter list, with decimals read as
    // doubles ("EnableBCD" "False"). Throws before the login.
    void SQLconectionThreadsBeforeConnect(db::Connection& connection);

    db::DatabaseSettings m_settings;
    const Clock& m_clock;
    std::unique_ptr<db::Connection> m_connection;
    std::unique_ptr<db::Connection> m_threadsConnection;
};

} // namespace app
