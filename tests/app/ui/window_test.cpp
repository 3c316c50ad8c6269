// The main window against the PostgreSQL fixture, offscreen: grid, log, run control, stop monitor, close dialog and
// tray (and its fallback). The run is a scripted queue here, so every close-down path can be driven step by step.
#include "app/U_Global_Library.h"
#include "app/connectionfile.h"
#include "app/pollingpass.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/U_Tavorim.h"
#include "app/ui/connectionlistmodel.h"
#include "app/ui/developerpanels.h"
#include "app/ui/logview.h"
#include "app/ui/resourcegridmodel.h"
#include "app/ui/threadsativasmodel.h"
#include "app/ui/uitest.h"
#include "support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Resource rows of this test's own companies, not due for a year, so a polling pass elsewhere leaves them alone.
const QString kCertificatePassword = u"segredo-do-certificado"_s;

// Deletes before it inserts, so rows left behind by an interrupted earlier run cannot collide with
// the new ones. It then seeds two companies, their certificate parameters holding
// kCertificatePassword, and three resource rows. Each resource's next query is written as text one
// year ahead in DD/MM/YYYY HH24:MI:SS form.
void seedResources(db::Connection& connection)
{
    // The three delete ranges are the same ones removeResources clears, so the ids 91601–91609 and
    // companies 9161–9169 belong to this test alone. Rows 91601 and 91602 share a company but
    // carry different status texts, and 91603 has a NULL status.
    const QStringList statements = {
        u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso BETWEEN 91601 AND 91609"_s,
        u"DELETE FROM plinsa_fis.empresa WHERE codigo_empresa BETWEEN 9161 AND 9169"_s,
        u"DELETE FROM plinsa_nfe.parametros WHERE codigo_empresa BETWEEN 9161 AND 9169"_s,
        u"INSERT INTO plinsa_fis.empresa VALUES (9161, '91610000000191', 'SP'), (9162, '91620000000191', 'MG')"_s,
        u"INSERT INTO plinsa_nfe.parametros VALUES (9161, '/certificados/9161.pfx', '"_s + kCertificatePassword +
            u"'), (9162, '/certificados/9162.pfx', '"_s + kCertificatePassword + u"')"_s,
        u"INSERT INTO plinsa_mat.integracao_recurso VALUES "
        "(91601, 1, 'T', '91610000000191', 'NFe', 60, to_char(now() + interval '1 year', 'DD/MM/YYYY HH24:MI:SS'), "
        "'138|Documento localizado', NULL), "
        "(91602, 1, 'T', '91610000000191', 'CTe', 60, to_char(now() + interval '1 year', 'DD/MM/YYYY HH24:MI:SS'), "
        "'137|Nenhum documento localizado', NULL), "
        "(91603, 1, 'T', '91620000000191', 'NFe', 30, to_char(now() + interval '1 year', 'DD/MM/YYYY HH24:MI:SS'), "
        "NULL, NULL)"_s,
    };
    // The statements run one at a time in list order; the deletes must precede the inserts for the
    // reason above.
    for (const QString& statement : statements)
        connection.execDirect(statement);
}

