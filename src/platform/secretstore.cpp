#include "platform/secretstore.h"

#include "platform/keychainsecretstore.h"

#include <QByteArray>

namespace platform {

QString secretKey(const QString& database, const QString& user)
{
    // A user name cannot hold '@' for the ERP, and the database part may (Easy Connect strings), so the user goes
    // first.
    return user + QLatin1Char('@') + database;
}

std::optional<QString> SessionSecretStore::readPassword(const QString& database, const QString& user)
{
    const auto it = m_passwords.constFind(secretKey(database, user));
    if (it == m_passwords.constEnd())
        return std::nullopt;
    return *it;
}

void SessionSecretStore::writePassword(const QString& database, const QString& user, const QString& password)
{
    m_passwords.insert(secretKey(database, user), password);
}

std::unique_ptr<SecretStore> makeSecretStore()
{
    const bool sessionOnly = qgetenv(kSecretStoreVariable) == "session";
    // Without a session bus no desktop store can answer; asking would only wait for a time-out.
    const bool busRuns = !qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty();
    if (!sessionOnly && busRuns && keychainAvailable())
        return makeKeychainSecretStore();
    return std::make_unique<SessionSecretStore>();
}

} // namespace platform
