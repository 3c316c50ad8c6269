#pragma once

#include "app/developerconnections.h"
#include "db/connectionparams.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace db {
class Connection;
}

namespace app {

// FDConnectionCreate's parameters: the whole parameter list of the login connection (driver, "DEFAULT COMPANY",
// the after-connect set-up and the rest) with database, user name and password replaced.
[[nodiscard]] db::ConnectionParams listConnectionParams(const db::ConnectionParams& login, const QString& database,
                                                        const QString& userName, const QString& password);

// The window's owning connection list as developer mode fills it. Connections are made, not connected: the pass or
// the housekeeping connects them. Workers hold copies of parameters only, so freeing a connection costs them nothing.
class OwnedConnectionList : public ConnectionListTarget {
public:
    using LoginParams = std::function<db::ConnectionParams()>;

    OwnedConnectionList(std::vector<std::unique_ptr<db::Connection>>& connections, LoginParams loginParams);

    void clearConnections() override;
    void addConnection(const QString& database, const QString& user, const QString& password) override;
    void useDefaultConnection() override;
    [[nodiscard]] int connectionCount() const override;

private:
    std::vector<std::unique_ptr<db::Connection>>& m_connections;
    LoginParams m_loginParams;
};

} // namespace app
