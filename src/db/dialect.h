#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace db {

// The SQL forms of the two databases the program speaks. Statements are written once, in the ERP's Oracle text;
// the few constructs Oracle alone has go through these helpers, whose Oracle rendering is the text itself.
class Dialect {
public:
    enum class Kind { Oracle, PostgreSQL };

    explicit Dialect(Kind kind)
        : m_kind(kind)
    {
    }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isOracle() const { return m_kind == Kind::Oracle; }

    // "SELECT <sequence>.nextval ID FROM DUAL ": the next value of a sequence in a column named ID.
    [[nodiscard]] QString nextvalFromDual(const QString& sequence) const;
    // The database's current date and time, to the second; Oracle's spelling is kept as the statement writes it.
    [[nodiscard]] QString sysdate(const QString& oracleSpelling = QStringLiteral("sysdate")) const;
    // "<date>+1/24".
    [[nodiscard]] QString plusOneHour(const QString& dateExpr) const;
    // "<date>+(<minutes>/24/60)".
    [[nodiscard]] QString plusMinutes(const QString& dateExpr, const QString& minutesExpr) const;
    // A bound date-time used inside an expression (PostgreSQL cannot infer its type there).
    [[nodiscard]] QString dateParam(const QString& placeholder) const;
    // A bound number handed to a procedure.
    [[nodiscard]] QString numberParam(const QString& placeholder) const;
    // "to_date(<text>, <format>)", keeping the time of day. As on Oracle, empty text gives NULL and text left over
    // after the format fails the statement; the format may hold dd, mm, yyyy, hh24, mi, ss and separators.
    [[nodiscard]] QString toDate(const QString& textExpr, const QString& formatLiteral) const;
    // "nvl(<a>, <b>)": b when a is NULL, and, as Oracle stores empty text as NULL, when a is empty text.
    [[nodiscard]] QString nvl(const QString& expr, const QString& fallbackExpr) const;
    // "lpad(<expr>,<width>,0)".
    [[nodiscard]] QString lpadZeros(const QString& expr, int width) const;
    // " where rownum = 1" after a derived table that is already ordered; PostgreSQL repeats the ordering given.
    [[nodiscard]] QString firstRowOnly(const QString& orderBy) const;
    // The alias a derived table needs on PostgreSQL; nothing on Oracle.
    [[nodiscard]] QString derivedTableAlias() const;
    // "user": the user that logged on (PostgreSQL's "user" would name the enabled role instead).
    [[nodiscard]] QString user() const;
    // A construct whose two forms share nothing (PL/SQL blocks, SET ROLE).
    [[nodiscard]] QString pick(const QString& oracle, const QString& postgres) const;

    // A statement that touches the server and nothing else.
    [[nodiscard]] QString pingStatement() const;

    // Binding policy, the same on both databases: empty text is NULL, as Oracle stores it; a date-time is the wall
    // clock it shows, stored without any shift for time zones.
    [[nodiscard]] static QVariant textValue(const QString& text);
    [[nodiscard]] QVariant dateTimeValue(const QDateTime& when) const;

private:
    Kind m_kind;
};

} // namespace db
