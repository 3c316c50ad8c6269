#pragma once

#include "app/U_CNPJs.h"
#include "app/clock.h"
#include "app/enginehost.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace app {
class ConnectionSelection;
}
namespace db {
class Connection;
}

namespace ui {

// What one run's scheduler and polling pass see of the window.
struct RunContext {
    app::EngineHost& host;
    // The run's company registry (`FCnpjList`).
    std::shared_ptr<app::TCnpjList> cnpjList;
    // The connection list (`FConexoes`), scanned by the pass on the UI thread.
    std::vector<std::unique_ptr<db::Connection>>& conexoes;
    // The poll timer is still enabled (a stop has not been asked for).
    std::function<bool()> pollTimerEnabled;
    // "Modo Teste." and "Tipo Modelo" of the developer panel; developer mode itself.
    std::function<bool()> testMode;
    std::function<QString()> tipoModelo;
    std::function<bool()> inDevMode;
    const app::EngineTimings& timings;
    // The window's log check, run at the end of each scanning pass.
    std::function<void()> logCheck = {};
    // The developer-mode connection table; none until developer mode provides one.
    std::function<const app::ConnectionSelection*()> devConnections = {};
};

// One run's scheduler (`FThreadManager`) with the polling pass that feeds it, as the window drives them. Created by
// "Iniciar", destroyed at the end of the stop.
class RunEngine {
public:
    virtual ~RunEngine() = default;
    // One tick of the poll timer: the polling pass.
    virtual void TimerExecute() = 0;
    // Workers queued and not started yet.
    [[nodiscard]] virtual int Count() const = 0;
    // Re-arms the scheduler when workers are queued.
    virtual void IniciarExecucao() = 0;
    // Disposes of every queued worker that never started.
    virtual void ClearThreadQueue() = 0;
};

using RunEngineFactory = std::function<std::unique_ptr<RunEngine>(const RunContext&)>;

} // namespace ui
