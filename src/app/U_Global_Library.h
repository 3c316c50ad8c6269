#pragma once

#include "db/connection.h"
#include "db/connectionparams.h"
#include "db/databasesettings.h"

#include <QString>

#include <memory>

namespace app {

// The data module: the login connection `DBXConnection`, whose parameters every other connection of the program is
// cloned from, carrying the after-connect set-up (role, NLS parameters, company) that each runs on every connect.
// Lives on the UI thread.
class TGlobal_Library {
public:
    explicit TGlobal_Library(db::DatabaseSettings settings);
    ~TGlobal_Library();
    TGlobal_Library(const TGlobal_Library&) = delete;
    TGlobal_Library& operator=(const TGlobal_Library&) = delete;

    // The login: connects with the operator's values (the company becomes the "DEFAULT COMPANY" parameter), which
    // runs the after-connect set-up, then hands the company, as typed, to the ERP's company procedure. Throws
    // db::DatabaseError (or platform::Exception) with the database's message on any failure.
    void Conectar(const QString& banco, const QString& empresa, const QString& usuario, const QString& senha);

    // True once the login has connected.
    [[nodiscard]] bool hasConnection() const { return m_connection != nullptr; }
    // The login connection; only after a successful login.
    [[nodiscard]] db::Connection& DBXConnection();
    // Its parameter list, the template of every list connection (with the after-connect set-up).
    [[nodiscard]] db::ConnectionParams connectionTemplate() const;

private:
    db::DatabaseSettings m_settings;
    std::unique_ptr<db::Connection> m_connection;
};

} // namespace app
