#include "app/U_Global_Library.h"

#include "app/connectionsetup.h"
#include "db/databaseerror.h"

using namespace Qt::StringLiterals;

namespace app {

TGlobal_Library::TGlobal_Library(db::DatabaseSettings settings)
    : m_settings(std::move(settings))
{
}

TGlobal_Library::~TGlobal_Library() = default;

void TGlobal_Library::Conectar(const QString& banco, const QString& empresa, const QString& usuario,
                               const QString& senha)
{
    if (m_connection)
        m_connection->disconnect();
    db::ConnectionParams params = m_settings.loginParams(banco, usuario, senha);
    params.setValue(QLatin1String(db::kDefaultCompanyParam), empresa);
    params.setAfterConnect(DBXConnectionAfterConnect);

    auto connection = std::make_unique<db::Connection>(std::move(params));
    connection->connect();
    ConectaEmpresa(*connection);
    m_connection = std::move(connection);
}

db::Connection& TGlobal_Library::DBXConnection()
{
    if (!m_connection)
        throw db::DatabaseError(u"Nenhuma conexão de login"_s);
    return *m_connection;
}

db::ConnectionParams TGlobal_Library::connectionTemplate() const
{
    if (!m_connection)
        throw db::DatabaseError(u"Nenhuma conexão de login"_s);
    return m_connection->cloneParams();
}

} // namespace app