// Mirrors the deletes of seedResources. TearDown calls it only when the base fixture opened a
// connection.
void removeResources(db::Connection& connection)
{
    connection.execDirect(
        u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso BETWEEN 91601 AND 91609"_s);
    connection.execDirect(u"DELETE FROM plinsa_fis.empresa WHERE codigo_empresa BETWEEN 9161 AND 9169"_s);
    connection.execDirect(u"DELETE FROM plinsa_nfe.parametros WHERE codigo_empresa BETWEEN 9161 AND 9169"_s);
}

// Each test gets a library logged in to the fixture database and a shown window with short
// timings. The window's run engine is a ScriptedRun, which the fixture watches through `run`.
class Window : public uitest::FixtureTest {
protected:
    void SetUp() override
    {
        uitest::FixtureTest::SetUp();
        // A skipped or failed base SetUp leaves `connection` unusable, so nothing is seeded and no
        // window is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Seeding comes before the window exists, so the grid's first load already sees rows
        // 91601–91603.
        seedResources(*connection);
        library = std::make_unique<app::TGlobal_Library>(uitest::fixtureSettings());
        library->Conectar(pgtest::env("TAVORIM_PG_DATABASE"), u"1"_s, pgtest::env("TAVORIM_PG_USER"),
                          pgtest::env("TAVORIM_PG_PASSWORD"));
        // These short intervals let every wait below finish well inside its qWaitFor timeout.
        // pollInterval is the 30 that TestModeSetsThePollInterval… expects at start, and the two
        // test-mode values are its 20 and 40.
        ui::WindowTimings timings;
        timings.engine.pollInterval = 30ms;
        timings.engine.pollIntervalTestMode = 20ms;
        timings.engine.pollIntervalAfterTestMode = 40ms;
        timings.engine.stopMonitor = 20ms;
        // An hour never elapses during a test, so housekeeping runs only when a test calls
        // TimerLimpezaTimer itself.
        timings.engine.housekeeping = 1h; // driven by hand
        timings.gridRefresh = 50ms;
        // Keeps the forced stop's thirty sleeps down to milliseconds.
        timings.forcedWaitStep = 1ms;
        timings.disconnectPause = 1ms;
        // The window is given references to the library, `confirm` and `notifier`, so those must
        // outlive it. It owns the run it gets from the factory.
        window = std::make_unique<ui::TF_Tavorim>(
            *library, confirm, notifier,
            [this](const ui::RunContext& context) {
                // The factory runs only when the window asks for a run, so `run` stays nullptr
                // until Iniciar is clicked. The fixture keeps a raw pointer to the object the
                // window owns, to set `queued` and read the counters.
                auto run = std::make_unique<uitest::ScriptedRun>(context);
                this->run = run.get();
                return run;
            },
            timings);
        window->show();
        // ASSERT ends SetUp, and with it the test, if the offscreen window never reports being
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // The window goes before the library it was built on; the seeded rows are removed only
        // after both are gone.
        window.reset();
        library.reset();
        if (connection)
            removeResources(*connection);
        uitest::FixtureTest::TearDown();
    }

    QStringList logLines() { return window->log().lines(); }
    bool logHas(const QString& line) { return logLines().contains(line); }
    void waitForLine(const QString& line)
    {
        // On timeout the message holds the awaited line and the whole log, one entry per line.
        EXPECT_TRUE(QTest::qWaitFor([&] { return logHas(line); }, 10000)) << line.toStdString() << "\n"
                                                                          << logLines().join(u'\n').toStdString();
    }
    // Answers the close dialog with the given choice when it shows; records the choice it showed.
    void answerCloseDialog(bool minimise, bool* showedMinimise = nullptr)
    {
        // The lambda runs later, from the poll timer inside the dialog's own event loop, after
        // this function has returned. It therefore copies its arguments, and `showedMinimise` must
        // point at something that outlives the dialog.
        uitest::answerNextModal([=, this](QWidget* modal) {
            // Any other modal widget would mean the window opened something unexpected; ASSERT
            // stops the answer there.
            ASSERT_EQ(modal, &confirm);
            // The choice is read before it is changed, so it records what the dialog preselected
            // when it appeared.
            if (showedMinimise)
                *showedMinimise = confirm.rbMinimizar->isChecked();
            (minimise ? confirm.rbMinimizar : confirm.rbFechar)->setChecked(true);
            // Return accepts the dialog with the radio button just checked.
            QTest::keyClick(&confirm, Qt::Key_Return);
        });
    }

    // The connection file of developer mode goes here.
    testenv::ProgramFolder folder;
    // The notifier's boxes are recorded, not shown, so tests can read `errors` and `warnings`
    // without a modal blocking them.
    uitest::RecordingNotifier notifier;
    ui::TFormConfirmClose confirm;
    std::unique_ptr<app::TGlobal_Library> library;
    std::unique_ptr<ui::TF_Tavorim> window;
    // Valid only while the window still holds the run it created.
    uitest::ScriptedRun* run = nullptr;
};

TEST_F(Window, ShowsTheResourcesWithOnlyTheGridsColumnsAndNeverTheCertificatePassword)
{
    ui::ResourceGridModel& model = window->resources();
    // An immediately invoked lambda builds the header list in column order, so the comparison also
    // checks the order.
    const QStringList headers = [&] {
        QStringList list;
        for (int c = 0; c < model.columnCount(); ++c)
            list.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        return list;
    }();
    EXPECT_EQ(headers, (QStringList{u"Empresa"_s, u"CNPJ"_s, u"Recurso"_s, u"Próxima Consulta"_s, u"Status Processo"_s,
                                    u"ID Integração"_s, u"Ultima Consulta"_s}));
    // Status Processo stays visible while the two trailing columns exist in the model but are
    // hidden in the grid.
    EXPECT_FALSE(window->grd_Consulta->isColumnHidden(ui::ResourceGridModel::StatusProcesso));
    EXPECT_TRUE(window->grd_Consulta->isColumnHidden(ui::ResourceGridModel::IdIntegracao));
    EXPECT_TRUE(window->grd_Consulta->isColumnHidden(ui::ResourceGridModel::UltimaConsulta));

    const int row = model.rowOfId(u"91601"_s);
    // ASSERT stops the test rather than index the model with a negative row when 91601 is missing.
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.index(row, ui::ResourceGridModel::Empresa).data().toString(), u"9161"_s);
    EXPECT_EQ(model.index(row, ui::ResourceGridModel::Cnpj).data().toString(), u"91610000000191"_s);
    EXPECT_EQ(model.index(row, ui::ResourceGridModel::Recurso).data().toString(), u"NFe"_s);
    EXPECT_EQ(model.index(row, ui::ResourceGridModel::StatusProcesso).data().toString(), u"138|Documento localizado"_s);
    // Nothing the model holds, in any role, is the certificate's password or path.
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::EditRole, Qt::UserRole}) {
                const QString text = model.index(r, c).data(role).toString();
                EXPECT_FALSE(text.contains(kCertificatePassword));
                EXPECT_FALSE(text.contains(u".pfx"_s));
            }
    // The log is hidden until asked for; the connection list holds one clone of the login, not yet connected.
    EXPECT_FALSE(window->log().isVisible());
    window->ckbLogShow->click();
    EXPECT_TRUE(window->log().isVisible());
    ASSERT_EQ(window->conexoes().size(), 1u);
    EXPECT_FALSE(window->conexoes()[0]->connected());
    // The navigator reads "<current> de <total>", with the current row at 1 after the first load.
    EXPECT_EQ(window->findChild<QLabel*>(u"navigatorInfo"_s)->text(), u"1 de "_s + QString::number(model.rowCount()));
}

