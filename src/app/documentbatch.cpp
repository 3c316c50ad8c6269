/*
 * Runs each document's handling inside one named savepoint, so a failing document's writes are
 * rolled back while earlier documents' writes stay. The first failure is kept, and finish raises
 * it after the last document. The same savepoint name serves every document and is released on
 * success. keepSoFar moves it forward in the middle of a document.
 */
#include "app/documentbatch.h"

#include "app/dfedocuments.h"
#include "db/connection.h"
#include "platform/exception.h"

using namespace Qt::StringLiterals;

namespace app {

namespace {
const QString kDocumentSavepoint = u"tavorim_documento"_s;
}

DocumentBatch::DocumentBatch(db::Connection* connection)
    : m_connection(connection)
{
}

void DocumentBatch::run(const std::function<void()>& handle,
                        const std::function<void(const QString& message)>& reportFailure)
{
    if (m_connection) {
        try {
            m_connection->savepoint(kDocumentSavepoint);
        } catch (const std::exception& e) {
            // The session is gone before the document began: it is reported, and no later one can be stored.
            reportFailure(platform::messageOf(e));
            // Rethrows the failure recorded earlier in preference to this one, so the caller sees
            // the batch's first error.
            if (m_firstFailure)
                std::rethrow_exception(m_firstFailure);
            throw;
        }
    }
    try {
        handle();
    } catch (const std::exception& e) {
        if (!m_firstFailure)
            m_firstFailure = std::current_exception();
        // Stays true without a connection: in test mode there is nothing to undo, and the batch
        // goes on.
        bool undone = true;
        if (m_connection) {
            try {
                m_connection->rollbackToSavepoint(kDocumentSavepoint);
                m_connection->releaseSavepoint(kDocumentSavepoint);
            } catch (const std::exception&) {
                undone = false;
            }
        }
        reportFailure(platform::messageOf(e));
        // The rollback or release failed, so the stored first failure is raised now instead of
        // handling more documents.
        if (!undone)
            std::rethrow_exception(m_firstFailure);
        // The failure is swallowed here, and finish raises it after the remaining documents.
        return;
    }
    if (m_connection)
        m_connection->releaseSavepoint(kDocumentSavepoint);
}

void DocumentBatch::keepSoFar()
{
    if (!m_connection)
        return;
    // Releasing the savepoint and taking it again keeps the writes made so far and moves the
    // rollback point to this moment.
    m_connection->releaseSavepoint(kDocumentSavepoint);
    m_connection->savepoint(kDocumentSavepoint);
}

void DocumentBatch::finish()
{
    if (m_firstFailure)
        std::rethrow_exception(std::exchange(m_firstFailure, nullptr));
}

} // namespace app
