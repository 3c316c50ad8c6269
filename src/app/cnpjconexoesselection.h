#pragma once

#include "app/cnpjconexoes.h"
#include "app/pollingpass.h"

namespace app {

// The developer connection table as the polling pass reads it: which rows are selected and where their
// connections are in the list.
class CnpjConexoesSelection final : public ConnectionSelection {
public:
    explicit CnpjConexoesSelection(const CnpjConexoesTable& table)
        : m_table(table)
    {
    }

    [[nodiscard]] bool isActive() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] bool selected(int row) const override;
    [[nodiscard]] int connIndex(int row) const override;

private:
    const CnpjConexoesTable& m_table;
};

} // namespace app
