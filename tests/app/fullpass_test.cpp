// Whole passes with real workers and the companies' real components: the PostgreSQL fixture, the local HTTPS
// stand-in of the tax services and the scheduler with short ticks. Rows land, pointers move, and each query asks
// with the NSU the previous answer recorded.
#include "app/U_ThreadManager.h"
#include "app/pollingpass.h"
#include "nfe/qstringprint.h"
#include "settableclock.h"
#include "support/pgtest.h"
#include "support/polledworld.h"
#include "support/recordinghost.h"

#include <QDateTime>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Set by the test between passes only, while no worker runs.
using apptest::SettableClock;

class FullPass : public pgtest::PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        world = std::make_unique<polledworld::World>(*connection, u"01/01/2024 00:00:00"_s);
        scan = std::make_unique<db::Connection>(pgtest::fixtureParams());
        world->hideOtherApis(*scan);
        scheduler = std::make_unique<app::TThreadManager>(5ms);
        app::PollingPassInputs in;
        in.connections = {scan.get()};
        in.registry = registry;
        in.scheduler = scheduler.get();
        in.programFolder = world->folder().path();
        in.timings.intakePause = 0ms;
        pass = std::make_unique<app::PollingPass>(host, in, clock);
    }

    void TearDown() override
    {
        pass.reset();
        scheduler.reset();
        scan.reset();
        world.reset();
        PostgresTest::TearDown();
    }

    // One pass, then every worker it queued started, ended and disposed of.
    void runPass()
    {
        pass->TimerExecute();
        EXPECT_TRUE(enginetest::waitUntil([&] {
            return scheduler->Count() == 0 && app::TThreadManager::startedThreads() == 0 && host.workerRowCount() == 0;
        })) << host.lines().join(u'\n').toStdString();
    }

    [[nodiscard]] QStringList asked() const
    {
        QStringList result;
        for (const polledworld::Ask& a : world->asks())
            result.append(a.cnpj + u" "_s + a.model + u" "_s + a.ultNsu);
        return result;
    }

    std::unique_ptr<polledworld::World> world;
    std::unique_ptr<db::Connection> scan;
    enginetest::RecordingHost host;
    SettableClock clock;
    std::shared_ptr<app::TCnpjList> registry = std::make_shared<app::TCnpjList>();
    std::unique_ptr<app::TThreadManager> scheduler;
    std::unique_ptr<app::PollingPass> pass;
};

TEST_F(FullPass, DueResourcesOfTwoCompaniesRunAndTheNextPassesFollowTheRecordedNsu)
{
    const polledworld::World::Company& a = world->companies().at(0);
    const polledworld::World::Company& b = world->companies().at(1);

    // First pass: one worker per company (its other due row waits while it runs); the second pass, at the same
    // time, takes the rows left, the ones just consulted being due again only after their frequency.
    runPass();
    ASSERT_EQ(world->asks().size(), 2) << host.lines().join(u'\n').toStdString();
    runPass();
    ASSERT_EQ(world->asks().size(), 4) << host.lines().join(u'\n').toStdString();
    runPass();
    EXPECT_EQ(world->asks().size(), 4);
    // Companies without any consultation start from the first NSU, both models.
    QStringList first = asked();
    first.sort();
    QStringList expected = {a.cnpj + u" NFe 000000000000000"_s, a.cnpj + u" CTe 000000000000000"_s,
                            b.cnpj + u" NFe 000000000000000"_s, b.cnpj + u" CTe 000000000000000"_s};
    expected.sort();
    EXPECT_EQ(first, expected);
    // Rows landed, pointers moved to the cycle's time.
    for (const polledworld::World::Company& c : world->companies()) {
        QStringList rows = world->consultations(c.code);
        rows.sort();
        EXPECT_EQ(rows, (QStringList{u"CTE|000000000000003"_s, u"NFE|000000000000003"_s}));
        for (qint64 resource : {c.nfeResource, c.cteResource})
            EXPECT_EQ(world->resourceRow(resource),
                      u"138|Documento(s) localizado(s)|000000000000003|000000000000003|10/03/2025 15:00:00"_s);
        // Each answer's document landed under its NSU.
        const QStringList documents = world->documents(c.code);
        ASSERT_EQ(documents.size(), 2);
        EXPECT_TRUE(documents.at(0).startsWith(u"CTE|3|"_s)) << documents.at(0).toStdString();
        EXPECT_TRUE(documents.at(1).startsWith(u"NFE|3|"_s)) << documents.at(1).toStdString();
    }

    // An hour later everything is due again: two more passes, each query asking with the NSU its model's last
    // answer recorded for that company.
    clock.current = clock.current.addSecs(3600);
    runPass();
    runPass();
    const QList<polledworld::Ask> asks = world->asks();
    ASSERT_EQ(asks.size(), 8) << host.lines().join(u'\n').toStdString();
    for (qsizetype i = 4; i < asks.size(); ++i) {
        SCOPED_TRACE(asks.at(i).cnpj.toStdString() + " " + asks.at(i).model.toStdString());
        EXPECT_EQ(asks.at(i).ultNsu, u"000000000000003"_s);
    }
    for (const polledworld::World::Company& c : world->companies()) {
        QStringList rows = world->consultations(c.code);
        rows.sort();
        EXPECT_EQ(rows, (QStringList{u"CTE|000000000000003"_s, u"CTE|000000000000006"_s, u"NFE|000000000000003"_s,
                                     u"NFE|000000000000006"_s}));
        EXPECT_EQ(world->documents(c.code).size(), 4);
        EXPECT_FALSE(registry->ProcurarCnpj(c.cnpj)->Executando());
    }
    // The companies were registered once for the whole run.
    EXPECT_EQ(registry->GetCount(), 2);
    EXPECT_FALSE(host.lines().join(u'\n').contains(u"Erro"_s)) << host.lines().join(u'\n').toStdString();
}

} // namespace