TEST_F(Window, IniciarRunsPassesAndPararEndsAtTheFirstMonitorTickWhenNothingIsLeft)
{
    EXPECT_TRUE(window->btnIniciar->isEnabled());
    EXPECT_FALSE(window->btnParar->isEnabled());
    // Starting swaps the two buttons' enabled states, creates the CNPJ list and opens the
    // running-workers table.
    window->btnIniciar->click();
    EXPECT_FALSE(window->btnIniciar->isEnabled());
    EXPECT_TRUE(window->btnParar->isEnabled());
    ASSERT_NE(run, nullptr);
    EXPECT_NE(window->cnpjList(), nullptr);
    EXPECT_TRUE(window->threadsAtivas().isOpen());
    // The first pass follows one poll interval later, then one per interval.
    EXPECT_EQ(run->passes, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return run->passes >= 2; }, 5000));

    window->btnParar->click();
    // Between Parar and the end of the stop, both buttons are disabled, so no second start or stop
    // can be issued.
    EXPECT_FALSE(window->btnParar->isEnabled());
    EXPECT_FALSE(window->btnIniciar->isEnabled());
    // Taken right after Parar, to check at the end that at least two passes ran before the stop.
    const int passes = run->passes;
    waitForLine(u"Processo encerrado. Conexões fechadas."_s);
    // With `queued` at 0 and no worker rows, the first monitor tick ends the run, so no waiting
    // line comes between the request and the end.
    EXPECT_EQ(logLines(), (QStringList{u"Processo iniciado."_s, u"Solicitando parada do processo..."_s,
                                       u"Processo encerrado. Conexões fechadas."_s}));
    EXPECT_TRUE(window->btnIniciar->isEnabled());
    EXPECT_FALSE(window->btnParar->isEnabled());
    // The end tears down everything the start built, and both the poll and stop-monitor timers are
    // stopped.
    EXPECT_EQ(window->threadManager(), nullptr);
    EXPECT_EQ(window->cnpjList(), nullptr);
    EXPECT_FALSE(window->threadsAtivas().isOpen());
    EXPECT_FALSE(window->Timer->isActive());
    EXPECT_FALSE(window->TimerStop->isActive());
    EXPECT_GE(passes, 2);
}

TEST_F(Window, AStopWithQueuedWorkersWaitsUntilTheQueueIsEmpty)
{
    window->btnIniciar->click();
    // Count() now reports two queued workers, so the stop monitor cannot end the run.
    run->queued = 2;
    window->btnParar->click();
    // The waiting line repeats on every tick; seeing it twice shows the monitor ticked again
    // instead of ending. "ativas" counts worker rows, while "na fila" is Count().
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logLines().count(u"Aguardando threads: 0 ativas, 2 na fila"_s) >= 2; }, 5000));
    EXPECT_FALSE(logHas(u"Processo encerrado. Conexões fechadas."_s));
    // The scheduler starts one; its worker adds its row, then ends.
    run->queued = 1;
    window->addWorkerRow(7, u"10:00:00"_s, u"Create"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logHas(u"Aguardando threads: 1 ativas, 1 na fila"_s); }, 5000));
    // Both counts reach zero only after the queue is emptied and the row removed, and only then
    // does the stop end.
    run->queued = 0;
    window->removeWorkerRow(7);
    waitForLine(u"Processo encerrado. Conexões fechadas."_s);
    EXPECT_EQ(logLines().last(), u"Processo encerrado. Conexões fechadas."_s);
    EXPECT_TRUE(window->btnIniciar->isEnabled());
}

