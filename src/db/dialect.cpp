#include "db/dialect.h"

#include <algorithm>
#include <iterator>
#include <utility>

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

namespace {

// A pattern of the texts Oracle's to_date reads with the format: each field its digits, each separator itself, and
// the text may end after any field. PostgreSQL's to_timestamp would ignore what is left over instead.
QString oracleDatePattern(const QString& formatLiteral)
{
    static const std::pair<QString, int> fields[] = {{u"yyyy"_s, 4}, {u"hh24"_s, 2}, {u"dd"_s, 2},
                                                     {u"mm"_s, 2},   {u"mi"_s, 2},   {u"ss"_s, 2}};
    const QString format = formatLiteral.mid(1, formatLiteral.size() - 2).toLower();
    QString pattern;
    int open = 0;
    for (qsizetype at = 0; at < format.size();) {
        const auto field = std::find_if(std::begin(fields), std::end(fields),
                                        [&](const auto& f) { return format.mid(at, f.first.size()) == f.first; });
        if (field != std::end(fields)) {
            pattern += u"[0-9]{1,"_s + QString::number(field->second) + u'}';
            at += field->first.size();
            continue;
        }
        if (at > 0) {
            pattern += u"(?:"_s;
            ++open;
        }
        const QChar separator = format.at(at++);
        pattern += separator.isLetterOrNumber() ? QString(separator) : u"\\"_s + separator;
    }
    return u"'^"_s + pattern + u")?"_s.repeated(open) + u"$'"_s;
}

} // namespace

QString Dialect::toDate(const QString& textExpr, const QString& formatLiteral) const
{
    if (isOracle())
        return u"to_date("_s + textExpr + u", "_s + formatLiteral + u")"_s;
    // PostgreSQL's to_date drops the time of day. Text that does not fit fails in the cast of the last branch.
    return u"CASE WHEN "_s + textExpr + u" = '' THEN NULL WHEN "_s + textExpr + u" ~ "_s +
           oracleDatePattern(formatLiteral) + u" THEN CAST(to_timestamp("_s + textExpr + u", "_s + formatLiteral +
           u") AS timestamp) ELSE CAST(('to_date: ' || "_s + textExpr + u") AS timestamp) END"_s;
}

QString Dialect::nvl(const QString& expr, const QString& fallbackExpr) const
{
    if (isOracle())
        return u"nvl("_s + expr + u", "_s + fallbackExpr + u")"_s;
    return u"coalesce(nullif("_s + expr + u", ''), "_s + fallbackExpr + u")"_s;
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
        // The Oracle drivers bind the date and time fields as they read. Kept in UTC, not in the machine's zone,
        // which would refuse a wall clock it skips at a daylight-saving change.
        return QVariant(QDateTime(when.date(), when.time(), Qt::UTC));
    }
    // As text without a zone, so the server stores exactly this wall clock whatever its session's time zone.
    return QVariant(when.toString(u"yyyy-MM-dd HH:mm:ss"_s));
}

} // namespace db
