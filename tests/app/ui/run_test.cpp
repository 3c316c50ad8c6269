// Runs through the main window with the program's own engine: the scheduler, the polling pass and real workers with
// the companies' components, against the PostgreSQL fixture and the local HTTPS stand-in of the tax services.
#include "app/U_Global_Library.h"
#include "app/U_ThreadManager.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/U_Tavorim.h"
#include "app/ui/logview.h"
#include "app/ui/schedulerrun.h"
#include "app/ui/threadsativasmodel.h"
#include "app/ui/uitest.h"
#include "support/polledworld.h"

#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The closing log line that every stop waits for; the tests check that it appears exactly once and
// comes after the stop request.
const QString kEnd = u"Processo encerrado. Conexões fechadas."_s;

// The fixture builds the polled world and the library in SetUp but leaves the window to open(), so
// a test can change the timings before the window takes them.
class RunWindow : public uitest::FixtureTest {
protected:
    void SetUp() override
    {
        uitest::FixtureTest::SetUp();
        // When the base fixture skipped or failed fatally, world, library and window stay null and
        // the test body must not go on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The world works on the fixture's connection and starts from a fixed clock value, so
        // which resources are due is the same in every run.
        world = std::make_unique<polledworld::World>(*connection, u"01/01/2024 00:00:00"_s);
        library = std::make_unique<app::TGlobal_Library>(uitest::fixtureSettings());
        library->Conectar(pgtest::env("TAVORIM_PG_DATABASE"), u"1"_s, pgtest::env("TAVORIM_PG_USER"),
                          pgtest::env("TAVORIM_PG_PASSWORD"));
        // Short engine and grid intervals let several polling passes, refreshes and stop waits fit
        // well inside the 30-second waits the tests use.
        timings.engine.pollInterval = 100ms;
        timings.engine.schedulerTick = 10ms;
        timings.engine.stopMonitor = 20ms;
        timings.engine.housekeeping = 1h; // not part of these runs
        timings.engine.intakePause = 0ms;
        timings.gridRefresh = 100ms;
        timings.forcedWaitStep = 5ms;
        timings.disconnectPause = 1ms;
    }

    void open()
    {
        // The window keeps references to the library, dialog and notifier, so they must outlive
        // it.
        window = std::make_unique<ui::TF_Tavorim>(*library, confirm, notifier, ui::schedulerRunFactory(), timings);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The world is tied to a single connection, so exactly one is required before the run
        // starts.
        ASSERT_EQ(window->conexoes().size(), 1u);
        world->hideOtherApis(*window->conexoes()[0]);
    }

    void TearDown() override
    {
        // Workers a forced stop left running still report to the window.
        EXPECT_TRUE(QTest::qWaitFor([] { return app::TThreadManager::startedThreads() == 0; }, 30000));
        // The window is destroyed before the library and world it was built on; the thread wait
        // above comes first so no worker reports to a window that is gone.
        window.reset();
        library.reset();
        world.reset();
        uitest::FixtureTest::TearDown();
    }

    QStringList logLines() { return window->log().lines(); }
    [[nodiscard]] QString logText() { return logLines().join(u'\n'); }
    // Waits for an exact, whole log line; on timeout the failure message prints the whole log so
    // the stalled step can be found.
    void waitForLine(const QString& line)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return logLines().contains(line); }, 30000)) << line.toStdString() << "\n"
                                                                                       << logText().toStdString();
    }
    // Index of the first line ending so, from `from` on; -1 when none.
    int lineEnding(const QString& end, int from = 0)
    {
        // Takes the log once, so the search runs over a fixed list even while workers keep
        // writing.
        const QStringList lines = logLines();
        for (int i = from; i < lines.size(); ++i)
            if (lines.at(i).endsWith(end))
                return i;
        return -1;
    }

    ui::WindowTimings timings;
    std::unique_ptr<polledworld::World> world;
    uitest::RecordingNotifier notifier;
    ui::TFormConfirmClose confirm;
    std::unique_ptr<app::TGlobal_Library> library;
    std::unique_ptr<ui::TF_Tavorim> window;
};

