/*
 * Runs a function on the thread owning a QObject, either waiting with exceptions carried back or
 * posting without waiting; a null context drops the call.
 */
#include "platform/uihandoff.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <exception>

namespace platform {

void runSynchronized(QObject* context, const std::function<void()>& call)
{
    if (context == nullptr)
        return;
    // Already on that thread, a blocking queued call would wait on itself forever, so the call
    // runs directly.
    if (QThread::currentThread() == context->thread()) {
        call();
        return;
    }
    // Capturing call and failure by reference holds because the caller blocks until the lambda has
    // finished.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context,
        [&call, &failure] {
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void runQueued(QObject* context, std::function<void()> call)
{
    if (context == nullptr)
        return;
    QMetaObject::invokeMethod(
        context,
        [call = std::move(call)] {
            try {
                call();
            } catch (...) {
                // Nothing may leave the event loop; the caller chose not to wait for the outcome.
            }
        },
        Qt::QueuedConnection);
}

} // namespace platform
