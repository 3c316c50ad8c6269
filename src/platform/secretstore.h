#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Where database passwords are kept instead of a file: keyed by database and user. Used on the UI thread only.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The password kept for the pair, or nothing when none is kept (an empty password is a kept password).
    [[nodiscard]] virtual std::optional<QString> readPassword(const QString& database, const QString& user) = 0;
    virtual void writePassword(const QString& database, const QString& user, const QString& password) = 0;
};

// Keeps passwords in memory until the process ends; nothing reaches the disk.
class SessionSecretStore : public SecretStore {
public:
    [[nodiscard]] std::optional<QString> readPassword(const QString& database, const QString& user) override;
    void writePassword(const QString& database, const QString& user, const QString& password) override;

private:
    QHash<QString, QString> m_passwords;
};

// The key a pair is kept under, in the session and in the desktop's store.
[[nodiscard]] QString secretKey(const QString& database, const QString& user);

// Environment variable that, set to "session", keeps passwords for the session only even where a desktop secret
// store runs (tests, demos).
inline constexpr char kSecretStoreVariable[] = "TAVORIM_SECRET_STORE";

// The desktop's secret store where this build has one and a session bus runs, otherwise the session store.
[[nodiscard]] std::unique_ptr<SecretStore> makeSecretStore();

} // namespace platform
