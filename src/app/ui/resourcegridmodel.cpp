/*
 * Loads the resource statement's rows into memory as strings and serves them to the resource grid.
 * columns() fixes both the column order and the fields read, so the Column enum, fieldNames and
 * headerData must stay in step with it. refresh builds the whole new row set before resetting the
 * model, so a failed query leaves the old rows on screen. close empties the rows and marks the
 * model closed.
 */
#include "app/ui/resourcegridmodel.h"

#include "app/erpstatements.h"
#include "db/connection.h"
#include "db/query.h"

using namespace Qt::StringLiterals;

namespace ui {

namespace {

struct ColumnInfo {
    QString caption;
    QString field;
};

const QList<ColumnInfo>& columns()
{
    static const QList<ColumnInfo> list = {
        {u"Empresa"_s, u"CODIGO_EMPRESA"_s},
        {u"CNPJ"_s, u"STORED_PROCEDURE"_s},
        {u"Recurso"_s, u"NOME_RECURSO"_s},
        {u"Próxima Consulta"_s, u"PROXIMA_CONSULTA"_s},
        {u"Status Processo"_s, u"ULTIMA_MENSAGEM"_s},
        {u"ID Integração"_s, u"ID_INTEGRACAO_RECURSO"_s},
        {u"Ultima Consulta"_s, u"PONTEIRO_INTEGRACAO"_s},
    };
    return list;
}

} // namespace

QStringList ResourceGridModel::fieldNames()
{
    QStringList names;
    for (const ColumnInfo& column : columns())
        names.append(column.field);
    return names;
}

void ResourceGridModel::refresh(db::Connection& connection)
{
    // Only a connection that is not yet connected is connected here. A failure in connect or open
    // throws before the reset, so m_rows and m_open are left unchanged.
    if (!connection.connected())
        connection.connect();
    db::Query query(connection);
    query.setSql(app::sql::resourceQuery(connection.dialect()));
    query.open();
    QList<QStringList> rows;
    for (; !query.eof(); query.next()) {
        QStringList row;
        for (const ColumnInfo& column : columns())
            row.append(query.fieldText(column.field));
        rows.append(row);
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_open = true;
    endResetModel();
}

void ResourceGridModel::close()
{
    beginResetModel();
    m_rows.clear();
    m_open = false;
    endResetModel();
}

int ResourceGridModel::rowOfId(const QString& idIntegracao) const
{
    // Searches the integration id column row by row and returns the first match. The result is -1
    // when no row matches or the model is empty.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).at(IdIntegracao) == idIntegracao)
            return i;
    return -1;
}

int ResourceGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResourceGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResourceGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return {};
    // The status column also offers its text as a tooltip; every other role and column gives
    // nothing.
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == StatusProcesso))
        return m_rows.at(index.row()).at(index.column());
    return {};
}

QVariant ResourceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display captions are supplied, so vertical headers get no caption from the
    // model.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return columns().at(section).caption;
}

} // namespace ui
