#pragma once

#include "db/connectionparams.h"

#include <QString>

namespace app {

// FDConnectionCreate's parameters: the whole parameter list of the login connection (driver, "DEFAULT COMPANY",
// the after-connect set-up and the rest) with database, user name and password replaced.
[[nodiscard]] db::ConnectionParams listConnectionParams(const db::ConnectionParams& login, const QString& database,
                                                        const QString& userName, const QString& password);

} // namespace app
