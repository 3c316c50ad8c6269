#include "app/U_ThreadManager.h"

#include "platform/uihandoff.h"

#include <QCoreApplication>
#include <QPointer>

#include <system_error>
#include <thread>

namespace app {

namespace {

// Started threads whose completion has not run: only touched on the UI thread.
int g_startedThreads = 0;

} // namespace

struct TThreadManager::Link {
    QPointer<TThreadManager> manager;
};

int TThreadManager::startedThreads()
{
    return g_startedThreads;
}

void TThreadManager::WhenAllCompleted(QObject* context, std::function<void()> done)
{
    if (g_startedThreads == 0) {
        done();
        return;
    }
    // Completions arrive as queued calls; checking between them keeps this free of any hook in the completion.
    auto* poll = new QTimer(context);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, done = std::move(done)] {
        if (g_startedThreads != 0)
            return;
        poll->stop();
        poll->deleteLater();
        done();
    });
    poll->start();
}

TThreadManager::TThreadManager(std::chrono::milliseconds tick, QObject* parent)
    : QObject(parent)
    , m_link(std::make_shared<Link>())
{
    m_link->manager = this;
    FTimer.setInterval(tick);
    // A tick never comes early, so one start per interval holds.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &TThreadManager::OnTimerExecute);
}

TThreadManager::~TThreadManager()
{
    FTimer.stop();
    ClearThreadQueue();
    m_link->manager = nullptr;
}

void TThreadManager::AdicionarThread(std::unique_ptr<QThread> AThread)
{
    if (!AThread)
        return;
    FThreadQueue.push_back(std::move(AThread));
    armWhenQueued();
}

void TThreadManager::IniciarExecucao()
{
    armWhenQueued();
}

void TThreadManager::armWhenQueued()
{
    // Arming an armed timer would restart its countdown.
    if (!FThreadQueue.empty() && !FTimer.isActive())
        FTimer.start();
}

void TThreadManager::ClearThreadQueue()
{
    FTimer.stop();
    std::deque<std::unique_ptr<QThread>> queued;
    queued.swap(FThreadQueue);
    for (std::unique_ptr<QThread>& thread : queued) {
        if (!thread)
            continue;
        // Never started: deleting it runs no cycle. The interruption request is the thread's stop flag, not a kill.
        if (!thread->isFinished())
            thread->requestInterruption();
        thread.reset();
    }
    FCurrentThreads = 0;
}

void TThreadManager::SetCurrentThreads(int Value)
{
    FCurrentThreads = Value;
    emit OnThreadCountChange(this);
}

void TThreadManager::OnTimerExecute()
{
    if (FCurrentThreads >= FMaxConcurrentThreads)
        return;
    if (FThreadQueue.empty()) {
        FTimer.stop();
        return;
    }
    std::unique_ptr<QThread> worker = std::move(FThreadQueue.front());
    FThreadQueue.pop_front();
    SetCurrentThreads(FCurrentThreads + 1);
    ++g_startedThreads;
    startWorker(worker.release());
}

void TThreadManager::startWorker(QThread* worker)
{
    std::shared_ptr<Link> link = m_link;
    try {
        std::thread starter([worker, link] {
            // QThread::start only warns when the system refuses a thread; wait() then returns at once, so the
            // completion comes in every case.
            worker->start(QThread::LowPriority);
            worker->wait();
            // Not tied to the starter or the scheduler: it runs after both are gone.
            platform::runQueued(QCoreApplication::instance(), [worker, link] { complete(link, worker); });
        });
        starter.detach();
    } catch (const std::system_error&) {
        // No starter thread: the worker never runs, and is counted down and disposed of like one that ended.
        platform::runQueued(QCoreApplication::instance(), [worker, link] { complete(link, worker); });
    }
}

void TThreadManager::complete(const std::shared_ptr<Link>& link, QThread* worker)
{
    TThreadManager* manager = link->manager.data();
    if (manager != nullptr)
        manager->SetCurrentThreads(manager->FCurrentThreads - 1);
    delete worker;
    --g_startedThreads;
    if (manager != nullptr)
        manager->armWhenQueued();
}

} // namespace app
