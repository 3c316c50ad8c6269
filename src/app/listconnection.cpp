#include "app/listconnection.h"

namespace app {

db::ConnectionParams listConnectionParams(const db::ConnectionParams& login, const QString& database,
                                          const QString& userName, const QString& password)
{
    db::ConnectionParams params = login;
    params.setValue(QLatin1String(db::kDatabaseParam), database);
    params.setValue(QLatin1String(db::kUserNameParam), userName);
    params.setValue(QLatin1String(db::kPasswordParam), password);
    return params;
}

} // namespace app
