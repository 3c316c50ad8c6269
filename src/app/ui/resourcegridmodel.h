#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace ui {

// The resource grid's data (`qryBuscaCNPJ`): the resource statement's rows, holding only the columns the grid has.
// The statement also yields the certificate's path and password; they are never copied into the model, so no view,
// tooltip or copy action can reach them.
class ResourceGridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The model's columns, in order; the last two are hidden in the grid.
    enum Column { Empresa, Cnpj, Recurso, ProximaConsulta, StatusProcesso, IdIntegracao, UltimaConsulta, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // Runs the resource statement on the connection (connecting it first when needed) and replaces the rows.
    // Throws the database's error; the rows are then kept as they were.
    void refresh(db::Connection& connection);
    [[nodiscard]] bool isOpen() const { return m_open; }
    void close();

    // The field names the model reads, in column order.
    [[nodiscard]] static QStringList fieldNames();
    [[nodiscard]] int rowOfId(const QString& idIntegracao) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool m_open = false;
    QList<QStringList> m_rows;
};

} // namespace ui
