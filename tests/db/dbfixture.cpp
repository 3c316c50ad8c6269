// The database layer's tests connect with a set-up of their own, the fixture's ERP role, so they show the
// after-connect hook at work without the application's set-up.
#include "db/query.h"
#include "support/pgtest.h"

namespace {

const bool installed = [] {
    pgtest::fixtureAfterConnect() = [](db::Connection& connection) {
        db::Query query(connection);
        query.setSql({QStringLiteral("SELECT plinsa.set_role(:senha)")});
        query.bindText(QStringLiteral("senha"), connection.params().rolePassword());
        query.execute();
    };
    return true;
}();

} // namespace
