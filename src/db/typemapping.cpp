/*
 * Rewrites a fetched row's values in place when the mapping is ByPrecisionAndScale.
 * applyTypeMapping asks targetType, field by field, whether the column is a decimal delivered as
 * text with a usable precision and scale. mapped then converts that text to a double or to a
 * signed integer of the width integerTypeFor chose. NULLs stay null but take the target type. Text
 * that does not parse or does not fit raises DatabaseError and leaves the remaining fields
 * unmapped.
 */
#include "db/typemapping.h"

#include "db/databaseerror.h"

#include <QSqlField>

#include <limits>

using namespace Qt::StringLiterals;

namespace db {

namespace {

constexpr int kMaxDecimalDigits = 38;

// The integer type of a decimal without scale, by its precision; none above 8 digits.
QMetaType integerTypeFor(int precision)
{
    // Precision 3, for example, gives qint16; precision 9 or more gives an invalid type, so
    // targetType leaves the column as text.
    if (precision <= 2)
        return QMetaType::fromType<qint8>();
    if (precision <= 4)
        return QMetaType::fromType<qint16>();
    if (precision <= 8)
        return QMetaType::fromType<qint32>();
    return {};
}

template <typename Int> QVariant integerValue(const QSqlField& field, const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Parsing into qint64 before the range test makes "300" for a qint8 column (at most 127) raise
    // instead of wrapping in the cast.
    if (!ok || value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max())
        throw DatabaseError(u"Valor fora da faixa do campo "_s + field.name() + u": "_s + text);
    return QVariant::fromValue(static_cast<Int>(value));
}

QVariant mapped(const QSqlField& field, const QMetaType target)
{
    if (field.isNull())
        return QVariant(target);
    const QString text = field.value().toString();
    if (target == QMetaType::fromType<double>()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok)
            throw DatabaseError(u"Valor inválido no campo "_s + field.name() + u": "_s + text);
        return value;
    }
    if (target == QMetaType::fromType<qint8>())
        return integerValue<qint8>(field, text);
    if (target == QMetaType::fromType<qint16>())
        return integerValue<qint16>(field, text);
    // Only qint32 is left here, because targetType yields nothing but double or one of
    // integerTypeFor's three types.
    return integerValue<qint32>(field, text);
}

// The type the rules read a column as; none when they leave it alone.
QMetaType targetType(const QSqlField& field)
{
    // A value that already arrives as a double is not text and is left alone.
    const bool decimalText = field.metaType() == QMetaType::fromType<double>() &&
                             (field.isNull() || field.value().typeId() == QMetaType::QString);
    const int precision = field.length();
    const int scale = field.precision();
    // QSqlField's length is the decimal's precision; a negative length means the driver gave none.
    if (!decimalText || precision < 0 || precision > kMaxDecimalDigits)
        return {};
    if (scale >= 1 && scale <= kMaxDecimalDigits)
        return QMetaType::fromType<double>();
    if (scale == 0)
        return integerTypeFor(precision);
    // A negative scale, or one above 38, keeps the default reading.
    return {};
}

} // namespace

void applyTypeMapping(TypeMapping mapping, QSqlRecord& row)
{
    if (mapping == TypeMapping::Default)
        return;
    for (int i = 0; i < row.count(); ++i) {
        const QSqlField field = row.field(i);
        if (const QMetaType target = targetType(field); target.isValid())
            row.setValue(i, mapped(field, target));
    }
}

} // namespace db
