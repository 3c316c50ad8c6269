// The application's tests connect to the fixture with the program's after-connect set-up.
#include "app/connectionsetup.h"
#include "support/pgtest.h"

namespace {

const bool installed = [] {
    pgtest::fixtureAfterConnect() = app::DBXConnectionAfterConnect;
    return true;
}();

} // namespace