TEST_F(Window, AForcedStopEndsAfterThirtySleepsWithTheWaitingLineAfterEveryTenth)
{
    window->btnIniciar->click();
    window->addWorkerRow(11, u"10:00:00"_s, u"ConsultarDFe"_s);
    // With forced stop checked, the run ends although row 11 is never removed.
    window->ckbStopForce->setChecked(true);
    window->btnParar->click();
    waitForLine(u"Processo encerrado. Conexões fechadas."_s);
    const QString waiting = u"Aguardando término das threads... 1 ativas, 0 na fila"_s;
    // Thirty sleeps with a line after every tenth give exactly three waiting lines, each reporting
    // the one remaining row and the empty queue.
    EXPECT_EQ(logLines(), (QStringList{u"Processo iniciado."_s, u"Solicitando parada do processo..."_s, waiting,
                                       waiting, waiting, u"Processo encerrado. Conexões fechadas."_s}));
    EXPECT_EQ(window->threadManager(), nullptr);
    // The rows were discarded with the table; a late step or removal from the worker does nothing.
    EXPECT_EQ(window->workerRowCount(), 0);
    // Calls for an id whose row was discarded are no-ops: the count stays 0 and nothing fails.
    window->setWorkerStep(11, u"late"_s);
    window->removeWorkerRow(11);
    EXPECT_EQ(window->workerRowCount(), 0);
}

TEST_F(Window, HousekeepingReconnectsTheListAndReArmsAQueue)
{
    window->btnIniciar->click();
    run->queued = 3;
    // Called by hand because the housekeeping interval is an hour.
    window->TimerLimpezaTimer();
    const QString database = pgtest::env("TAVORIM_PG_DATABASE");
    // The list's clone starts disconnected, so housekeeping reconnects it and logs the database
    // name. The queue of 3 is then logged and re-armed once through IniciarExecucao.
    EXPECT_EQ(logLines(),
              (QStringList{u"Processo iniciado."_s, u"Conexão reconectada: "_s + database, u"Threads na fila: 3"_s}));
    EXPECT_EQ(run->rearms, 1);
    EXPECT_TRUE(window->conexoes()[0]->connected());
    // Connected now: nothing more to reconnect.
    run->queued = 0;
    // With the clone connected and `queued` at 0, this pass logs nothing, so the log keeps its
    // three lines.
    window->TimerLimpezaTimer();
    EXPECT_EQ(logLines().size(), 3);
}

TEST_F(Window, ExitWhileWorkersRunStopsAndClosesByItselfOnceTheyEnd)
{
    // closedForGood is what tells the program the window is finished; its count shows whether the
    // close really happened.
    QSignalSpy closed(window.get(), &ui::TF_Tavorim::closedForGood);
    window->btnIniciar->click();
    window->addWorkerRow(21, u"10:00:00"_s, u"ConsultarDFe"_s);
    // Arms the answer first, because close() opens the dialog with exec() and blocks until the
    // poll timer answers it.
    answerCloseDialog(false);
    window->close();
    // Choosing exit while row 21 exists only requests the stop; the window stays up and appClose()
    // reports the close as pending.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->appClose());
    EXPECT_TRUE(logHas(u"Solicitando parada do processo..."_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logHas(u"Aguardando threads: 1 ativas, 0 na fila"_s); }, 5000));
    EXPECT_EQ(closed.count(), 0);
    // Removing the last row lets the monitor end the stop, after which the window closes itself
    // and emits closedForGood once.
    window->removeWorkerRow(21);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(closed.count(), 1);
    // The pending close did not request a second stop, and closing for good emptied the connection
    // list.
    EXPECT_EQ(logLines().count(u"Solicitando parada do processo..."_s), 1);
    EXPECT_TRUE(window->conexoes().empty());
}

TEST_F(Window, TheCloseDialogMinimisesOrExitsAndKeepsTheLastChoice)
{
    QSignalSpy closed(window.get(), &ui::TF_Tavorim::closedForGood);
    window->ckbLogShow->click();
    window->appendLogLine(u"uma linha"_s);

    // Minimise: without a tray (offscreen) the window is minimised instead of hidden, and stays open.
    bool showedMinimise = false;
    // At the first close the dialog preselects Minimizar, which `showedMinimise` confirms.
    answerCloseDialog(true, &showedMinimise);
    window->close();
    EXPECT_TRUE(showedMinimise);
    EXPECT_EQ(closed.count(), 0);
    // Offscreen platforms usually have no system tray, so the else branch is the one normally
    // taken.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(window->trayIcon().isVisible());
    } else {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 2000));
        EXPECT_FALSE(window->trayIcon().isVisible());
    }

    // "Abrir" shows the window again, which clears the log.
    window->actMostrarForm->trigger();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    // Showing the window again cleared the line appended before minimising.
    EXPECT_EQ(window->log().lineCount(), 0);

    // "Fechar" asks again with the last choice preselected; this time the program exits.
    answerCloseDialog(false, &showedMinimise);
    window->actFechaForm->trigger();
    EXPECT_TRUE(showedMinimise);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed.count(), 1);
    // The exit choice stays checked on the dialog that is kept for the next time.
    EXPECT_TRUE(confirm.rbFechar->isChecked());
}

