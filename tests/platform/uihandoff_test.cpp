#include "platform/uihandoff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

// Hand-offs from a worker reach the context's thread in the order they were issued, carry an exception back to the
// caller, and run at once when the caller already is on that thread.
TEST(UiHandoff, WorkerCallsRunOnTheContextThreadInOrder)
{
    QObject context;
    QStringList calls;
    bool allOnUiThread = true;
    bool rethrown = false;
    auto record = [&](const QString& what) {
        allOnUiThread = allOnUiThread && QThread::currentThread() == context.thread();
        calls.append(what);
    };
    QThread* worker = QThread::create([&] {
        platform::runQueued(&context, [&] { record(QStringLiteral("queued")); });
        platform::runSynchronized(&context, [&] { record(QStringLiteral("sync")); });
        try {
            platform::runSynchronized(&context, [] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            rethrown = true;
        }
    });
    worker->start();
    QDeadlineTimer deadline(30000);
    while (!worker->isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(worker->wait(1000));
    delete worker;

    EXPECT_EQ(calls, (QStringList{QStringLiteral("queued"), QStringLiteral("sync")}));
    EXPECT_TRUE(allOnUiThread);
    EXPECT_TRUE(rethrown);

    platform::runSynchronized(&context, [&] { record(QStringLiteral("direct")); });
    EXPECT_EQ(calls.last(), QStringLiteral("direct"));
}
