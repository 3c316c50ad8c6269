#pragma once

#include "db/connectionparams.h"

#include <QString>

namespace db {

// Name of the settings file beside the program and its section.
inline constexpr char kDatabaseSettingsFile[] = "Tavorim.ini";
inline constexpr char kDatabaseSettingsSection[] = "Database";

// The database settings of an installation, read from "Tavorim.ini" in the program folder, section [Database]:
//   DriverID      "Ora" (the ERP's Oracle database, the default) or "PG" (PostgreSQL: tests and the demo)
//   Server, Port  PostgreSQL only: where the server listens
//   ODBCDriver    Oracle through ODBC only: the installed Oracle ODBC driver's name
//   RolePassword  the password of the ERP role PLINSA_USER
// A missing file or key keeps the default.
struct DatabaseSettings {
    static const QString kDefaultRolePassword;
    static const QString kDefaultOdbcDriver;

    QString driverId = QString::fromLatin1(kOracleDriverId);
    QString server;
    QString port;
    QString odbcDriver = kDefaultOdbcDriver;
    QString rolePassword = kDefaultRolePassword;

    // The login's parameter list: driver, DATABASE, USER_NAME, PASSWORD and the server or ODBC driver it needs.
    // "DEFAULT COMPANY" is added by the login itself.
    [[nodiscard]] ConnectionParams loginParams(const QString& database, const QString& user,
                                               const QString& password) const;
};

// Reads the settings file; throws platform::Exception when a value is unusable (the role password must be letters,
// digits, '_', '$' or '#', as Oracle names one).
[[nodiscard]] DatabaseSettings loadDatabaseSettings(const QString& fileName);

// Whether the text can be an Oracle password written without quotes: a letter, then letters, digits, "_", "$" or
// "#", at most 30 in all.
[[nodiscard]] bool isUnquotedOraclePassword(const QString& text);
// The settings file of the program folder.
[[nodiscard]] QString databaseSettingsPath();

} // namespace db
