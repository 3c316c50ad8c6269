#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace ui {

// The running-workers table `tThreadsAtivas`: one row per worker (id, start time, current step). The window opens it
// at the start of a run; closing it empties it, and while it is closed the workers' changes are dropped.
class ThreadsAtivasModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    [[nodiscard]] bool isOpen() const { return m_open; }
    void open();
    // Discards every row.
    void close();

    void addRow(qint64 id, const QString& inicio, const QString& processo);
    void setStep(qint64 id, const QString& processo);
    void removeRow(qint64 id);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        qint64 id;
        QString inicio;
        QString processo;
    };
    [[nodiscard]] int indexOf(qint64 id) const;

    bool m_open = false;
    QList<Row> m_rows;
};

} // namespace ui
