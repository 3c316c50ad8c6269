/*
 * Reads the table for the polling pass, checking each row against the table's size, so a row
 * outside it reads as unselected with connection 0.
 */
#include "app/cnpjconexoesselection.h"

namespace app {

bool CnpjConexoesSelection::isActive() const
{
    return m_table.isOpen();
}

int CnpjConexoesSelection::rowCount() const
{
    return m_table.rowCount();
}

bool CnpjConexoesSelection::selected(int row) const
{
    return row >= 0 && row < m_table.rowCount() && m_table.rows().at(row).selected;
}

int CnpjConexoesSelection::connIndex(int row) const
{
    // 0 names no connection, and the pass skips it.
    return row >= 0 && row < m_table.rowCount() ? m_table.rows().at(row).connindex : 0;
}

} // namespace app
