// The scheduler with a scaled tick and probe threads that block until the test lets them end.
#include "app/U_ThreadManager.h"
#include "support/recordinghost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// What the probes of one test share.
struct Probe {
    // How many probes are inside run() right now: raised on entry and lowered only after the probe
    // gets a permit from release.
    std::atomic<int> running{0};
    // The largest value running ever reached, kept by a compare-and-swap loop; the first test
    // expects 3, so at most three probes ever ran at once.
    std::atomic<int> highWater{0};
    std::atomic<int> started{0};
    std::atomic<int> destroyed{0};
    // Counts destructions on any thread other than the application's; every test expects 0, so
    // each probe is deleted on the UI thread.
    std::atomic<int> destroyedOffUiThread{0};
    // Starts with no permits, so each probe blocks at the end of run() until the test releases one
    // permit per probe it lets finish.
    QSemaphore release;
    // Started by the test just before queueing; startedAt holds its elapsed milliseconds at each
    // probe's start.
    QElapsedTimer clock;
    // Guards startedAt, which worker threads append to and the test reads.
    QMutex lock;
    QList<qint64> startedAt;
};

class ProbeThread : public QThread {
public:
    explicit ProbeThread(Probe& probe)
        : m_probe(probe)
    {
    }
    ~ProbeThread() override
    {
        // The destructor is judged by the thread it runs on: the application object's thread
        // counts as the UI thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++m_probe.destroyedOffUiThread;
        ++m_probe.destroyed;
    }

protected:
    // Order matters: started is raised only after the start time is appended, so once the test
    // sees started == 3 it finds three entries in startedAt.
    void run() override
    {
        const int now = ++m_probe.running;
        int high = m_probe.highWater.load();
        // On failure compare_exchange_weak reloads high, so the loop ends once this thread stores
        // its count or another thread has stored one at least as high. Example: now = 3, high = 2
        // stores 3; now = 2, high = 3 ends at once.
        while (now > high && !m_probe.highWater.compare_exchange_weak(high, now)) {
        }
        {
            const QMutexLocker locker(&m_probe.lock);
            m_probe.startedAt.append(m_probe.clock.elapsed());
        }
        ++m_probe.started;
        // Blocks the worker until the test releases a permit; running is lowered only afterwards.
        m_probe.release.acquire();
        --m_probe.running;
    }

private:
    Probe& m_probe;
};

// Serves the event loop for a while; the scheduler's ticks and completions run meanwhile.
void serveEvents(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The timeout is a second past the duration, so the elapsed-time check ends the wait rather
    // than the timeout.
    enginetest::waitUntil([&] { return elapsed.elapsed() >= duration.count(); }, int(duration.count()) + 1000);
}

TEST(ThreadManager, StartsOnePerTickAtMostThreeAndTheRestAfterCompletions)
{
    constexpr auto tick = 40ms;
    Probe probe;
    // The tick interval is passed in; with 40 ms the first start is due about 40 ms after
    // queueing.
    app::TThreadManager manager(tick);
    int countChanges = 0;
    // The manager is the connection's context object, so the lambda runs on the manager's thread;
    // with five threads the test expects ten count changes by the end.
    QObject::connect(&manager, &app::TThreadManager::OnThreadCountChange, &manager, [&](app::TThreadManager* sender) {
        EXPECT_EQ(sender, &manager);
        ++countChanges;
    });
    // Nothing is queued yet, so the timer is not armed; queueing the first thread arms it.
    EXPECT_FALSE(manager.armed());
    probe.clock.start();
    for (int i = 0; i < 5; ++i)
        manager.AdicionarThread(std::make_unique<ProbeThread>(probe));
    EXPECT_TRUE(manager.armed());
    EXPECT_EQ(manager.Count(), 5);

    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.started == 3; }));
    // Several more ticks while three run: nothing else starts, the timer stays armed.
    serveEvents(4 * tick);
    EXPECT_EQ(probe.started.load(), 3);
    // Count() is what waits in the queue and currentThreads() what runs, so five queued split into
    // 2 and 3.
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.currentThreads(), 3);
    EXPECT_TRUE(manager.armed());
    {
        // The first start comes one interval after queueing, each next one at least an interval later.
        const QMutexLocker locker(&probe.lock);
        ASSERT_EQ(probe.startedAt.size(), 3);
        // Start i must come at least (i + 1) ticks after queueing, with 2 ms of slack: for i = 2
        // the bound is 3 × 40 − 2 = 118 ms.
        for (int i = 0; i < 3; ++i)
            EXPECT_GE(probe.startedAt.at(i), (i + 1) * tick.count() - 2) << "start " << i;
    }

    // One permit ends one probe; its completion frees a slot, so the fourth queued thread starts
    // on a later tick.
    probe.release.release(1);
    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.started == 4; }));
    EXPECT_EQ(manager.Count(), 1);
    probe.release.release(1);
    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.started == 5; }));
    EXPECT_EQ(manager.Count(), 0);

    // Three permits for the three probes still blocked; once they end, the queue and the running
    // set are both empty.
    probe.release.release(3);
    // The timer is disarmed only after all five probes have been destroyed, so both conditions are
    // awaited together.
    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.destroyed == 5 && !manager.armed(); }));
    EXPECT_EQ(manager.currentThreads(), 0);
    EXPECT_EQ(probe.highWater.load(), 3);
    EXPECT_EQ(probe.destroyedOffUiThread.load(), 0);
    EXPECT_EQ(countChanges, 10);
}

