#include "db/dialect.h"

using namespace Qt::StringLiterals;

namespace db {

QString Dialect::nextvalFromDual(const QString& sequence) const
{
    if (isOracle())
        return u"SELECT "_s + sequence + u".nextval ID FROM DUAL "_s;
    return u"SELECT nextval('"_s + sequence + u"') ID"_s;
}

QString Dialect::sysdate(const QString& oracleSpelling) const
{
    // The time the statement runs, cut to whole seconds as an Oracle date is. LOCALTIMESTAMP would give the start
    // of the transaction, the same for every row of a long cycle, and rounds up half seconds.
    return isOracle() ? oracleSpelling : u"CAST(date_trunc('second', statement_timestamp()) AS timestamp)"_s;
}

QString Dialect::plusOneHour(const QString& dateExpr) const
{
    if (isOracle())
        return dateExpr + u"+1/24"_s;
    return dateExpr + u" + interval '1 hour'"_s;
}

QString Dialect::plusMinutes(const QString& dateExpr, const QString& minutesExpr) const
{
    if (isOracle())
        return dateExpr + u"+("_s + minutesExpr + u"/24/60)"_s;
    return dateExpr + u"+("_s + minutesExpr + u" * interval '1 minute')"_s;
}

QString Dialect::dateParam(const QString& placeholder) const
{
    return isOracle() ? placeholder : u"CAST("_s + placeholder + u" AS timestamp)"_s;
}

QString Dialect::numberParam(const QString& placeholder) const
{
    return isOracle() ? placeholder : u"CAST("_s + placeholder + u" AS numeric)"_s;
}

QString Dialect::toDate(const QString& textExpr, const QString& formatLiteral) const
{
    if (isOracle())
        return u"to_date("_s + textExpr + u", "_s + formatLiteral + u")"_s;
    // PostgreSQL's to_date drops the time of day.
    return u"CAST(to_timestamp("_s + textExpr + u", "_s + formatLiteral + u") AS timestamp)"_s;
}

QString Dialect::nvl() const
{
    return isOracle() ? u"nvl"_s : u"coalesce"_s;
}

QString Dialect::lpadZeros(const QString& expr, int width) const
{
    if (isOracle())
        return u"lpad("_s + expr + u","_s + QString::number(width) + u",0)"_s;
    return u"lpad(CAST("_s + expr + u" AS text),"_s + QString::number(width) + u",'0')"_s;
}

QString Dialect::firstRowOnly(const QString& orderBy) const
{
    if (isOracle())
        return u" where rownum = 1"_s;
    return orderBy + u" limit 1"_s;
}

QString Dialect::derivedTableAlias() const
{
    return isOracle() ? QString() : u" derived"_s;
}

QString Dialect::user() const
{
    return isOracle() ? u"user"_s : u"session_user"_s;
}

QString Dialect::pick(const QString& oracle, const QString& postgres) const
{
    return isOracle() ? oracle : postgres;
}

QString Dialect::pingStatement() const
{
    return isOracle() ? u"SELECT 1 FROM DUAL"_s : u"SELECT 1"_s;
}

QVariant Dialect::textValue(const QString& text)
{
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    return QVariant(text);
}

QVariant Dialect::dateTimeValue(const QDateTime& when) const
{
    if (!when.isValid())
        return QVariant(QMetaType::fromType<QDateTime>());
    if (isOracle()) {
        // The Oracle drivers bind the date and time fields as they read; a local time is the wall clock.
        return QVariant(QDateTime(when.date(), when.time()));
    }
    // As text without a zone, so the server stores exactly this wall clock whatever its session's time zone.
    return QVariant(when.toString(u"yyyy-MM-dd HH:mm:ss"_s));
}

} // namespace db