TEST_F(Window, ADoubleClickOnTheTrayIconBringsTheWindowBackAndNoClickOpensAMenu)
{
    QSystemTrayIcon& tray = window->trayIcon();
    window->appendLogLine(u"uma linha"_s);
    // Minimised to the tray, as "Minimizar para bandeja" leaves it where the desktop has one.
    window->hide();
    tray.show();

    // The desktop reports a double click as a click followed by the double click: the click opens no menu that
    // would take the second click, and changes nothing.
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(tray.contextMenu()->isVisible());
    EXPECT_FALSE(window->isVisible());
    emit tray.activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    // The double click restores the window, hides the tray icon and clears the log line appended
    // above.
    EXPECT_FALSE(tray.isVisible());
    EXPECT_EQ(window->log().lineCount(), 0);

    // The menu is the one the desktop opens on the context-menu activation; that activation opens nothing itself.
    window->hide();
    tray.show();
    // The Context activation changes nothing itself; the menu checked below is whatever
    // contextMenu() returns.
    emit tray.activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(window->isVisible());
    QStringList items;
    for (const QAction* action : tray.contextMenu()->actions())
        items.append(action->text());
    // Exactly two actions, in this order.
    EXPECT_EQ(items, (QStringList{u"Abrir"_s, u"Fechar"_s}));
    window->actMostrarForm->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(tray.isVisible());
}

TEST_F(Window, AStopWhileTheGridsConnectionIsDownDiscardsTheWorkerRowsAndEnds)
{
    window->btnIniciar->click();
    window->addWorkerRow(41, u"10:00:00"_s, u"ConsultarDFe"_s);
    // The grid shows the login's database, whose session is lost before the monitor's first tick.
    ASSERT_EQ(window->gridConnection(), &library->DBXConnection());
    library->DBXConnection().disconnect();
    window->btnParar->click();
    waitForLine(u"Processo encerrado. Conexões fechadas."_s);
    // No waiting line appears although row 41 exists: with the grid's connection down, the rows
    // are discarded and the stop ends at once.
    EXPECT_EQ(logLines(), (QStringList{u"Processo iniciado."_s, u"Solicitando parada do processo..."_s,
                                       u"Processo encerrado. Conexões fechadas."_s}));
    EXPECT_FALSE(window->threadsAtivas().isOpen());
    EXPECT_EQ(window->threadManager(), nullptr);
    EXPECT_TRUE(window->btnIniciar->isEnabled());
    // The worker, still running, ends later: its step and its removal find no row.
    window->setWorkerStep(41, u"late"_s);
    window->removeWorkerRow(41);
    EXPECT_EQ(window->workerRowCount(), 0);
}

TEST_F(Window, TheLogIsPlainTextAndIsClearedWholePastItsLimit)
{
    window->appendLogLine(u"<b>não</b> &amp; <?xml version=\"1.0\"?><retDistDFeInt/>"_s);
    // Markup and entities come back unchanged, which shows the log shows them as text and does not
    // render them.
    EXPECT_EQ(window->log().toPlainText(), u"<b>não</b> &amp; <?xml version=\"1.0\"?><retDistDFeInt/>"_s);

    window->log().clear();
    for (int i = 1; i <= ui::LogView::kMaxLines; ++i)
        window->appendLogLine(QString::number(i));
    // LogCheck keeps exactly kMaxLines lines; it clears only once the count passes the limit.
    window->LogCheck();
    EXPECT_EQ(window->log().lineCount(), ui::LogView::kMaxLines);
    window->appendLogLine(u"1001"_s);
    window->LogCheck();
    // One line over the limit empties the whole log rather than trimming its oldest lines.
    EXPECT_EQ(window->log().lineCount(), 0);
}

