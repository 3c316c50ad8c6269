#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace db {

class Connection;

// The parameter names the connection list and the login use.
inline constexpr char kDriverIdParam[] = "DriverID";
inline constexpr char kDatabaseParam[] = "DATABASE";
inline constexpr char kUserNameParam[] = "USER_NAME";
inline constexpr char kPasswordParam[] = "PASSWORD";
inline constexpr char kDefaultCompanyParam[] = "DEFAULT COMPANY";
// PostgreSQL only: where the server listens.
inline constexpr char kServerParam[] = "Server";
inline constexpr char kPortParam[] = "Port";
// Oracle through ODBC only: the name of the installed Oracle ODBC driver.
inline constexpr char kOdbcDriverParam[] = "ODBCDriver";
// "False" reads every decimal as a double instead of exact decimal text.
inline constexpr char kEnableBcdParam[] = "EnableBCD";

// Driver ids: the ERP's Oracle database in production, PostgreSQL for the tests and the demo.
inline constexpr char kOracleDriverId[] = "Ora";
inline constexpr char kPostgresDriverId[] = "PG";

// Run on every connect, on the thread that connects, before the connection is handed to its user. A throw fails the
// connect.
using AfterConnectHook = std::function<void(Connection&)>;

// The parameter list of a connection: names match without regard to case and keep their order, so a clone is an
// exact copy. Also carries the ERP role's password and the after-connect set-up, which every clone shares.
class ConnectionParams {
public:
    [[nodiscard]] QString value(const QString& name) const;
    [[nodiscard]] bool contains(const QString& name) const;
    void setValue(const QString& name, const QString& value);
    void remove(const QString& name);
    [[nodiscard]] QStringList names() const;

    [[nodiscard]] QString driverId() const { return value(QLatin1String(kDriverIdParam)); }
    [[nodiscard]] QString database() const { return value(QLatin1String(kDatabaseParam)); }
    [[nodiscard]] QString userName() const { return value(QLatin1String(kUserNameParam)); }
    [[nodiscard]] QString password() const { return value(QLatin1String(kPasswordParam)); }
    // Decimals read as exact decimal text unless "EnableBCD" is "False".
    [[nodiscard]] bool bcdEnabled() const;

    [[nodiscard]] const QString& rolePassword() const { return m_rolePassword; }
    void setRolePassword(const QString& password) { m_rolePassword = password; }

    [[nodiscard]] const AfterConnectHook& afterConnect() const { return m_afterConnect; }
    void setAfterConnect(AfterConnectHook hook) { m_afterConnect = std::move(hook); }

private:
    [[nodiscard]] qsizetype indexOf(const QString& name) const;

    QList<QPair<QString, QString>> m_values;
    QString m_rolePassword;
    AfterConnectHook m_afterConnect;
};

} // namespace db
