// The window's connection list as developer mode fills it: clones of the login connection with database, user and
// password replaced.
#include "app/listconnection.h"
#include "db/connection.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds the login parameters the list clones; the afterConnect hook bumps the counter behind the
// given pointer, so a clone that was connected, by building or clearing, would show up as a
// nonzero count.
db::ConnectionParams loginParams(int* afterConnectCalls)
{
    db::ConnectionParams params;
    params.setValue(QLatin1String(db::kDriverIdParam), QLatin1String(db::kPostgresDriverId));
    params.setValue(QLatin1String(db::kServerParam), u"127.0.0.1"_s);
    params.setValue(QLatin1String(db::kDatabaseParam), u"ERP"_s);
    params.setValue(QLatin1String(db::kUserNameParam), u"LOGIN"_s);
    params.setValue(QLatin1String(db::kPasswordParam), u"login-secret"_s);
    params.setValue(QLatin1String(db::kDefaultCompanyParam), u"12"_s);
    params.setRolePassword(u"role"_s);
    params.setAfterConnect([afterConnectCalls](db::Connection&) { ++*afterConnectCalls; });
    return params;
}

TEST(OwnedConnectionList, ListConnectionsAreClonesOfTheLoginWithTheirOwnDatabaseUserAndPassword)
{
    int afterConnectCalls = 0;
    std::vector<std::unique_ptr<db::Connection>> list;
    // The list fills and owns entries of the vector it is handed, so the test reads the clones
    // straight from that vector; the lambda is its only source of login parameters.
    app::OwnedConnectionList connections(list, [&] { return loginParams(&afterConnectCalls); });

    // A long database text with host and port is kept as written; everything not passed here, such
    // as server, default company, role password and the afterConnect hook, is taken from the
    // login.
    connections.addConnection(u"//outra:1521/BASE_LONGA_DE_MAIS_DE_TRINTA_CARACTERES"_s, u"dev"_s, u"p"_s);
    ASSERT_EQ(connections.connectionCount(), 1);
    const db::ConnectionParams& made = list.front()->params();
    EXPECT_EQ(made.database(), u"//outra:1521/BASE_LONGA_DE_MAIS_DE_TRINTA_CARACTERES"_s);
    EXPECT_EQ(made.userName(), u"dev"_s);
    EXPECT_EQ(made.password(), u"p"_s);
    EXPECT_EQ(made.value(QLatin1String(db::kDefaultCompanyParam)), u"12"_s);
    EXPECT_EQ(made.value(QLatin1String(db::kServerParam)), u"127.0.0.1"_s);
    EXPECT_EQ(made.rolePassword(), u"role"_s);
    ASSERT_TRUE(made.afterConnect());
    EXPECT_FALSE(list.front()->connected());

    // Going back to the default leaves one connection, not two, and it carries the login's own
    // database, user and password instead of the developer's.
    connections.useDefaultConnection();
    ASSERT_EQ(connections.connectionCount(), 1);
    EXPECT_EQ(list.front()->params().database(), u"ERP"_s);
    EXPECT_EQ(list.front()->params().userName(), u"LOGIN"_s);
    EXPECT_EQ(list.front()->params().password(), u"login-secret"_s);

    connections.clearConnections();
    EXPECT_EQ(connections.connectionCount(), 0);
    // Still zero after building, switching and clearing: no entry of the list was ever connected.
    EXPECT_EQ(afterConnectCalls, 0);
}

} // namespace
