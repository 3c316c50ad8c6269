#include "db/query.h"

#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/sqlerror.h"
#include "db/typemapping.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace db {

namespace {

const QString kStatementSavepoint = u"tavorim_statement"_s;

} // namespace

Query::Query(Connection& connection)
    : m_connection(connection)
{
}

void Query::setSql(const QStringList& lines)
{
    close();
    m_sql = lines.join(u'\n');
    m_binds.clear();
}

void Query::bind(const QString& name, const QVariant& value)
{
    const QString placeholder = name.startsWith(u':') ? name : u":"_s + name;
    for (auto& pair : m_binds) {
        if (pair.first == placeholder) {
            pair.second = value;
            return;
        }
    }
    m_binds.append({placeholder, value});
}

void Query::bindText(const QString& name, const QString& value)
{
    bind(name, Dialect::textValue(value));
}

void Query::bindInteger(const QString& name, qint64 value)
{
    bind(name, QVariant::fromValue(value));
}

void Query::bindFloat(const QString& name, double value)
{
    bind(name, QVariant(value));
}

void Query::bindDateTime(const QString& name, const QDateTime& value)
{
    bind(name, m_connection.dialect().dateTimeValue(value));
}

void Query::bindClob(const QString& name, const QString& value)
{
    // Qt's Oracle and ODBC drivers send a long string as a LOB; the text stays Unicode.
    bind(name, Dialect::textValue(value));
}

void Query::execute()
{
    run(false);
}

void Query::open()
{
    run(true);
}

void Query::close()
{
    m_rows.clear();
    m_current = 0;
}

void Query::run(bool keepRows)
{
    close();
    if (!m_connection.connected())
        m_connection.statementFailed(u"Conexão com o banco de dados não está aberta"_s);

    const bool guarded = !m_connection.dialect().isOracle() && m_connection.inTransaction();
    if (guarded) {
        // The savepoint is the first thing the server sees of this statement: its failure (a dropped session, say)
        // is the statement's failure.
        try {
            m_connection.savepoint(kStatementSavepoint);
        } catch (const DatabaseError& e) {
            m_connection.statementFailed(e.message());
        }
    }

    QSqlQuery query(QSqlDatabase::database(m_connection.sessionName(), false));
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(m_connection.params().bcdEnabled() ? QSql::HighPrecision
                                                                         : QSql::LowPrecisionDouble);
    const QString refused = m_connection.screenStatement(m_sql);
    bool ok = refused.isEmpty() && query.prepare(m_sql);
    if (ok) {
        for (const auto& [placeholder, value] : std::as_const(m_binds))
            query.bindValue(placeholder, value);
        ok = query.exec();
    }
    if (ok && keepRows) {
        while (query.next())
            m_rows.append(query.record());
        // Oracle computes rows while they are fetched: a row that fails ends the reading with an error, which must
        // not pass for the end of the result.
        ok = !query.lastError().isValid();
    }
    if (ok) {
        query.finish();
        if (guarded)
            m_connection.releaseSavepoint(kStatementSavepoint);
        try {
            for (QSqlRecord& row : m_rows)
                applyTypeMapping(m_connection.typeMapping(), row);
        } catch (...) {
            m_rows.clear();
            throw;
        }
        return;
    }

    QString failure = refused.isEmpty() ? errorMessage(query.lastError()) : refused;
    if (failure.isEmpty())
        failure = u"Falha ao executar o comando"_s;
    m_rows.clear();
    if (guarded) {
        // Back to the savepoint while the statement still exists, so the driver can free it afterwards.
        try {
            m_connection.rollbackToSavepoint(kStatementSavepoint);
            m_connection.releaseSavepoint(kStatementSavepoint);
        } catch (const DatabaseError&) {
            // The session itself is gone; statementFailed finds that out and reports the statement's failure.
        }
    }
    m_connection.statementFailed(failure);
}

bool Query::next()
{
    if (m_current < m_rows.size())
        ++m_current;
    return !eof();
}

QVariant Query::fieldValue(const QString& column) const
{
    if (eof())
        throw DatabaseError(u"Nenhum registro atual para o campo "_s + column);
    const QSqlRecord& record = m_rows.at(m_current);
    const int index = record.indexOf(column);
    if (index < 0)
        throw DatabaseError(u"Campo não encontrado: "_s + column);
    return record.value(index);
}

QString Query::fieldText(const QString& column) const
{
    const QVariant value = fieldValue(column);
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        // High precision gives decimal text already; a driver that still hands a double gets no exponent form.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::SChar:
        // QVariant gives an 8-bit integer's text as the character of that code.
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

qint64 Query::fieldInteger(const QString& column) const
{
    const QString text = fieldText(column);
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw DatabaseError(u"'"_s + text + u"' não é um valor inteiro válido"_s);
    return value;
}

bool Query::fieldIsNull(const QString& column) const
{
    return fieldValue(column).isNull();
}

} // namespace db
