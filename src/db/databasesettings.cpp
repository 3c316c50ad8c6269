/*
 * Turns the [Database] section of the settings file into DatabaseSettings, checks its driver id
 * and role password, and builds a login's parameter list from those settings.
 */
#include "db/databasesettings.h"

#include "platform/exception.h"
#include "platform/inifile.h"
#include "platform/paths.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace db {

// Defaults the struct starts with; any key the file sets replaces them.
const QString DatabaseSettings::kDefaultRolePassword = u"KWL736942660O9ABO2556AI912135"_s;
const QString DatabaseSettings::kDefaultOdbcDriver = u"Oracle 21 ODBC driver"_s;

ConnectionParams DatabaseSettings::loginParams(const QString& database, const QString& user,
                                               const QString& password) const
{
    ConnectionParams params;
    params.setValue(QLatin1String(kDriverIdParam), driverId);
    params.setValue(QLatin1String(kDatabaseParam), database);
    params.setValue(QLatin1String(kUserNameParam), user);
    params.setValue(QLatin1String(kPasswordParam), password);
    // Only "PG" gets Server and Port; every other id gets the ODBC driver name instead, and
    // loading the file admits only "Ora" besides "PG".
    if (driverId.compare(QLatin1String(kPostgresDriverId), Qt::CaseInsensitive) == 0) {
        params.setValue(QLatin1String(kServerParam), server);
        params.setValue(QLatin1String(kPortParam), port);
    } else {
        params.setValue(QLatin1String(kOdbcDriverParam), odbcDriver);
    }
    params.setRolePassword(rolePassword);
    return params;
}

DatabaseSettings loadDatabaseSettings(const QString& fileName)
{
    DatabaseSettings settings;
    const platform::IniFile ini(fileName);
    // A missing file returns the defaults without the checks below: Oracle, the default ODBC
    // driver and the default role password.
    if (!ini.exists())
        return settings;
    const QString section = QString::fromLatin1(kDatabaseSettingsSection);
    // Each key absent from the section keeps the value already in the struct.
    settings.driverId = ini.readString(section, u"DriverID"_s, settings.driverId);
    settings.server = ini.readString(section, u"Server"_s, settings.server);
    settings.port = ini.readString(section, u"Port"_s, settings.port);
    settings.odbcDriver = ini.readString(section, u"ODBCDriver"_s, settings.odbcDriver);
    settings.rolePassword = ini.readString(section, u"RolePassword"_s, settings.rolePassword);

    // Compared without regard to case, so "pg" or "ORA" is accepted and kept as written.
    if (settings.driverId.compare(QLatin1String(kOracleDriverId), Qt::CaseInsensitive) != 0 &&
        settings.driverId.compare(QLatin1String(kPostgresDriverId), Qt::CaseInsensitive) != 0)
        throw platform::Exception(u"DriverID inválido em "_s + fileName + u": "_s + settings.driverId);
    // The role's password becomes part of a statement on Oracle, which cannot bind it.
    if (!isUnquotedOraclePassword(settings.rolePassword))
        throw platform::Exception(u"RolePassword inválida em "_s + fileName);
    return settings;
}

bool isUnquotedOraclePassword(const QString& text)
{
    // For example "abc$1" passes, while "1abc", "a-b" or a 31-character text fails.
    static const QRegularExpression oracleName(u"^[A-Za-z][A-Za-z0-9_$#]{0,29}$"_s);
    return oracleName.match(text).hasMatch();
}

QString databaseSettingsPath()
{
    return platform::programFolder() + QString::fromLatin1(kDatabaseSettingsFile);
}

} // namespace db
