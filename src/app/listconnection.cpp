/*
 * Builds the connection list that developer mode fills. Each new entry starts from the login
 * connection's full parameter list and swaps in its own database, user name and password. The
 * vector is held by reference and owned by the caller. The login parameters are fetched fresh
 * through the callback on every add.
 */
#include "app/listconnection.h"

#include "db/connection.h"

namespace app {

db::ConnectionParams listConnectionParams(const db::ConnectionParams& login, const QString& database,
                                          const QString& userName, const QString& password)
{
    // Starting from a copy of the login list keeps every other parameter, so a new connection
    // matches the login one apart from the three replaced values.
    db::ConnectionParams params = login;
    params.setValue(QLatin1String(db::kDatabaseParam), database);
    params.setValue(QLatin1String(db::kUserNameParam), userName);
    params.setValue(QLatin1String(db::kPasswordParam), password);
    return params;
}

OwnedConnectionList::OwnedConnectionList(std::vector<std::unique_ptr<db::Connection>>& connections,
                                         LoginParams loginParams)
    : m_connections(connections)
    , m_loginParams(std::move(loginParams))
{
}

void OwnedConnectionList::clearConnections()
{
    m_connections.clear();
}

void OwnedConnectionList::addConnection(const QString& database, const QString& user, const QString& password)
{
    m_connections.push_back(
        std::make_unique<db::Connection>(listConnectionParams(m_loginParams(), database, user, password)));
}

void OwnedConnectionList::useDefaultConnection()
{
    // The login parameters are read once, before the list is cleared, and then rebuilt as the only
    // entry with the login's own database, user and password.
    const db::ConnectionParams login = m_loginParams();
    clearConnections();
    addConnection(login.database(), login.userName(), login.password());
}

int OwnedConnectionList::connectionCount() const
{
    return static_cast<int>(m_connections.size());
}

} // namespace app
