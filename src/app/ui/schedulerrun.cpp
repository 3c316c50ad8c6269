#include "app/ui/schedulerrun.h"

#include "app/U_ThreadManager.h"
#include "app/pollingpass.h"
#include "db/connection.h"

namespace ui {

namespace {

// The run as the program has it: the scheduler `FThreadManager` and the polling pass that feeds it, the pass reading
// the window's current state before each tick.
class SchedulerRun final : public RunEngine {
public:
    explicit SchedulerRun(const RunContext& context)
        : m_context(context)
        , m_scheduler(context.timings.schedulerTick)
        , m_pass(context.host, fixedInputs(context, m_scheduler))
    {
    }

    void TimerExecute() override
    {
        refreshInputs();
        m_pass.TimerExecute();
    }
    [[nodiscard]] int Count() const override { return m_scheduler.Count(); }
    void IniciarExecucao() override { m_scheduler.IniciarExecucao(); }
    void ClearThreadQueue() override { m_scheduler.ClearThreadQueue(); }

private:
    static app::PollingPassInputs fixedInputs(const RunContext& context, app::TThreadManager& scheduler)
    {
        app::PollingPassInputs inputs;
        inputs.registry = context.cnpjList;
        inputs.scheduler = &scheduler;
        inputs.pollTimerEnabled = context.pollTimerEnabled;
        inputs.logCheck = context.logCheck;
        inputs.timings = context.timings;
        return inputs;
    }

    // What the operator may change between ticks: the connection list, test mode, the model, developer mode.
    void refreshInputs()
    {
        app::PollingPassInputs& inputs = m_pass.inputs();
        inputs.connections.clear();
        for (const auto& connection : m_context.conexoes)
            if (connection)
                inputs.connections.append(connection.get());
        inputs.testMode = m_context.testMode && m_context.testMode();
        inputs.modelOverride = m_context.tipoModelo ? m_context.tipoModelo() : QString();
        inputs.inDevMode = m_context.inDevMode && m_context.inDevMode();
        inputs.devConnections = m_context.devConnections ? m_context.devConnections() : nullptr;
    }

    RunContext m_context;
    // Declared before the pass, which points to it; destroyed after it, disposing of queued workers.
    app::TThreadManager m_scheduler;
    app::PollingPass m_pass;
};

} // namespace

RunEngineFactory schedulerRunFactory()
{
    return [](const RunContext& context) { return std::make_unique<SchedulerRun>(context); };
}

} // namespace ui
