#pragma once

#include "app/cnpjconexoes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace platform {
class SecretStore;
}

namespace app {

// The main window's connection list (FConexoes) as developer mode fills it.
class ConnectionListTarget {
public:
    virtual ~ConnectionListTarget() = default;

    // Empties the list, freeing its connections.
    virtual void clearConnections() = 0;
    // FDConnectionCreate: appends one connection cloned from the login's, with these three parameters replaced.
    virtual void addConnection(const QString& database, const QString& user, const QString& password) = 0;
    // FDConnectionDefaultCreate: the list holds one clone of the login connection.
    virtual void useDefaultConnection() = 0;
    [[nodiscard]] virtual int connectionCount() const = 0;
};

// Asks the operator for the password of a connection that has none kept; nothing when the operator declines.
using PasswordPrompt = std::function<std::optional<QString>(const QString& database, const QString& user)>;

// The pending operation of the connection editor (the tag of its panel).
enum class EditOperation { Include = 1, Change = 2, Delete = 3 };

// Developer mode's connection file, its table and the connection list it fills, without widgets. Passwords never
// reach the file: they go to the secret store, and a legacy file's "senha" is moved there and dropped at the next
// save. Runs on the UI thread.
class DeveloperConnections {
public:
    using Log = std::function<void(const QString& line)>;

    DeveloperConnections(QString fileName, CnpjConexoesTable& table, ConnectionListTarget& connections,
                         platform::SecretStore& secrets, Log log, PasswordPrompt prompt);

    [[nodiscard]] const QString& fileName() const { return m_fileName; }
    [[nodiscard]] bool fileExists() const;
    [[nodiscard]] CnpjConexoesTable& table() { return m_table; }

    // Switching the mode on without a file: a one-entry file from the login, selected; the table ends closed.
    void createFromLogin(int empresa, const QString& base, const QString& usuario, const QString& senha);

    enum class LoadResult {
        Loaded,    // the list holds one connection per valid entry; the grid goes to the first
        NoneValid, // the list is empty
        Failed,    // the list holds the login's clone again
    };
    // Rebuilds the connection list and the table from the file and puts the table on its first row.
    LoadResult CarregarConexoesDoJSON();

    // Switching developer mode on: without a file, one is made from the login (its database, user and password, the
    // resource grid's current company, selected); then the file is loaded. Raises platform::Exception
    // "Nenhuma conexão encontrada!" when the list ends empty.
    LoadResult switchOn(int empresa, const QString& base, const QString& usuario, const QString& senha);

    [[nodiscard]] QByteArray ExportarMemDataParaJSON() const;
    void SalvarJSONEmArquivo();

    // The selection box of a row: inverted and written to the file at once.
    void toggleSelected(int row);
    // The position in the connection list of a row's connection, or nothing when connindex lies outside the list.
    [[nodiscard]] std::optional<int> connectionPosition(int row) const;

    // "Gravar": applies the pending operation to the current row (or a new one), writes and reloads the file; the
    // reload's result. Refused, changing nothing, while a run is active. For a change, a password left out keeps the
    // row's own.
    std::optional<LoadResult> Gravar(EditOperation operation, const CnpjConexao& data, bool runActive);

private:
    void keepPassword(const CnpjConexao& entry);
    void resolvePassword(CnpjConexao& entry);

    QString m_fileName;
    CnpjConexoesTable& m_table;
    ConnectionListTarget& m_connections;
    platform::SecretStore& m_secrets;
    Log m_log;
    PasswordPrompt m_prompt;
};

} // namespace app
