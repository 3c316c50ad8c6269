/*
 * Presents the developer connection table to a view as a two-column model, reading each row from
 * the table on every call instead of keeping a copy. The table's rowsChanged signal drives a full
 * model reset, so attached views drop whatever rows they had cached each time the table's rows
 * change.
 */
#include "app/ui/connectionlistmodel.h"

#include "app/cnpjconexoes.h"

namespace ui {

ConnectionListModel::ConnectionListModel(app::CnpjConexoesTable& table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
    connect(&m_table, &app::CnpjConexoesTable::rowsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int ConnectionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_table.rowCount();
}

int ConnectionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConnectionListModel::data(const QModelIndex& index, int role) const
{
    // An index past the table's current rows yields nothing rather than reaching rows().at() out
    // of range.
    if (!index.isValid() || index.row() >= m_table.rowCount())
        return {};
    const app::CnpjConexao& row = m_table.rows().at(index.row());
    if (index.column() == Selected && role == Qt::CheckStateRole)
        return row.selected ? Qt::Checked : Qt::Unchecked;
    if (index.column() == Base && role == Qt::DisplayRole)
        return row.base;
    return {};
}

QVariant ConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The columns have no captions; the rows show their indicator.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

} // namespace ui
