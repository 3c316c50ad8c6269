#pragma once

#include <QObject>

#include <functional>

namespace platform {

// Hand-offs from a worker thread to the thread of `context` (the UI thread's object).
//
// runSynchronized waits until the call has run there, and runs it at once when the caller already is on that
// thread. An exception thrown by the call is carried back and raised again in the caller's thread, so none crosses
// the event loop. When `context` is gone the call is dropped.
void runSynchronized(QObject* context, const std::function<void()>& call);

// runQueued posts the call to the context's thread and returns at once. The call runs after every hand-off issued
// before it from the same thread. An exception it throws is swallowed (it runs inside the event loop).
void runQueued(QObject* context, std::function<void()> call);

} // namespace platform
