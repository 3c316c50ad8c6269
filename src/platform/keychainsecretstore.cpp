/*
 * Provides a SecretStore that answers from a session store first and otherwise from the desktop
 * store, using QtKeychain under one service name. Each job runs synchronously in a local event
 * loop with a timeout. A password read from the desktop store is copied into the session store, so
 * later reads skip the job. Writes always reach the session store. After any desktop failure other
 * than a missing entry, m_failed leaves only the session store in use for the rest of the object's
 * life.
 */
#include "platform/keychainsecretstore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace platform {
namespace {

constexpr char kService[] = "Tavorim";
// A store that does not answer in this time is counted as absent.
constexpr int kAnswerTimeoutMs = 10000;

class KeychainSecretStore : public SecretStore {
public:
    std::optional<QString> readPassword(const QString& database, const QString& user) override
    {
        if (auto kept = m_session.readPassword(database, user))
            return kept;
        if (m_failed)
            return std::nullopt;
        QKeychain::ReadPasswordJob job{QLatin1String(kService)};
        // The job lives on the stack, so it must not delete itself once it has finished.
        job.setAutoDelete(false);
        job.setKey(secretKey(database, user));
        if (!run(job)) {
            // A missing entry means the store works but holds no such password, so the store is
            // not marked as failed.
            if (job.error() != QKeychain::EntryNotFound)
                m_failed = true;
            return std::nullopt;
        }
        QString password = job.textData();
        m_session.writePassword(database, user, password);
        return password;
    }

    void writePassword(const QString& database, const QString& user, const QString& password) override
    {
        m_session.writePassword(database, user, password);
        if (m_failed)
            return;
        QKeychain::WritePasswordJob job{QLatin1String(kService)};
        job.setAutoDelete(false);
        job.setKey(secretKey(database, user));
        job.setTextData(password);
        if (!run(job))
            m_failed = true;
    }

private:
    // Starts the job and waits for its answer; true when it succeeded.
    static bool run(QKeychain::Job& job)
    {
        QEventLoop loop;
        bool answered = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            answered = true;
            loop.quit();
        });
        // The timer belongs to the loop, so it cannot fire after run returns. When it quits the
        // loop, answered stays false and the call counts as failed.
        QTimer::singleShot(kAnswerTimeoutMs, &loop, &QEventLoop::quit);
        job.start();
        // finished may already have come during start(), and a quit() called before exec() would
        // be lost, so waiting here would last the whole timeout.
        if (!answered)
            loop.exec();
        return answered && job.error() == QKeychain::NoError;
    }

    SessionSecretStore m_session;
    bool m_failed = false;
};

} // namespace

bool keychainAvailable()
{
    return true;
}

std::unique_ptr<SecretStore> makeKeychainSecretStore()
{
    return std::make_unique<KeychainSecretStore>();
}

} // namespace platform
