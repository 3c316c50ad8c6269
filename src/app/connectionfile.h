#pragma once

#include "app/cnpjconexoes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The developer connection list's file, beside the executable.
inline constexpr char kConnectionFileName[] = "CNPJSConexoes.json";

// What a read of the connection file found.
struct ConnectionFileContent {
    // The valid entries in file order, connindex numbered from 1; "senha" only where a (legacy) entry had one.
    QList<CnpjConexao> entries;
    // Set when reading stopped on an entry or a document it could not take: the message for the
    // "ERRO ao carregar conexões do JSON: " line. The entries before it stay.
    std::optional<QString> failure;
};

using ConnectionFileLog = std::function<void(const QString& line)>;

// Reads the file: one JSON array of objects. A byte-order mark selects the encoding, otherwise UTF-8, or
// Windows-1252 when the bytes are not UTF-8 (files written by the Windows program). Logs the warnings for a
// missing, blank or unparsable file and for each incomplete entry; other members and non-object elements are
// ignored. Valid JSON that is not a list (an object, a number, a string, a Boolean or null) is a failure. Never logs
// a value.
[[nodiscard]] ConnectionFileContent readConnectionFile(const QString& path, const ConnectionFileLog& log);

// The file's text for the rows: a compact array, members in the order "empresa", "base", "usuario", "selected",
// followed by a line break. Values keep their full length; no password is ever written.
[[nodiscard]] QByteArray connectionFileText(const QList<CnpjConexao>& rows);

// Replaces the file with the text at once (a failed write leaves the old file whole), readable by its owner only.
// Raises platform::Exception when it cannot be written.
void writeConnectionFile(const QString& path, const QByteArray& text);

} // namespace app