TEST(ThreadManager, QueueingWhileArmedKeepsTheCountdown)
{
    Probe probe;
    // A 10 s interval keeps any tick from firing during the test, so nothing starts.
    app::TThreadManager manager(10s);
    manager.AdicionarThread(std::make_unique<ProbeThread>(probe));
    // Read after the first add armed the timer; 30 ms later a second add and IniciarExecucao must
    // leave less time, showing the countdown was not restarted.
    const int before = manager.remainingTime();
    QThread::msleep(30);
    manager.AdicionarThread(std::make_unique<ProbeThread>(probe));
    manager.IniciarExecucao();
    EXPECT_LT(manager.remainingTime(), before);
    EXPECT_EQ(manager.Count(), 2);
}

TEST(ThreadManager, ClearThreadQueueDisposesOfQueuedThreadsWithoutRunningThem)
{
    Probe probe;
    app::TThreadManager manager(10s);
    // Clearing an empty queue is harmless: the timer stays unarmed and nothing runs.
    manager.ClearThreadQueue();
    EXPECT_FALSE(manager.armed());
    EXPECT_EQ(manager.currentThreads(), 0);

    for (int i = 0; i < 3; ++i)
        manager.AdicionarThread(std::make_unique<ProbeThread>(probe));
    manager.ClearThreadQueue();
    // Clearing deletes each queued thread at once without starting it.
    EXPECT_EQ(probe.destroyed.load(), 3);
    EXPECT_EQ(probe.started.load(), 0);
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(manager.armed());
    // Nothing left to start when the run goes on.
    manager.IniciarExecucao();
    EXPECT_FALSE(manager.armed());
}

TEST(ThreadManager, DestroyingTheSchedulerDisposesOfQueuedThreadsWithoutRunningThem)
{
    Probe probe;
    {
        // With a 10 s tick nothing starts before the scope ends and the manager is destroyed.
        app::TThreadManager manager(10s);
        for (int i = 0; i < 2; ++i)
            manager.AdicionarThread(std::make_unique<ProbeThread>(probe));
    }
    EXPECT_EQ(probe.destroyed.load(), 2);
    EXPECT_EQ(probe.started.load(), 0);
}

TEST(ThreadManager, ACompletionAfterTheSchedulerIsGoneStillDisposesOfItsThread)
{
    Probe probe;
    // A 5 ms tick so the first probe starts quickly.
    auto manager = std::make_unique<app::TThreadManager>(5ms);
    manager->AdicionarThread(std::make_unique<ProbeThread>(probe));
    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.started == 1; }));
    // The forced stop: the run is closed down while a worker runs and another waits.
    manager->AdicionarThread(std::make_unique<ProbeThread>(probe));
    // Only the second, queued probe is discarded here; the first is still blocked in run().
    manager->ClearThreadQueue();
    manager.reset();
    // The running probe outlives the manager: only the cleared one has been destroyed.
    EXPECT_EQ(probe.destroyed.load(), 1);
    // Letting the orphaned probe end; its completion still deletes it, and on the UI thread.
    probe.release.release(1);
    ASSERT_TRUE(enginetest::waitUntil([&] { return probe.destroyed == 2; }));
    EXPECT_EQ(probe.started.load(), 1);
    EXPECT_EQ(probe.destroyedOffUiThread.load(), 0);
}

} // namespace
