/*
 * Runs the statements that prepare a newly opened ERP connection, each through a db::Query built
 * for the connection's dialect, in the order role, NLS parameters, company. The company comes from
 * the connection's "DEFAULT COMPANY" parameter, parsed as a number for selectCompany and passed as
 * its raw text by ConectaEmpresa.
 */
#include "app/connectionsetup.h"

#include "app/erpstatements.h"
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/databasesettings.h"
#include "db/query.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace app {

void DBXConnectionAfterConnect(db::Connection& connection)
{
    const db::Dialect& d = connection.dialect();
    const QString password = connection.params().rolePassword();
    // On Oracle the password is part of the statement text, so only an Oracle name's characters are accepted.
    if (!db::isUnquotedOraclePassword(password))
        throw db::DatabaseError(u"Senha do papel PLINSA_USER inválida na configuração"_s);

    db::Query query(connection);
    query.setSql(sql::setRole(d, password));
    // Other dialects receive the password as a bound parameter instead of inside the text.
    if (!d.isOracle())
        query.bindText(u"senha"_s, password);
    query.execute();

    query.setSql(sql::setNlsParameters(d));
    query.execute();

    // Parsed with the default QLocale, so its decimal and group separators decide what counts as a
    // number.
    bool isNumber = false;
    const double company =
        QLocale().toDouble(connection.params().value(QLatin1String(db::kDefaultCompanyParam)), &isNumber);
    selectCompany(connection, isNumber ? company : 0.0);
}

void selectCompany(db::Connection& connection, double company)
{
    db::Query query(connection);
    query.setSql(sql::setEmpresa(connection.dialect()));
    // Bound as a floating-point value, so the company reaches the statement as a number, not as
    // text.
    query.bindFloat(u"empresa"_s, company);
    query.execute();
}

void ConectaEmpresa(db::Connection& connection)
{
    db::Query query(connection);
    query.setSql(sql::loginSetEmpresa(connection.dialect()));
    query.bindText(u"EMPRESA"_s, connection.params().value(QLatin1String(db::kDefaultCompanyParam)));
    query.execute();
}

} // namespace app
