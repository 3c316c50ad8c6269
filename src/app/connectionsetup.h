#pragma once

namespace db {
class Connection;
}

namespace app {

// The set-up every connection of the program runs right after it connects, on the thread that connects: enables
// the ERP role with its password (a setting; never logged), sets the ERP's NLS parameters and selects the company
// of the connection's "DEFAULT COMPANY" parameter, as a number (0 when missing or not a number). Install it with
// ConnectionParams::setAfterConnect so clones carry it. Failures propagate to whoever connected.
void DBXConnectionAfterConnect(db::Connection& connection);

// Selects the company on the connection, as a number.
void selectCompany(db::Connection& connection, double company);

// The login's company call: the "DEFAULT COMPANY" value, as typed, handed to the ERP's company procedure.
void ConectaEmpresa(db::Connection& connection);

} // namespace app
