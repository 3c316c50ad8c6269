/*
 * Ties together the connection file, the CnpjConexoesTable and the main window's connection list.
 * Gravar changes the table, writes the whole table to the file and then lets
 * CarregarConexoesDoJSON rebuild both the table and the list from that file, so list positions and
 * connindex numbers come from a fresh read. toggleSelected and createFromLogin write the file
 * without reloading. Passwords travel in an entry's senha only in memory: keepPassword puts them
 * in the secret store, and resolvePassword brings them back from the store or the prompt at load
 * time.
 */
#include "app/developerconnections.h"

#include "app/connectionfile.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/secretstore.h"

namespace app {

DeveloperConnections::DeveloperConnections(QString fileName, CnpjConexoesTable& table,
                                           ConnectionListTarget& connections, platform::SecretStore& secrets, Log log,
                                           PasswordPrompt prompt)
    : m_fileName(std::move(fileName))
    , m_table(table)
    , m_connections(connections)
    , m_secrets(secrets)
    , m_log(std::move(log))
    , m_prompt(std::move(prompt))
{
}

bool DeveloperConnections::fileExists() const
{
    return platform::fileExists(m_fileName);
}

void DeveloperConnections::createFromLogin(int empresa, const QString& base, const QString& usuario,
                                           const QString& senha)
{
    // open empties the table, so the new file holds exactly this entry; closing it afterwards
    // leaves nothing for the load that follows to duplicate.
    m_table.open();
    CnpjConexao entry{empresa, base, usuario, senha, true, 1};
    keepPassword(entry);
    m_table.append(std::move(entry));
    SalvarJSONEmArquivo();
    m_table.close();
}

DeveloperConnections::LoadResult DeveloperConnections::CarregarConexoesDoJSON()
{
    // The list is emptied before reading, so a failed read cannot leave the old connections in
    // place; the failure branch puts the login's clone back.
    m_connections.clearConnections();
    m_table.open();
    ConnectionFileContent content = readConnectionFile(m_fileName, m_log);
    for (CnpjConexao& entry : content.entries) {
        // The password is resolved before the connection is added; an entry still without one gets
        // an empty password.
        resolvePassword(entry);
        m_connections.addConnection(entry.base, entry.usuario, entry.senha.value_or(QString()));
        m_table.append(std::move(entry));
    }
    // On an empty table row 0 is out of range, so the current row stays -1.
    m_table.setCurrentRow(0);
    if (content.failure) {
        m_log(QStringLiteral("ERRO ao carregar conexões do JSON: ") + *content.failure);
        m_connections.useDefaultConnection();
        return LoadResult::Failed;
    }
    // Counted in the list, so a file whose elements were all skipped ends here, not in the failure
    // branch.
    if (m_connections.connectionCount() == 0) {
        m_log(QStringLiteral("AVISO: Nenhuma conexão válida carregada do JSON"));
        return LoadResult::NoneValid;
    }
    return LoadResult::Loaded;
}

DeveloperConnections::LoadResult DeveloperConnections::switchOn(int empresa, const QString& base,
                                                                const QString& usuario, const QString& senha)
{
    if (!fileExists())
        createFromLogin(empresa, base, usuario, senha);
    const LoadResult result = CarregarConexoesDoJSON();
    // Failed leaves the login's clone, so only an empty list throws; NoneValid therefore never
    // returns from here.
    if (m_connections.connectionCount() == 0)
        throw platform::Exception(QStringLiteral("Nenhuma conexão encontrada!"));
    return result;
}

QByteArray DeveloperConnections::ExportarMemDataParaJSON() const
{
    return connectionFileText(m_table.rows());
}

void DeveloperConnections::SalvarJSONEmArquivo()
{
    writeConnectionFile(m_fileName, ExportarMemDataParaJSON());
}

void DeveloperConnections::toggleSelected(int row)
{
    if (!m_table.isOpen() || row < 0 || row >= m_table.rowCount())
        return;
    CnpjConexao entry = m_table.rows().at(row);
    entry.selected = !entry.selected;
    // Only the table and the file change; the connection list is left as it is.
    m_table.replace(row, std::move(entry));
    SalvarJSONEmArquivo();
}

std::optional<int> DeveloperConnections::connectionPosition(int row) const
{
    if (row < 0 || row >= m_table.rowCount())
        return std::nullopt;
    // connindex is 1-based, so 0 gives position -1 and nothing.
    const int position = m_table.rows().at(row).connindex - 1;
    if (position < 0 || position >= m_connections.connectionCount())
        return std::nullopt;
    return position;
}

std::optional<DeveloperConnections::LoadResult> DeveloperConnections::Gravar(EditOperation operation,
                                                                             const CnpjConexao& data, bool runActive)
{
    // Refused before any change, and also while the table is closed.
    if (runActive || !m_table.isOpen())
        return std::nullopt;
    const int current = m_table.currentRow();
    CnpjConexao entry = data;
    // With three rows every operation numbers the entry 4; the reload that follows numbers all
    // rows again from 1.
    entry.connindex = m_table.rowCount() + 1;
    switch (operation) {
    case EditOperation::Include:
        keepPassword(entry);
        m_table.append(std::move(entry));
        break;
    case EditOperation::Change:
        if (current < 0)
            return std::nullopt;
        // A change that leaves the password out keeps the old row's password only while base and
        // usuario are unchanged; otherwise the reload reads it from the store or prompts for it.
        if (!entry.senha) {
            const CnpjConexao& old = m_table.rows().at(current);
            if (old.base == entry.base && old.usuario == entry.usuario)
                entry.senha = old.senha;
        }
        keepPassword(entry);
        m_table.replace(current, std::move(entry));
        break;
    case EditOperation::Delete:
        if (current < 0)
            return std::nullopt;
        // Deleting a row leaves its password in the secret store.
        m_table.remove(current);
        break;
    }
    SalvarJSONEmArquivo();
    return CarregarConexoesDoJSON();
}

void DeveloperConnections::keepPassword(const CnpjConexao& entry)
{
    if (entry.senha)
        m_secrets.writePassword(entry.base, entry.usuario, *entry.senha);
}

void DeveloperConnections::resolvePassword(CnpjConexao& entry)
{
    // An entry that already has a password is not looked up in the store.
    if (entry.senha) {
        // A legacy file's password moves to the store; the next save leaves it out of the file.
        keepPassword(entry);
        return;
    }
    entry.senha = m_secrets.readPassword(entry.base, entry.usuario);
    if (entry.senha || !m_prompt)
        return;
    // A declined prompt gives nothing, which keepPassword skips, so the connection goes on with an
    // empty password and the operator is asked again at the next load.
    entry.senha = m_prompt(entry.base, entry.usuario);
    keepPassword(entry);
}

} // namespace app
