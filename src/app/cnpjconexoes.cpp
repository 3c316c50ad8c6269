/*
 * Keeps the connection rows in a list with a current-row index that is -1 whenever there is no
 * row. rowsChanged fires on every change of content, while currentRowChanged fires only when the
 * index really moves, except in reset, which always sends both. open and close both empty the
 * list; append makes the new row current, and remove moves the current row to the one that slid
 * into its place.
 */
#include "app/cnpjconexoes.h"

namespace app {

void CnpjConexoesTable::open()
{
    reset(true);
}

void CnpjConexoesTable::close()
{
    reset(false);
}

void CnpjConexoesTable::reset(bool open)
{
    m_rows.clear();
    m_open = open;
    m_current = -1;
    emit rowsChanged();
    emit currentRowChanged(m_current);
}

void CnpjConexoesTable::setCurrentRow(int row)
{
    if (row >= 0 && row < rowCount())
        moveCurrent(row);
}

const CnpjConexao* CnpjConexoesTable::current() const
{
    return m_current >= 0 ? &m_rows[m_current] : nullptr;
}

void CnpjConexoesTable::append(CnpjConexao row)
{
    m_rows.append(std::move(row));
    emit rowsChanged();
    moveCurrent(rowCount() - 1);
}

void CnpjConexoesTable::replace(int row, CnpjConexao value)
{
    if (row < 0 || row >= rowCount())
        return;
    m_rows[row] = std::move(value);
    emit rowsChanged();
}

void CnpjConexoesTable::remove(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // With three rows, removing row 2 leaves two and makes row 1 current; removing the only row
    // gives min(0, -1) = -1, the empty table's index.
    m_rows.removeAt(row);
    emit rowsChanged();
    // Like a dataset after a delete: the next row becomes current, or the last one.
    moveCurrent(std::min(row, rowCount() - 1));
}

void CnpjConexoesTable::moveCurrent(int row)
{
    if (m_current == row)
        return;
    m_current = row;
    emit currentRowChanged(m_current);
}

} // namespace app
