#pragma once

#include "platform/exception.h"

namespace db {

// A statement, transaction or connect that the database refused. The message is the database's own text; it never
// carries the statement, whose text may hold a secret.
class DatabaseError : public platform::Exception {
public:
    using platform::Exception::Exception;
    [[nodiscard]] QString className() const override { return QStringLiteral("DatabaseError"); }
};

} // namespace db
