#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace app {

// One entry of the connection file as developer mode keeps it: a row of tCNPJConexoes.
struct CnpjConexao {
    int empresa = 0;
    QString base;
    QString usuario;
    // Kept in memory only, never written to the file; nothing when no password is known for base and usuario.
    std::optional<QString> senha;
    bool selected = true;
    // 1-based position of the entry's connection in the connection list; not stored in the file.
    int connindex = 0;
};

// The in-memory table tCNPJConexoes: the developer connection list that the side panel shows and the polling pass
// walks. Lives on the UI thread. Closing it drops its rows, as closing the original memory table did.
class CnpjConexoesTable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] bool isOpen() const { return m_open; }
    // Opens the table empty (closing it first when open).
    void open();
    void close();

    [[nodiscard]] const QList<CnpjConexao>& rows() const { return m_rows; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    // The current row's position, or -1 when the table has no row.
    [[nodiscard]] int currentRow() const { return m_current; }
    void setCurrentRow(int row);
    [[nodiscard]] const CnpjConexao* current() const;

    // Appends a row and makes it current.
    void append(CnpjConexao row);
    // Replace and remove do nothing for a position outside the table.
    void replace(int row, CnpjConexao value);
    void remove(int row);

signals:
    // The rows were replaced, added, changed or removed.
    void rowsChanged();
    void currentRowChanged(int row);

private:
    void reset(bool open);
    void moveCurrent(int row);

    QList<CnpjConexao> m_rows;
    int m_current = -1;
    bool m_open = false;
};

} // namespace app