TEST_F(Window, TestModeSetsThePollIntervalAndDeveloperModeShowsItsPanels)
{
    // pollInterval() reports milliseconds from the timings given in SetUp.
    EXPECT_EQ(window->pollInterval(), 30);
    EXPECT_FALSE(window->pnlDevMode->isVisible());
    // Ctrl+Shift+F12 is the key that turns developer mode on, showing both developer panels.
    QTest::keyClick(window.get(), Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(window->inDevMode());
    EXPECT_TRUE(window->pnlDevMode->isVisible());
    EXPECT_TRUE(window->pnlCNPJSConexoes->isVisible());
    window->ckbTestMode->click();
    // Test mode on gives pollIntervalTestMode, and off gives pollIntervalAfterTestMode (40), not
    // the starting 30.
    EXPECT_EQ(window->pollInterval(), 20);
    window->ckbTestMode->click();
    EXPECT_EQ(window->pollInterval(), 40);

    // "Threads Executando" switches between the running-workers page and the list.
    EXPECT_EQ(window->pgcCNPJSConexoes->currentWidget(), window->tbsLista);
    // Each click toggles between the two pages.
    window->btnThreadsExecuting->click();
    EXPECT_EQ(window->pgcCNPJSConexoes->currentWidget(), window->tbsThreadsAtivas);
    window->btnThreadsExecuting->click();
    EXPECT_EQ(window->pgcCNPJSConexoes->currentWidget(), window->tbsLista);
}

TEST_F(Window, TheRunningWorkersViewFollowsTheWorkersRows)
{
    window->btnIniciar->click();
    window->addWorkerRow(31, u"25/03/2025 10:00:00"_s, u"Create"_s);
    window->addWorkerRow(32, u"25/03/2025 10:00:01"_s, u"Create"_s);
    // A step update replaces only the step column of the row with that id.
    window->setWorkerStep(31, u"ConsultarDFe"_s);
    window->removeWorkerRow(32);
    const ui::ThreadsAtivasModel& model = window->threadsAtivas();
    // Columns are id, start time and step, in that order; removing 32 leaves 31 alone.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toLongLong(), 31);
    EXPECT_EQ(model.index(0, 1).data().toString(), u"25/03/2025 10:00:00"_s);
    EXPECT_EQ(model.index(0, 2).data().toString(), u"ConsultarDFe"_s);
    // The running-workers grid is read-only and selects whole rows.
    EXPECT_EQ(window->DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(window->DBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
}

} // namespace

namespace {

// Developer mode in the window: the connection file, the list connections, the grid and the run's view of the table.
class DeveloperMode : public Window {
protected:
    // The connection file lives in the test's program folder under app::kConnectionFileName.
    QString fileName() const { return folder.file(QString::fromLatin1(app::kConnectionFileName)); }
    QByteArray fileBytes() const { return testenv::readBytes(fileName()); }
    void switchOnByKey() { QTest::keyClick(window.get(), Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier); }
    // Clicks the centre of the cell's rectangle in the viewport, so the cell must be laid out and
    // visible for the click to land on it.
    void clickConnection(int row, int column)
    {
        QTableView* grid = window->developerPanels().grd_CNPJConexoes;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    }
    // No password of the fixture's login appears on screen, in the log or in the connection file.
    void expectNoPasswordShownOrWritten()
    {
        const QString password = pgtest::env("TAVORIM_PG_PASSWORD");
        // Checks every text on screen, including the log and the grids, as well as the file's raw
        // UTF-8 bytes.
        EXPECT_FALSE(uitest::anyContains(uitest::visibleTexts(*window), password));
        EXPECT_FALSE(fileBytes().contains(password.toUtf8()));
    }
    // at() throws on a position past the list rather than reading out of range.
    db::Connection* listConnection(std::size_t position) { return window->conexoes().at(position).get(); }
};

TEST_F(DeveloperMode, TheKeyMakesTheFileFromTheLoginAndTheBoxReturnsToTheLogin)
{
    ASSERT_FALSE(QFile::exists(fileName()));
    // Read before the key, from the login's grid; the file made from the login must carry this
    // company.
    const QString company = window->resources().index(0, ui::ResourceGridModel::Empresa).data().toString();
    switchOnByKey();
    ASSERT_TRUE(window->inDevMode());
    EXPECT_TRUE(window->ckbDevMode->isChecked());
    EXPECT_TRUE(window->pnlCNPJSConexoes->isVisible());
    // The generated entry has no password field, only company, base, user and selected, and ends
    // with a newline.
    EXPECT_EQ(fileBytes(), QByteArray(R"([{"empresa":)" + company.toUtf8() +
                                      R"(,"base":"ERP","usuario":"TAVORIM",)"
                                      R"("selected":1}])"
                                      "\n"));
    // Neither the group nor other users may read the file.
    EXPECT_EQ(QFile::permissions(fileName()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // One list connection with the login's password, from the session store; the grid shows its database.
    ASSERT_EQ(window->conexoes().size(), 1u);
    db::Connection* connection = listConnection(0);
    // The file has no password, yet the connection has the login's password.
    EXPECT_EQ(connection->params().password(), pgtest::env("TAVORIM_PG_PASSWORD"));
    EXPECT_EQ(window->gridConnection(), connection);
    EXPECT_TRUE(connection->connected());
    EXPECT_GE(window->resources().rowOfId(u"91601"_s), 0);
    EXPECT_EQ(window->cnpjConexoes().rowCount(), 1);

    // The key does nothing while the mode is on: no reload.
    switchOnByKey();
    // The same object remains: a second key press rebuilt nothing.
    EXPECT_EQ(listConnection(0), connection);

    // Unchecking the box puts the grid back on the library's connection and the list back to one
    // clone of the login.
    window->ckbDevMode->click();
    EXPECT_FALSE(window->inDevMode());
    EXPECT_FALSE(window->pnlDevMode->isVisible());
    EXPECT_FALSE(window->pnlCNPJSConexoes->isVisible());
    EXPECT_EQ(window->gridConnection(), &library->DBXConnection());
    ASSERT_EQ(window->conexoes().size(), 1u);
    EXPECT_EQ(listConnection(0)->databaseName(), u"ERP"_s);
    EXPECT_GE(window->resources().rowOfId(u"91601"_s), 0);
    expectNoPasswordShownOrWritten();
    // No error box was raised anywhere along the way.
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(DeveloperMode, AFileWithoutAValidEntryRaisesAndTheGridStaysClosed)
{
    // The entry has an empty base and no selected field, so it is rejected. With no other entry,
    // nothing loads.
    testenv::writeBytes(fileName(), R"([{"empresa":1,"base":"","usuario":"u"}])");
    switchOnByKey();
    // One error box for the empty result, plus two log warnings: one naming the bad entry's index
    // and one for the whole file.
    EXPECT_EQ(notifier.errors, QStringList{u"Nenhuma conexão encontrada!"_s});
    EXPECT_TRUE(logHas(u"AVISO: Registro JSON incompleto ou inválido no índice 0"_s));
    EXPECT_TRUE(logHas(u"AVISO: Nenhuma conexão válida carregada do JSON"_s));
    EXPECT_TRUE(window->conexoes().empty());
    // With no connection, the grid model is never opened.
    EXPECT_FALSE(window->resources().isOpen());
}

TEST_F(DeveloperMode, TheGridFollowsTheClickedConnection)
{
    const QString password = pgtest::env("TAVORIM_PG_PASSWORD");
    // A legacy file: its passwords move to the session store and leave the file at the next save.
    testenv::writeBytes(fileName(), (uR"([{"empresa":1,"base":"NAOEXISTE","usuario":"TAVORIM","senha":"outra"},)"
                                     uR"({"empresa":2,"base":"ERP","usuario":"TAVORIM","senha":")"_s +
                                     password + uR"("}])"_s)
                                        .toUtf8());
    switchOnByKey();
    ASSERT_EQ(window->conexoes().size(), 2u);
    // The grid goes to the first connection, whose database does not exist.
    EXPECT_EQ(window->gridConnection(), listConnection(0));
    EXPECT_EQ(window->resources().rowCount(), 0);
    // Counts the log lines that report a failed connect to NAOEXISTE, so each attempt on the first
    // entry adds one.
    const auto failures = [&] { return logLines().filter(u"NAOEXISTE|Erro ao conectar: "_s).size(); };
    EXPECT_EQ(failures(), 1);

    // Clicking the Base cell of row 1 moves the grid to the second connection, which reaches ERP.
    clickConnection(1, ui::ConnectionListModel::Base);
    EXPECT_EQ(window->gridConnection(), listConnection(1));
    EXPECT_GE(window->resources().rowOfId(u"91601"_s), 0);
    // The refresh keeps to the clicked connection.
    window->TimerRefreshTimer();
    EXPECT_EQ(window->gridConnection(), listConnection(1));
    EXPECT_GE(window->resources().rowOfId(u"91601"_s), 0);
    EXPECT_EQ(failures(), 1);

    // Toggling the first row writes the file at once and shows that row's database.
    clickConnection(0, ui::ConnectionListModel::Selected);
    EXPECT_EQ(window->gridConnection(), listConnection(0));
    EXPECT_EQ(failures(), 2);
    // The rewritten file drops both "senha" fields and stores a selected flag for each entry.
    EXPECT_EQ(fileBytes(), R"([{"empresa":1,"base":"NAOEXISTE","usuario":"TAVORIM","selected":0},)"
                           R"({"empresa":2,"base":"ERP","usuario":"TAVORIM","selected":1}])"
                           "\n");
    expectNoPasswordShownOrWritten();

    // Shown again (from the tray), the window holds the login's clone alone and the grid is back on the login.
    window->hide();
    // Showing the window again rebuilds the list from the login alone, dropping both file
    // connections.
    window->actMostrarFormExecute();
    ASSERT_EQ(window->conexoes().size(), 1u);
    EXPECT_EQ(window->gridConnection(), &library->DBXConnection());
    EXPECT_GE(window->resources().rowOfId(u"91601"_s), 0);
    // A row whose connection is gone is reported, and the grid stays where it is.
    clickConnection(1, ui::ConnectionListModel::Base);
    EXPECT_EQ(notifier.errors, QStringList{u"Índice da lista fora dos limites (1)"_s});
    EXPECT_EQ(window->gridConnection(), &library->DBXConnection());
}

TEST_F(DeveloperMode, TheEndOfARunIsLoggedOnlyOnceEveryListConnectionIsClosed)
{
    const QString password = pgtest::env("TAVORIM_PG_PASSWORD");
    // Only the first entry carries a password; both point at ERP.
    testenv::writeBytes(fileName(), (uR"([{"empresa":1,"base":"ERP","usuario":"TAVORIM","senha":")"_s + password +
                                     uR"("},{"empresa":2,"base":"ERP","usuario":"TAVORIM"}])"_s)
                                        .toUtf8());
    switchOnByKey();
    ASSERT_EQ(window->conexoes().size(), 2u);
    // Housekeeping connects both list connections before the run starts.
    window->TimerLimpezaTimer();
    ASSERT_TRUE(listConnection(0)->connected());
    ASSERT_TRUE(listConnection(1)->connected());

    // What the list's connections were at the moment the line reached the log.
    const QString closed = u"Processo encerrado. Conexões fechadas."_s;
    std::optional<QList<bool>> connectedAtTheLine;
    // Records the connection states only when the last log line is the end line, and only the
    // first time the log changes to it. Connecting to the window means the hook goes away with it.
    QObject::connect(&window->log(), &QPlainTextEdit::textChanged, window.get(), [&] {
        const QStringList lines = logLines();
        if (connectedAtTheLine || lines.isEmpty() || lines.last() != closed)
            return;
        connectedAtTheLine.emplace();
        for (const auto& connection : window->conexoes())
            connectedAtTheLine->append(connection->connected());
    });

    window->btnIniciar->click();
    window->btnParar->click();
    waitForLine(closed);
    ASSERT_TRUE(connectedAtTheLine);
    // Both connections were already closed when the end line was written.
    EXPECT_EQ(*connectedAtTheLine, (QList<bool>{false, false}));
    // The connections stay in the list, for the housekeeping timer to connect again.
    EXPECT_EQ(window->conexoes().size(), 2u);
}

