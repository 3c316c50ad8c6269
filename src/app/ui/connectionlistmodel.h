#pragma once

#include <QAbstractTableModel>

namespace app {
class CnpjConexoesTable;
}

namespace ui {

// The developer connection list as its grid shows it: the selection and the database, without captions. The
// table's user and password are never exposed, so no view, tooltip or copy action can reach them.
class ConnectionListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Selected, Base, ColumnCount };

    explicit ConnectionListModel(app::CnpjConexoesTable& table, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    app::CnpjConexoesTable& m_table;
};

} // namespace ui
