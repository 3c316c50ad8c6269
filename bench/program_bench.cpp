// The program's own figures, offscreen against the PostgreSQL fixture (scripts/bench starts it):
//   - time from the process's start to the main window shown, with the login made in code (the dialog is the
//     operator's typing time, not the program's);
//   - the program's peak resident memory with three workers, each taking a 50-document answer from the local HTTPS
//     stand-in of the tax services with the companies' real components.
// Prints one line per figure; exits non-zero when a figure misses its goal.
#include "app/U_Global_Library.h"
#include "app/U_ThreadManager.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/U_Tavorim.h"
#include "app/ui/notifier.h"
#include "app/ui/schedulerrun.h"
#include "corvix/libraryinit.h"
#include "support/pgtest.h"
#include "support/polledworld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Milliseconds since the process started, from the kernel's start time of this process.
double msSinceProcessStart()
{
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    // Field 22 (starttime) is the 20th after the command's closing parenthesis.
    const double startTicks = fields.value(19).toDouble();
    QFile uptime(u"/proc/uptime"_s);
    if (!uptime.open(QIODevice::ReadOnly))
        return -1;
    const double uptimeSeconds = uptime.readAll().split(' ').first().toDouble();
    return (uptimeSeconds - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// "VmHWM" (peak resident set) of this process, in megabytes.
double peakResidentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

class SilentNotifier final : public ui::Notifier {
public:
    void warning(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void error(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    corvix::initLibraries();
    if (!pgtest::fixtureAvailable()) {
        std::fprintf(stderr, "program_bench: start tests/support/pg-fixture and export its variables\n");
        return 2;
    }
    int failures = 0;
    {
        SilentNotifier notifier;
        db::DatabaseSettings settings;
        settings.driverId = QString::fromLatin1(db::kPostgresDriverId);
        settings.server = pgtest::env("TAVORIM_PG_HOST");
        settings.port = pgtest::env("TAVORIM_PG_PORT");
        app::TGlobal_Library library(settings);
        ui::TFormConfirmClose confirm;
        library.Conectar(pgtest::env("TAVORIM_PG_DATABASE"), u"1"_s, pgtest::env("TAVORIM_PG_USER"),
                         pgtest::env("TAVORIM_PG_PASSWORD"));
        ui::WindowTimings timings;
        timings.engine.pollInterval = 200ms;
        timings.engine.schedulerTick = 10ms;
        // A short pause per NF-e document keeps the three workers' intakes running side by side.
        timings.engine.intakePause = 20ms;
        ui::TF_Tavorim window(library, confirm, notifier, ui::schedulerRunFactory(), timings);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        const double shownMs = msSinceProcessStart();
        std::printf("main window shown %.0f ms after the program started (goal: under 1000 ms)\n", shownMs);
        failures += shownMs >= 1000 ? 1 : 0;

        db::Connection seeding(pgtest::fixtureParams());
        seeding.connect();
        polledworld::World world(seeding, u"01/01/2024 00:00:00"_s, 3, 50);
        world.hideOtherApis(*window.conexoes()[0]);
        // NF-e only: one worker per company, three at once.
        for (const polledworld::World::Company& c : world.companies())
            seeding.execDirect(
                u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = %1"_s.arg(c.cteResource));
        const double before = peakResidentMb();
        QElapsedTimer run;
        run.start();
        window.actStartExecute();
        int mostRunning = 0;
        const bool done = QTest::qWaitFor(
            [&] {
                mostRunning = std::max(mostRunning, app::TThreadManager::startedThreads());
                return world.asks().size() == 3 && app::TThreadManager::startedThreads() == 0 &&
                       window.workerRowCount() == 0;
            },
            120000);
        const double peak = peakResidentMb();
        int documents = 0;
        for (const polledworld::World::Company& c : world.companies())
            documents += int(world.documents(c.code).size());
        window.actStopExecute();
        if (!QTest::qWaitFor([&] { return !window.running(); }, 10000))
            ++failures;
        std::printf("three workers, %d documents stored in %.1f s (%d workers at most at once)%s\n", documents,
                    double(run.elapsed()) / 1000.0, mostRunning, done ? "" : " - the run did not finish");
        std::printf("peak resident memory %.1f MB (%.1f MB before the run; goal: under 100 MB)\n", peak, before);
        failures += (!done || documents != 150 || peak >= 100) ? 1 : 0;
    }
    corvix::shutdownLibraries();
    return failures == 0 ? 0 : 1;
}
