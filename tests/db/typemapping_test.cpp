// Which types the queries of a connection read columns as: exact decimal text by default, doubles with "EnableBCD"
// off, and the ERP login's rules by precision and scale, which clones of its parameters do not carry.
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/query.h"
#include "db/typemapping.h"
#include "support/pgtest.h"

#include <QSqlField>

using namespace Qt::StringLiterals;

namespace {

using TypeMapping = pgtest::PostgresTest;

// One probe of checkColumns. It pairs a SQL expression with the metatype and text expected under
// the login rules and the metatype expected by default.
struct Column {
    const char* name;
    QString expression;
    QMetaType byPrecisionAndScale;
    QString text;
    QMetaType byDefault;
    // The text by default, when it differs.
    QString defaultText = {};
};

// The function-local static is built once on first use and shared by every test.
const std::vector<Column>& columns()
{
    // In the numeric(38,38) row, the default reading keeps all 38 fractional digits, "0.5"
    // followed by 37 zeros. Read as a double under the login rules, the text is just "0.5". The
    // null row expects qint16 under the rules but a double by default.
    static const std::vector<Column> all = {
        {"numeric(2,0)", u"CAST(-99 AS numeric(2,0))"_s, QMetaType::fromType<qint8>(), u"-99"_s,
         QMetaType::fromType<QString>()},
        {"numeric(4,0)", u"CAST(1234 AS numeric(4,0))"_s, QMetaType::fromType<qint16>(), u"1234"_s,
         QMetaType::fromType<QString>()},
        {"numeric(8,0)", u"CAST(12345678 AS numeric(8,0))"_s, QMetaType::fromType<qint32>(), u"12345678"_s,
         QMetaType::fromType<QString>()},
        {"numeric(9,0) keeps the default", u"CAST(123456789 AS numeric(9,0))"_s, QMetaType::fromType<QString>(),
         u"123456789"_s, QMetaType::fromType<QString>()},
        {"numeric(10,2)", u"CAST(1500.25 AS numeric(10,2))"_s, QMetaType::fromType<double>(), u"1500.25"_s,
         QMetaType::fromType<QString>()},
        {"numeric(38,38)", u"CAST(0.5 AS numeric(38,38))"_s, QMetaType::fromType<double>(), u"0.5"_s,
         QMetaType::fromType<QString>(), u"0."_s + QString(38 - 1, u'0').prepend(u'5')},
        {"numeric without precision keeps the default", u"CAST(1.5 AS numeric)"_s, QMetaType::fromType<QString>(),
         u"1.5"_s, QMetaType::fromType<QString>()},
        {"null numeric(4,0)", u"CAST(NULL AS numeric(4,0))"_s, QMetaType::fromType<qint16>(), QString(),
         QMetaType::fromType<double>()},
        {"double precision", u"CAST(2.5 AS double precision)"_s, QMetaType::fromType<double>(), u"2.5"_s,
         QMetaType::fromType<double>()},
        {"integer", u"CAST(7 AS integer)"_s, QMetaType::fromType<int>(), u"7"_s, QMetaType::fromType<int>()},
        {"timestamp", u"CAST('2024-03-07 14:05:09' AS timestamp)"_s, QMetaType::fromType<QDateTime>(),
         u"2024-03-07T14:05:09.000"_s, QMetaType::fromType<QDateTime>()},
    };
    return all;
}

// Reads every column of the table in one row.
void checkColumns(db::Connection& c, bool byPrecisionAndScale)
{
    for (const Column& column : columns()) {
        // The trace makes each failure name the column it came from.
        SCOPED_TRACE(column.name);
        db::Query q(c);
        // Each expression runs in its own single-row query, so one bad column does not hide the
        // others.
        q.setSql({u"SELECT "_s + column.expression + u" AS v"_s});
        q.open();
        const QVariant value = q.fieldValue(u"v"_s);
        const QMetaType expected = byPrecisionAndScale ? column.byPrecisionAndScale : column.byDefault;
        EXPECT_EQ(value.metaType(), expected) << value.metaType().name() << " instead of " << expected.name();
        // defaultText is used only when reading by default and it is set. Otherwise both modes
        // expect the same text.
        const QString text = !byPrecisionAndScale && !column.defaultText.isEmpty() ? column.defaultText : column.text;
        EXPECT_EQ(q.fieldText(u"v"_s).toStdString(), text.toStdString());
    }
}

// Switches the fixture's connection to the login rules before any query runs on it.
TEST_F(TypeMapping, LoginRulesReadDecimalsByPrecisionAndScale)
{
    connection->setTypeMapping(db::TypeMapping::ByPrecisionAndScale);
    checkColumns(*connection, true);
}

TEST_F(TypeMapping, ConnectionsMadeFromAClonedParameterListKeepTheDefault)
{
    connection->setTypeMapping(db::TypeMapping::ByPrecisionAndScale);
    // The clone is built from a copy of the parameter list and must connect before its queries.
    // The mapping set on the original does not travel with it.
    db::Connection clone(connection->cloneParams());
    clone.connect();
    EXPECT_EQ(clone.typeMapping(), db::TypeMapping::Default);
    checkColumns(clone, false);
}

TEST_F(TypeMapping, EnableBcdOffReadsEveryDecimalAsADouble)
{
    db::ConnectionParams params = pgtest::fixtureParams();
    // The change is made on a copy of the fixture's parameters, so the fixture's own connection
    // keeps exact decimals.
    params.setValue(QLatin1String(db::kEnableBcdParam), u"False"_s);
    db::Connection c(params);
    c.connect();
    db::Query q(c);
    q.setSql({u"SELECT CAST(1500.25 AS numeric(10,2)) a, CAST(123456789 AS numeric(9,0)) b, "
              u"CAST(1.5 AS numeric) c"_s});
    q.open();
    // Every column becomes a double here, even numeric(9,0) and unconstrained numeric, which the
    // login rules leave as text.
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s})
        EXPECT_EQ(q.fieldValue(name).metaType(), QMetaType::fromType<double>()) << name.toStdString();
    // These values still print exactly as doubles, so the text stays the same.
    EXPECT_EQ(q.fieldText(u"a"_s), u"1500.25"_s);
    EXPECT_EQ(q.fieldText(u"b"_s), u"123456789"_s);
}

// A decimal whose value does not fit the type its declared precision gives (a driver's metadata gone wrong) is an
// error, never a value cut to size.
TEST(TypeMappingRules, ValueBeyondTheIntegerTypeIsRefused)
{
    // The hand-built field has length 2 and precision 0, like numeric(2,0), which the table maps
    // to qint8. The value 300 lies outside -128..127.
    QSqlField field(u"v"_s, QMetaType::fromType<double>());
    field.setLength(2);
    field.setPrecision(0);
    field.setValue(u"300"_s);
    QSqlRecord row;
    row.append(field);
    try {
        // The mapping is applied straight to a record with no database involved. The expected
        // message names the field and the text value.
        db::applyTypeMapping(db::TypeMapping::ByPrecisionAndScale, row);
        FAIL() << "300 read as an 8-bit integer";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.message(), u"Valor fora da faixa do campo v: 300"_s);
    }
}

} // namespace
