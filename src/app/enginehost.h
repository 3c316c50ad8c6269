#pragma once

#include <QString>

class QObject;

namespace app {

// What the window provides to the engine. Every method runs on the UI thread: workers reach it through the
// hand-offs of platform/uihandoff.h with uiContext() as the target. The host outlives every worker it serves.
class EngineHost {
public:
    virtual ~EngineHost() = default;

    // An object living on the UI thread; hand-offs run on its thread.
    [[nodiscard]] virtual QObject* uiContext() = 0;

    // Appends one finished line to the log (the window keeps it scrolled to the end while visible).
    virtual void appendLogLine(const QString& line) = 0;

    // The running-workers table: one row per worker, found by its id. Changing or removing a row that is not there
    // does nothing.
    virtual void addWorkerRow(qint64 id, const QString& inicio, const QString& processo) = 0;
    virtual void setWorkerStep(qint64 id, const QString& processo) = 0;
    virtual void removeWorkerRow(qint64 id) = 0;
    [[nodiscard]] virtual int workerRowCount() const = 0;
};

} // namespace app
