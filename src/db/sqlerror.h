#pragma once

// Inside the database layer only: Qt SQL stays behind db::Connection and db::Query.

#include <QSqlError>
#include <QString>

namespace db {

// The text of a Qt SQL error as the database gave it.
[[nodiscard]] QString errorMessage(const QSqlError& error);

} // namespace db
