#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace db {
class Connection;
}

namespace app {

// The documents of one answer, each handled on its own: what a document writes is undone when its handling fails,
// the failure is logged and the next document goes on. The first failure is raised once all were handled.
class DocumentBatch {
public:
    // Without a connection (test mode) nothing is written, so nothing needs undoing.
    explicit DocumentBatch(db::Connection* connection);

    // Handles one document inside its savepoint. On failure its writes are undone and reportFailure(message) is
    // called. When the savepoint cannot be taken or the undoing fails (the session is gone) the first failure is
    // raised at once: no later document could be stored.
    void run(const std::function<void()>& handle, const std::function<void(const QString& message)>& reportFailure);
    // What the current document wrote so far stays, whatever fails after this point.
    void keepSoFar();
    // Raises the first failure, if any.
    void finish();

private:
    db::Connection* m_connection;
    std::exception_ptr m_firstFailure;
};

} // namespace app