TEST_F(DeveloperMode, TheRunSeesTheSelectionAndTheEditorRefusesToSaveDuringIt)
{
    switchOnByKey();
    ASSERT_TRUE(window->inDevMode());
    const QByteArray file = fileBytes();
    ui::DeveloperPanels& panels = window->developerPanels();

    window->btnIniciar->click();
    ASSERT_NE(run, nullptr);
    // The run's context holds a callable that returns the window's current connection selection.
    ASSERT_TRUE(run->context.devConnections);
    const app::ConnectionSelection* selection = run->context.devConnections();
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->isActive());
    ASSERT_EQ(selection->rowCount(), 1);
    EXPECT_TRUE(selection->selected(0));
    // The selection holds one selected row, whose connection index is 1.
    EXPECT_EQ(selection->connIndex(0), 1);

    QTest::mouseClick(panels.sbtIncluir, Qt::LeftButton);
    EXPECT_EQ(window->pgcCNPJSConexoes->currentWidget(), window->tbsEdicao);
    QTest::keyClicks(panels.edtEmpresa, u"2"_s);
    QTest::keyClicks(panels.edtBase, u"OUTRA"_s);
    QTest::keyClicks(panels.edtUsuario, u"TAVORIM"_s);
    // Saving during the run goes back to the list but writes nothing: the file bytes and the row
    // count are unchanged, and no error box is raised.
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(window->pgcCNPJSConexoes->currentWidget(), window->tbsLista);
    EXPECT_EQ(fileBytes(), file);
    EXPECT_EQ(window->cnpjConexoes().rowCount(), 1);

    window->btnParar->click();
    waitForLine(u"Processo encerrado. Conexões fechadas."_s);
    QTest::mouseClick(panels.sbtIncluir, Qt::LeftButton);
    QTest::keyClicks(panels.edtEmpresa, u"2"_s);
    QTest::keyClicks(panels.edtBase, u"OUTRA"_s);
    QTest::keyClicks(panels.edtUsuario, u"TAVORIM"_s);
    // The same entry saved after the stop is added to the list, the connections and the file,
    // selected.
    QTest::mouseClick(panels.sbtGravar, Qt::LeftButton);
    EXPECT_EQ(window->cnpjConexoes().rowCount(), 2);
    EXPECT_EQ(window->conexoes().size(), 2u);
    EXPECT_TRUE(fileBytes().contains(R"({"empresa":2,"base":"OUTRA","usuario":"TAVORIM","selected":1})"));
    EXPECT_TRUE(notifier.errors.isEmpty());
}

} // namespace
