#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {

class Connection;

// A statement with named parameters (":name") on one connection: executed without a result, or opened and read by
// column name. The connection must outlive the query.
//
// Binding policy: empty text is NULL; integers are 64-bit; a date-time is stored as the wall clock it shows; long
// text (a CLOB on Oracle) is Unicode text; numbers are read back as decimal text (as doubles when the connection's
// "EnableBCD" parameter is "False"; the connection's TypeMapping may read them otherwise). On PostgreSQL every
// statement inside a transaction runs within its own savepoint, so a refused statement leaves the transaction as Oracle
// does: everything before it intact and committable.
class Query {
public:
    explicit Query(Connection& connection);

    [[nodiscard]] Connection& connection() const { return m_connection; }

    // Lines joined by line breaks, as a statement list is. Clears the parameters and any result.
    void setSql(const QStringList& lines);
    [[nodiscard]] QString sql() const { return m_sql; }

    void bindText(const QString& name, const QString& value);
    void bindInteger(const QString& name, qint64 value);
    void bindFloat(const QString& name, double value);
    void bindDateTime(const QString& name, const QDateTime& value);
    void bindClob(const QString& name, const QString& value);

    // Throws DatabaseError after the connection's error hook has logged the failure.
    void execute();
    // Runs the statement and keeps its rows; the first row is current.
    void open();
    void close();

    [[nodiscard]] bool isEmpty() const { return m_rows.isEmpty(); }
    [[nodiscard]] bool eof() const { return m_current >= m_rows.size(); }
    [[nodiscard]] qsizetype rowCount() const { return m_rows.size(); }
    bool next();
    // The current row's column as text: decimal text for numbers, empty for NULL. Names match without regard to
    // case; an unknown column raises DatabaseError.
    [[nodiscard]] QString fieldText(const QString& column) const;
    // The column as a whole number: 0 for NULL; text that is not one raises DatabaseError.
    [[nodiscard]] qint64 fieldInteger(const QString& column) const;
    [[nodiscard]] bool fieldIsNull(const QString& column) const;
    [[nodiscard]] QVariant fieldValue(const QString& column) const;
    // The current row with its column names (empty when there is none).
    [[nodiscard]] QSqlRecord record() const { return eof() ? QSqlRecord() : m_rows.at(m_current); }

private:
    void run(bool keepRows);
    void bind(const QString& name, const QVariant& value);

    Connection& m_connection;
    QString m_sql;
    QList<QPair<QString, QVariant>> m_binds;
    QList<QSqlRecord> m_rows;
    qsizetype m_current = 0;
};

} // namespace db
