#pragma once

#include "app/clock.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace app {

// The worker scheduler of a run: a first-in first-out queue of suspended threads, started one per tick, never more
// than three at once. Each started thread gets a starter thread that starts it, waits for its end and hands its
// disposal back to the UI thread. Lives on the UI thread (the application's main thread); every method runs there.
// Works with any QThread: it knows nothing of a worker's cycle.
class TThreadManager : public QObject {
    Q_OBJECT

public:
    explicit TThreadManager(std::chrono::milliseconds tick = EngineTimings{}.schedulerTick, QObject* parent = nullptr);
    // Disarms the timer and disposes of the queued threads without running them. Threads already started are not
    // touched: their completions still dispose of them after the scheduler is gone.
    ~TThreadManager() override;

    // Takes ownership of a thread that has not been started and queues it; arms the timer when disarmed.
    void AdicionarThread(std::unique_ptr<QThread> AThread);
    // Arms the timer when threads are queued and it is disarmed.
    void IniciarExecucao();
    // Queued threads; started ones are not counted.
    [[nodiscard]] int Count() const { return static_cast<int>(FThreadQueue.size()); }
    // Disarms the timer and disposes of every queued thread without running it; the running count becomes 0
    // without a change signal.
    void ClearThreadQueue();

    // Threads started and not yet disposed of.
    [[nodiscard]] int currentThreads() const { return FCurrentThreads; }
    [[nodiscard]] bool armed() const { return FTimer.isActive(); }
    // Milliseconds to the next tick; -1 when disarmed.
    [[nodiscard]] int remainingTime() const { return FTimer.remainingTime(); }

    // Threads started by any scheduler whose completion has not disposed of them yet; they may outlive their
    // scheduler (a forced stop). UI thread.
    [[nodiscard]] static int startedThreads();
    // Calls `done` on the UI thread once no started thread is left (at once when none is), unless `context` is gone
    // by then. The program ends this way, so that no worker is left without its event loop.
    static void WhenAllCompleted(QObject* context, std::function<void()> done);

signals:
    // Each time the running count is stored through SetCurrentThreads.
    void OnThreadCountChange(app::TThreadManager* sender);

private:
    // What a completion may still reach after the scheduler is gone.
    struct Link;

    void OnTimerExecute();
    void SetCurrentThreads(int Value);
    void startWorker(QThread* worker);
    void armWhenQueued();
    // On the UI thread: the started worker has ended (or could not start).
    static void complete(const std::shared_ptr<Link>& link, QThread* worker);

    std::deque<std::unique_ptr<QThread>> FThreadQueue;
    QTimer FTimer;
    const int FMaxConcurrentThreads = 3;
    int FCurrentThreads = 0;
    std::shared_ptr<Link> m_link;
};

} // namespace app
