/*
 * Keeps the running-workers rows in memory and reports every change through QAbstractTableModel's
 * begin/end calls and dataChanged, so attached views stay in step. Rows are accepted only while
 * the model is open; setStep and removeRow find their row by id, and close empties the table.
 */
#include "app/ui/threadsativasmodel.h"

using namespace Qt::StringLiterals;

namespace ui {

namespace {
// The table's text fields hold 50 characters.
constexpr qsizetype kFieldLength = 50;
} // namespace

void ThreadsAtivasModel::open()
{
    m_open = true;
}

void ThreadsAtivasModel::close()
{
    // The reset brackets the clearing so views drop every row at once rather than one removal at a
    // time.
    beginResetModel();
    m_rows.clear();
    m_open = false;
    endResetModel();
}

void ThreadsAtivasModel::addRow(qint64 id, const QString& inicio, const QString& processo)
{
    // While closed, the row is dropped, so workers reporting after close leave no trace.
    if (!m_open)
        return;
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append({id, inicio.left(kFieldLength), processo.left(kFieldLength)});
    endInsertRows();
}

void ThreadsAtivasModel::setStep(qint64 id, const QString& processo)
{
    // addRow does not check ids for uniqueness; indexOf returns the first match, so with duplicate
    // ids only the earliest row is updated or removed.
    const int row = indexOf(id);
    if (row < 0)
        return;
    m_rows[row].processo = processo.left(kFieldLength);
    // Only the processo column changes, so only that cell is announced.
    emit dataChanged(index(row, 2), index(row, 2));
}

void ThreadsAtivasModel::removeRow(qint64 id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

int ThreadsAtivasModel::indexOf(qint64 id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return i;
    return -1;
}

int ThreadsAtivasModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ThreadsAtivasModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant ThreadsAtivasModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return row.id;
    case 1:
        return row.inicio;
    case 2:
        return row.processo;
    default:
        return {};
    }
}

QVariant ThreadsAtivasModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList names = {u"id"_s, u"inicio"_s, u"processo"_s};
    // value() gives an empty string for a section outside 0 to 2.
    return names.value(section);
}

} // namespace ui
