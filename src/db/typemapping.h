#pragma once

#include <QSqlRecord>

namespace db {

// Which types a connection's datasets read columns as. A connection's own choice: clones of its parameters do not
// carry it.
enum class TypeMapping {
    // Query's reading policy, unchanged: decimals as exact decimal text.
    Default,
    // The ERP login's rules, for decimals that come with their precision and scale: a scale of 1 to 38 (precision 0
    // to 38) reads as a double; a scale of 0 reads as a signed 8-bit integer for precision 0 to 2, 16-bit for 3 to
    // 4 and 32-bit for 5 to 8. Other decimals keep the default. Date-times already read as timestamps (QDateTime).
    ByPrecisionAndScale,
};

// Applies the rules to a fetched row whose decimals are decimal text (Qt's high-precision policy). QSqlField
// carries a decimal's precision as its length and its scale as its precision; binary floating-point columns come
// as doubles already and are left alone. A value that does not fit its integer type raises DatabaseError.
void applyTypeMapping(TypeMapping mapping, QSqlRecord& row);

} // namespace db
