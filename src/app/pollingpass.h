#pragma once

#include "app/U_CNPJ.h"
#include "app/U_CNPJs.h"
#include "app/clock.h"
#include "app/enginehost.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

namespace db {
class Connection;
class Query;
} // namespace db

namespace app {

class TThreadManager;

// A line the window writes to its log itself (not a worker's line): the text as it is, appended at the end.
[[nodiscard]] QString windowLogLine(const QString& message);
void appendWindowLine(EngineHost& host, const QString& message);

// The next-consultation text of a resource row, always written "dd/MM/yyyy HH:mm:ss", as a wall clock
// (platform::wallClock): it comes due when the machine's local wall clock reaches it.
// Raises with a conversion message when the text is empty or not such a date.
[[nodiscard]] QDateTime parseNextConsultation(const QString& text);

// The developer-mode connection table, as the pass reads it.
class ConnectionSelection {
public:
    virtual ~ConnectionSelection() = default;
    [[nodiscard]] virtual bool isActive() const = 0;
    [[nodiscard]] virtual int rowCount() const = 0;
    [[nodiscard]] virtual bool selected(int row) const = 0;
    // One-based position of the row's connection in the connection list.
    [[nodiscard]] virtual int connIndex(int row) const = 0;
};

// What a worker is built from: the due row, its company and the scan that found it.
struct WorkerRequest {
    qint64 recId = 0;
    QString tipoModelo;
    std::shared_ptr<TCnpj> cnpj;
    EngineHost* host = nullptr;
    // The scanned connection; the worker takes a copy of its parameters and opens its own session.
    const db::Connection* connection = nullptr;
    bool inDevMode = false;
    bool inTestMode = false;
    std::shared_ptr<TCnpjList> registry;
};

// Builds a suspended worker (default: ThreadXML).
using WorkerFactory = std::function<std::unique_ptr<QThread>(const WorkerRequest&)>;
// Builds a company record (default: the record with its real, configured components).
using CnpjFactory = std::function<std::shared_ptr<TCnpj>(const CompanyData&)>;

// Everything the window lends the pass. The window keeps it current (test mode, the model text, its timer).
struct PollingPassInputs {
    // The window's connections, on the UI thread; the window owns them.
    QList<db::Connection*> connections;
    std::shared_ptr<TCnpjList> registry;
    TThreadManager* scheduler = nullptr;
    bool inDevMode = false;
    const ConnectionSelection* devConnections = nullptr;
    bool testMode = false;
    // In test mode, when not empty, the model every due row is polled as.
    QString modelOverride;
    // Whether the poll timer is still enabled (a stop disables it).
    std::function<bool()> pollTimerEnabled;
    // The window's log check, run at the end of each scanning pass.
    std::function<void()> logCheck;
    // Where "XmlDestinadas/" is; empty for the program folder.
    QString programFolder;
    // Handed to every worker built.
    EngineTimings timings;
    WorkerFactory workerFactory;
    CnpjFactory cnpjFactory;
};

// The polling pass: at each tick of the window's poll timer, finds the due resources of the ERP, registers their
// companies and queues one worker per due company. Runs on the UI thread; writes nothing to the database.
class PollingPass {
public:
    PollingPass(EngineHost& host, PollingPassInputs inputs, const Clock& clock = SystemClock::instance());

    [[nodiscard]] PollingPassInputs& inputs() { return m_inputs; }

    // The gate and the loop over connections.
    void TimerExecute();
    // One connection of the list.
    void QryCreateAndMdeExec(int AConnIndex);
    // One scan of the connection's resource rows.
    void ExecutaMDe(db::Connection& AFDConnection, db::Query& AqryBuscaCNPJ, db::Query& AqryBuscaUltimoNSU);

private:
    void log(const QString& message);
    [[nodiscard]] bool pollTimerEnabled() const;
    void scanDevConnections();
    // One due row of the resource query; the last-NSU query is its own.
    void takeDueRow(db::Connection& connection, const db::Query& row, db::Query& lastNsu);
    [[nodiscard]] std::shared_ptr<TCnpj> findOrRegister(const db::Query& row);
    void queueWorker(const WorkerRequest& request);

    EngineHost& m_host;
    PollingPassInputs m_inputs;
    const Clock& m_clock;
};

} // namespace app