TEST_F(RunWindow, IniciarPollsEveryDueResourceAndPararEndsTheRun)
{
    open();
    window->ckbLogShow->click();
    // The scheduler starts the run; with two companies that each have an NFE and a CTE resource,
    // four asks are expected in total.
    window->btnIniciar->click();
    // Two passes: one worker per company, then the rows left; then nothing is due for an hour.
    EXPECT_TRUE(QTest::qWaitFor([&] { return world->asks().size() == 4 && window->workerRowCount() == 0; }, 30000))
        << logText().toStdString();
    // Each company ends with one consultation per model at NSU 3, two stored documents and both
    // resource rows carrying status 138.
    for (const polledworld::World::Company& c : world->companies()) {
        QStringList rows = world->consultations(c.code);
        rows.sort();
        EXPECT_EQ(rows, (QStringList{u"CTE|000000000000003"_s, u"NFE|000000000000003"_s}));
        for (qint64 resource : {c.nfeResource, c.cteResource})
            EXPECT_TRUE(world->resourceRow(resource).startsWith(u"138|Documento(s) localizado(s)|000000000000003|"_s));
        EXPECT_EQ(world->documents(c.code).size(), 2);
    }
    // Each worker's lines in the order of its cycle, after the start of the run.
    EXPECT_EQ(logLines().value(0), u"Processo iniciado."_s);
    // For each company and model, the worker's start line is found first, and then each step must
    // appear after the previous one, matched by the "CNPJ: <cnpj> - <step>" part.
    for (const polledworld::World::Company& c : world->companies())
        for (const QString& model : {u"NFE"_s, u"CTE"_s}) {
            SCOPED_TRACE((c.cnpj + u" "_s + model).toStdString());
            const QString p = model + u"|"_s + c.cnpj + u"|"_s + QString::number(c.code);
            int at = lineEnding(model + u"|"_s + c.cnpj + u" Thread Iniciada..."_s);
            ASSERT_GT(at, 0) << logText().toStdString();
            for (const QString& step :
                 {p + u"|Inicio Consulta "_s, p + u"|Termino Consulta "_s, p + u"|Novo ultNSU: 000000000000003"_s,
                  p + u"|updateConsultaDFe|138"_s, p + u"|updateConsultaDFe Finalizada"_s,
                  p + u"|Aguardando Próxima Consulta..."_s, u"Destruindo componentes..."_s, u"Thread encerrada."_s}) {
                const int next = [&] {
                    const QStringList lines = logLines();
                    for (int i = at + 1; i < lines.size(); ++i)
                        if (lines.at(i).contains(u"CNPJ: "_s + c.cnpj + u" - "_s + step))
                            return i;
                    return -1;
                }();
                EXPECT_GT(next, at) << step.toStdString();
                at = next;
            }
        }
    // No line in the whole run may mention an error.
    EXPECT_FALSE(logText().contains(u"Erro"_s)) << logText().toStdString();

    window->btnParar->click();
    waitForLine(kEnd);
    const QStringList lines = logLines();
    // The stop request and the closing line must be the last two lines, so nothing is logged after
    // the run closes.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{u"Solicitando parada do processo..."_s, kEnd}));
    EXPECT_TRUE(window->btnIniciar->isEnabled());
    // After a normal stop, the window has released its thread manager and company list.
    EXPECT_EQ(window->threadManager(), nullptr);
    EXPECT_EQ(window->cnpjList(), nullptr);
}

TEST_F(RunWindow, AStopWithQueuedWorkersEndsOnceTheSchedulerHasRunThemAll)
{
    // A slow scheduler tick keeps the first pass's workers queued long enough for the stop to
    // arrive before any of them starts.
    timings.engine.schedulerTick = 300ms;
    open();
    window->btnIniciar->click();
    // The first pass queued one worker per company; none has started yet.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->threadManager() && window->threadManager()->Count() == 2; }, 10000));
    window->btnParar->click();
    // The ordinary stop first reports the two queued workers and then waits for the scheduler to
    // run them.
    waitForLine(u"Aguardando threads: 2 ativas, 2 na fila"_s);
    waitForLine(kEnd);
    // Both queued workers ran to their end before the run closed; the rows left wait for another run.
    EXPECT_EQ(world->asks().size(), 2);
    EXPECT_LT(lineEnding(u"Thread encerrada."_s), lineEnding(kEnd));
    EXPECT_EQ(logLines().count(kEnd), 1);
    EXPECT_EQ(window->workerRowCount(), 0);
    EXPECT_EQ(window->threadManager(), nullptr);
}

