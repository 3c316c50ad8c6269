#pragma once

// A host for engine tests: records every log line and running-workers change, on the test's main thread (which
// plays the UI thread). Tests spin the event loop (waitUntil) while workers hand off to it.

#include "app/enginehost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

namespace enginetest {

class RecordingHost : public app::EngineHost {
public:
    struct WorkerRow {
        QString inicio;
        QString processo;
    };

    QObject* uiContext() override { return &m_context; }

    void appendLogLine(const QString& line) override
    {
        checkThread();
        const QMutexLocker locker(&m_lock);
        m_lines.append(line);
    }
    void addWorkerRow(qint64 id, const QString& inicio, const QString& processo) override
    {
        checkThread();
        const QMutexLocker locker(&m_lock);
        m_rows.insert(id, {inicio, processo});
        m_steps[id].append(processo);
    }
    void setWorkerStep(qint64 id, const QString& processo) override
    {
        checkThread();
        const QMutexLocker locker(&m_lock);
        if (auto it = m_rows.find(id); it != m_rows.end()) {
            it->processo = processo;
            m_steps[id].append(processo);
        }
    }
    void removeWorkerRow(qint64 id) override
    {
        checkThread();
        const QMutexLocker locker(&m_lock);
        if (m_rows.remove(id) > 0)
            m_steps[id].append(QStringLiteral("<removed>"));
    }
    int workerRowCount() const override
    {
        const QMutexLocker locker(&m_lock);
        return static_cast<int>(m_rows.size());
    }

    // Copies, safe from any thread.
    QStringList lines() const
    {
        const QMutexLocker locker(&m_lock);
        return m_lines;
    }
    // Every value a worker's row took, in order, ending with "<removed>" when it was removed.
    QStringList steps(qint64 id) const
    {
        const QMutexLocker locker(&m_lock);
        return m_steps.value(id);
    }
    QMap<qint64, WorkerRow> rows() const
    {
        const QMutexLocker locker(&m_lock);
        return m_rows;
    }
    void clear()
    {
        const QMutexLocker locker(&m_lock);
        m_lines.clear();
        m_steps.clear();
    }
    // Host calls made off the UI thread (a hand-off that was skipped).
    int offThreadCalls() const { return m_offThreadCalls; }

private:
    void checkThread()
    {
        if (QThread::currentThread() != m_context.thread())
            ++m_offThreadCalls;
    }

    QObject m_context;
    mutable QMutex m_lock;
    QStringList m_lines;
    QMap<qint64, WorkerRow> m_rows;
    QMap<qint64, QStringList> m_steps;
    std::atomic<int> m_offThreadCalls{0};
};

// Serves the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

} // namespace enginetest