TEST_F(RunWindow, AForcedStopClosesTheRunWhileWorkersStillWaitForTheService)
{
    // Two-second answers keep both workers waiting on the service when the forced stop is
    // requested.
    world->delayAnswers(2000);
    open();
    window->btnIniciar->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->asks().size() == 2; }, 10000)) << logText().toStdString();
    window->ckbStopForce->setChecked(true);
    window->btnParar->click();
    waitForLine(kEnd);
    const QString waiting = u"Aguardando término das threads... 2 ativas, 0 na fila"_s;
    const QStringList lines = logLines();
    const int stop = int(lines.indexOf(u"Solicitando parada do processo..."_s));
    ASSERT_GE(stop, 0);
    // The forced stop logs its wait line three times and then closes the run, even though both
    // workers are still active.
    EXPECT_EQ(lines.mid(stop), (QStringList{u"Solicitando parada do processo..."_s, waiting, waiting, waiting, kEnd}));
    EXPECT_EQ(window->threadManager(), nullptr);
    EXPECT_EQ(window->cnpjList(), nullptr);
    // The run is closed, but the two workers still count as started until their answers arrive.
    EXPECT_EQ(app::TThreadManager::startedThreads(), 2);

    // The workers end later, with their company records and components still theirs, and are disposed of without
    // the scheduler; their cycle still records the answer.
    EXPECT_TRUE(QTest::qWaitFor([] { return app::TThreadManager::startedThreads() == 0; }, 30000));
    // At least one worker ends after the closing line, which shows the run closed without waiting
    // for it.
    EXPECT_EQ(lineEnding(u"Thread encerrada."_s, lineEnding(kEnd)) > 0, true);
    const QStringList after = logLines().mid(lineEnding(kEnd));
    // Both workers end after the run has closed, each logging its own end line.
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const QString& l) { return l.endsWith(u" - Thread encerrada."_s); }),
              2);
    // Each company still has its one consultation recorded, because the late answers finish the
    // workers' cycles.
    for (const polledworld::World::Company& c : world->companies())
        EXPECT_EQ(world->consultations(c.code).size(), 1);
    EXPECT_TRUE(window->btnIniciar->isEnabled());
}

TEST_F(RunWindow, ExitWhileWorkersRunClosesByItselfOnceTheyEnd)
{
    // Half-second answers keep both workers busy when the window is asked to close.
    world->delayAnswers(500);
    open();
    QSignalSpy closed(window.get(), &ui::TF_Tavorim::closedForGood);
    bool programEnded = false;
    // As the program does: it ends once no started worker is left.
    QObject::connect(window.get(), &ui::TF_Tavorim::closedForGood, window.get(),
                     [&] { app::TThreadManager::WhenAllCompleted(window.get(), [&] { programEnded = true; }); });
    window->btnIniciar->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->asks().size() == 2; }, 10000)) << logText().toStdString();
    // The confirm dialog is answered by choosing to close and pressing Return.
    uitest::answerNextModal([this](QWidget* modal) {
        ASSERT_EQ(modal, &confirm);
        confirm.rbFechar->setChecked(true);
        QTest::keyClick(&confirm, Qt::Key_Return);
    });
    window->close();
    // With workers still running, close() leaves the window visible, appClose reports true, and
    // the final-close signal is held back.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->appClose());
    EXPECT_EQ(closed.count(), 0);
    // Once the workers end, the window hides itself and emits the final-close signal exactly once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return programEnded; }, 30000)) << logText().toStdString();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(app::TThreadManager::startedThreads(), 0);
    for (const polledworld::World::Company& c : world->companies())
        EXPECT_EQ(world->consultations(c.code).size(), 1);
    // Exiting issues exactly one stop request, and the closing line is the last line in the log.
    EXPECT_EQ(logLines().count(u"Solicitando parada do processo..."_s), 1);
    EXPECT_EQ(logLines().last(), kEnd);
}

// The main window after a real run, kept as the test run's artefact (TAVORIM_ARTIFACT_DIR, else the working folder).
// Under Xvfb when the suite has it, else offscreen.
TEST_F(RunWindow, AScreenshotAfterARunIsKept)
{
    open();
    window->ckbLogShow->click();
    window->btnIniciar->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return world->asks().size() == 4 && window->workerRowCount() == 0; }, 30000));
    window->btnParar->click();
    waitForLine(kEnd);
    // Refreshing the grid by hand, selecting a row and waiting briefly make the screenshot show
    // the run's final state.
    window->TimerRefreshTimer();
    window->grd_Consulta->selectRow(0);
    QTest::qWait(50);

    QString folder = qEnvironmentVariable("TAVORIM_ARTIFACT_DIR");
    // With no artefact folder set, the screenshot goes to the working folder, which is created if
    // needed.
    if (folder.isEmpty())
        folder = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPixmap shot = window->grab();
    // The grab must cover the whole window before it is saved.
    EXPECT_EQ(shot.size(), window->size());
    EXPECT_TRUE(shot.save(QDir(folder).filePath(u"main-window.png"_s)));
}

} // namespace
