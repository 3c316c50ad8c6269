// The polling pass against the PostgreSQL fixture, with a worker factory that records what it is asked to build.
#include "app/U_ThreadManager.h"
#include "app/pollingpass.h"
#include "platform/exception.h"
#include "settableclock.h"
#include "support/machinezone.h"
#include "support/pgtest.h"
#include "support/recordinghost.h"

#include <QRandomGenerator>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using FixedClock = apptest::SettableClock;

// One worker the pass asked for, as the factory saw it.
struct Built {
    qint64 recId = 0;
    QString model;
    QString cnpj;
    QString codigoEmpresa;
    QString ultNsuNfe;
    QString ultNsuCte;
    QString baseDir;
    bool running = false;
    bool devMode = false;
    bool testMode = false;
    // Compared by address with the fixture's connection, so it shows which entry of the connection
    // list the worker was given.
    const db::Connection* connection = nullptr;
};

// A connection selection whose activity and rows the test sets directly; connIndex names a
// position in the pass's connection list, and rows.at throws for a row number beyond rows.
class DevTable final : public app::ConnectionSelection {
public:
    struct Row {
        bool selected;
        int connindex;
    };
    bool isActive() const override { return active; }
    int rowCount() const override { return int(rows.size()); }
    bool selected(int row) const override { return rows.at(row).selected; }
    int connIndex(int row) const override { return rows.at(row).connindex; }
    bool active = true;
    QList<Row> rows;
};

// Day first: "03/10/2025" is the third of October; text that does not fit gives an invalid
// QDateTime.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, u"dd/MM/yyyy HH:mm:ss"_s);
}

class PollingPassPg : public pgtest::PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        // A six-digit number from [100000, 900000) that prefixes this test's CNPJs, codes and ids,
        // so rows from tests running at the same time do not collide.
        base = QRandomGenerator::global()->bounded(100000, 900000);
        connection->startTransaction();
        // The pass reads every resource of the API; inside this transaction, which is rolled back, only this test's
        // API carries the name, so rows other tests commit at the same time stay out of sight.
        exec(u"UPDATE plinsa_mat.integracao_api SET nome = 'fora do teste' WHERE nome = 'Distribuição DFe'"_s);
        // The API row takes base as its id; addResource ties each resource to it through the same
        // number.
        exec(u"INSERT INTO plinsa_mat.integracao_api VALUES (%1, 'Distribuição DFe')"_s.arg(base));
        scheduler = std::make_unique<app::TThreadManager>(1h);
        // The pass keeps these inputs; tests change them later through pass->inputs(), which hands
        // back a modifiable reference.
        pass = std::make_unique<app::PollingPass>(host, inputs(), clock);
    }

    void TearDown() override
    {
        // The pass holds the scheduler's raw pointer, so it goes first; the rollback then removes
        // every row this test inserted.
        pass.reset();
        scheduler.reset();
        if (connection && connection->inTransaction())
            connection->rollback();
        PostgresTest::TearDown();
    }

    app::PollingPassInputs inputs()
    {
        app::PollingPassInputs in;
        in.connections = {connection.get()};
        in.registry = registry;
        in.scheduler = scheduler.get();
        // Both lambdas read the fixture's fields at call time, so a test can turn the timer off in
        // the middle of a scan.
        in.pollTimerEnabled = [this] { return timerEnabled; };
        in.logCheck = [this] { ++logChecks; };
        in.programFolder = u"/programa/"_s;
        // Throws while failRecord is set, so a test can make the company record fail after the
        // scan has begun.
        in.cnpjFactory = [this](const app::CompanyData& data) {
            if (failRecord)
                throw platform::Exception(u"certificado ilegível"_s);
            return std::make_shared<app::TCnpj>(data, u"35"_s, nullptr, nullptr);
        };
        // Records the request before running afterBuild, so a build that throws is still in built;
        // the QThread returned is never started.
        in.workerFactory = [this](const app::WorkerRequest& r) {
            built.append({r.recId, r.tipoModelo, r.cnpj->CNPJ(), r.cnpj->CodigoEmpresa(), r.cnpj->UltNSUNFe,
                          r.cnpj->UltNSUCTe, r.cnpj->BaseDirDestinadas(), r.cnpj->Executando(), r.inDevMode,
                          r.inTestMode, r.connection});
            if (afterBuild)
                afterBuild();
            return std::make_unique<QThread>();
        };
        return in;
    }

    void exec(const QString& statement) { pgtest::rows(*connection, statement); }

    // Base followed by n padded to eight digits: base 123456 and n 3 give "12345600000003",
    // fourteen digits.
    QString cnpj(int n) const { return u"%1%2"_s.arg(base).arg(n, 8, 10, QChar(u'0')); }
    // Base times ten plus n: base 123456 and n 9 give 1234569.
    qint64 code(int n) const { return qint64(base) * 10 + n; }
    // Ids are 64-bit: these lie beyond 32 bits.
    qint64 resourceId(int n) const { return (qint64(1) << 33) + qint64(base) * 100 + n; }

    void addCompany(int n, const QString& uf = u"SP"_s)
    {
        // Columns by position: company code, CNPJ and UF; the UF decides the record's time zone
        // (AM gives -04:00).
        exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', '%3')"_s.arg(code(n)).arg(cnpj(n), uf));
    }
    // A resource of company n; an empty pointer is NULL, as the ERP stores it.
    void addResource(int id, int n, const QString& model, const QString& pointer = u"10/03/2025 14:00:00"_s,
                     const QString& message = u"138|Documento localizado"_s, int frequency = 30)
    {
        // Any other text is quoted without checking, so unreadable pointers reach the pass exactly
        // as stored.
        const QString pointerValue = pointer.isEmpty() ? u"NULL"_s : u"'"_s + pointer + u"'"_s;
        // The id is resourceId(id): 2^33 + base*100 + id, so base 123456 and id 1 give 8589934592
        // + 12345600 + 1 = 8602280193; the frequency is in minutes.
        exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, %2, 'T', '%3', '%4', %5, %6, '%7', NULL)"_s
                 .arg(resourceId(id))
                 .arg(base)
                 .arg(cnpj(n), model)
                 .arg(frequency)
                 .arg(pointerValue, message));
    }
    // Companies 1 .. count, each with one NF-e resource due long ago (resource n of company n).
    void addDueNfeCompanies(int count)
    {
        // Uses the default pointer, message and 30-minute frequency for every company.
        for (int n = 1; n <= count; ++n) {
            addCompany(n);
            addResource(n, n, u"NFe"_s);
        }
    }
    void addConsultation(int id, int n, const QString& model, const QString& nsu)
    {
        // Reuses resourceId for the row id so it stays clear of other tests; the model is written
        // in capitals, "NFE" or "CTE".
        exec(u"INSERT INTO plinsa_fis.mde_consultarealizada (id_mdeconsultarealizada, codigo_empresa, tipo_consulta, "
             u"ultimo_nsu) VALUES (%1, %2, '%3', '%4')"_s.arg(resourceId(id))
                 .arg(code(n))
                 .arg(model, nsu));
    }

    // In the order the factory was asked, which is the order the pass scanned the rows.
    QStringList builtCnpjs() const
    {
        QStringList result;
        for (const Built& b : built)
            result.append(b.cnpj);
        return result;
    }

    int base = 0;
    enginetest::RecordingHost host;
    FixedClock clock;
    std::shared_ptr<app::TCnpjList> registry = std::make_shared<app::TCnpjList>();
    std::unique_ptr<app::TThreadManager> scheduler;
    std::unique_ptr<app::PollingPass> pass;
    QList<Built> built;
    // Read by pollTimerEnabled on each call; failRecord feeds cnpjFactory and logChecks counts
    // logCheck calls.
    bool timerEnabled = true;
    bool failRecord = false;
    int logChecks = 0;
    // Runs after each recorded build; it may throw or stop the timer to test what the scan does
    // next.
    std::function<void()> afterBuild;
};

TEST_F(PollingPassPg, DueTimesDecideWhoRuns)
{
    struct Case {
        const char* name;
        QString pointer;
        QString message;
        QString now;
        bool testMode;
        bool due;
    };
    // The pointer plus the frequency (30 minutes), or the pointer itself after a rejection, "137" anywhere in the
    // message or a message that is exactly "EXCEPTION".
    const std::vector<Case> cases = {
        {"past", u"01/01/2020 08:00:00"_s, u"138|ok"_s, u"10/03/2025 14:00:00"_s, false, true},
        {"future", u"01/01/2099 08:00:00"_s, u"138|ok"_s, u"10/03/2025 14:00:00"_s, false, false},
        {"future in test mode", u"01/01/2099 08:00:00"_s, u"138|ok"_s, u"10/03/2025 14:00:00"_s, true, true},
        {"just before pointer + frequency", u"10/03/2025 14:00:00"_s, u"138|ok|000000000000100"_s,
         u"10/03/2025 14:29:59"_s, false, false},
        {"at pointer + frequency", u"10/03/2025 14:00:00"_s, u"138|ok|000000000000100"_s, u"10/03/2025 14:30:00"_s,
         false, true},
        {"137 at the pointer", u"10/03/2025 14:00:00"_s, u"137|Nenhum documento localizado"_s, u"10/03/2025 14:00:00"_s,
         false, true},
        {"137 before the pointer", u"10/03/2025 14:00:00"_s, u"137|Nenhum documento localizado"_s,
         u"10/03/2025 13:59:59"_s, false, false},
        {"rejection at the pointer", u"10/03/2025 14:00:00"_s, u"215|Rejeição: falha no schema"_s,
         u"10/03/2025 14:00:00"_s, false, true},
        {"138 whose NSU holds 137", u"10/03/2025 14:00:00"_s, u"138|ok|000000000001370"_s, u"10/03/2025 14:00:00"_s,
         false, true},
        {"exactly EXCEPTION", u"10/03/2025 14:00:00"_s, u"EXCEPTION"_s, u"10/03/2025 14:00:00"_s, false, true},
        {"failure line is not EXCEPTION", u"10/03/2025 14:00:00"_s, u"|EXCEPTION: sem conexão"_s,
         u"10/03/2025 14:00:00"_s, false, false},
        {"failure line after the frequency", u"10/03/2025 14:00:00"_s, u"|EXCEPTION: sem conexão"_s,
         u"10/03/2025 14:30:00"_s, false, true},
    };
    // Each case gets its own company n and resource n, so a CNPJ found in built can only come from
    // that case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        addCompany(n);
        addResource(n, n, u"NFe"_s, c.pointer, c.message);
        // Read by the pass as now; e.g. "at pointer + frequency": 14:00 plus 30 minutes is
        // 14:30:00, so 14:30:00 runs and 14:29:59 waits.
        clock.current = at(c.now);
        // Test mode runs a row whose pointer is still in the future.
        pass->inputs().testMode = c.testMode;
        built.clear();
        pass->TimerExecute();
        EXPECT_EQ(builtCnpjs(), c.due ? QStringList{cnpj(n)} : QStringList{});
        // No case writes a log line, due or not.
        EXPECT_EQ(host.lines(), QStringList{});
        // The next case starts from an idle run.
        exec(u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = %1"_s.arg(resourceId(n)));
        scheduler->ClearThreadQueue();
        registry->PararTodosCnpjs();
    }
}

// A next consultation in the hour the machine's zone skips (New York's clocks went from 02:00 to 03:00 on
// 9 March 2025) is read as written and comes due once the machine's wall clock passes it.
TEST_F(PollingPassPg, ANextConsultationTheMachinesZoneSkipsComesDue)
{
    // Sets the machine's zone to New York until the end of the test.
    const testenv::MachineZone machine("America/New_York");
    const struct {
        const char* name;
        QDateTime now;
        bool due;
    } cases[] = {
        {"01:59:59 EST", QDateTime(QDate(2025, 3, 9), QTime(6, 59, 59), Qt::UTC), false},
        {"03:00:00 EDT", QDateTime(QDate(2025, 3, 9), QTime(7, 0), Qt::UTC), true},
    };
    addCompany(1);
    // 02:00 plus 30 minutes: 02:30, a wall clock New York never shows.
    addResource(1, 1, u"NFe"_s, u"09/03/2025 02:00:00"_s, u"138|ok"_s, 30);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 06:59:59 UTC is 01:59:59 EST (UTC−5), short of the written 02:30; 07:00 UTC is 03:00 EDT
        // (UTC−4), past it.
        clock.current = c.now;
        built.clear();
        host.clear();
        pass->TimerExecute();
        EXPECT_EQ(host.lines(), QStringList{});
        EXPECT_EQ(builtCnpjs(), c.due ? QStringList{cnpj(1)} : QStringList{});
        scheduler->ClearThreadQueue();
        registry->PararTodosCnpjs();
    }
}

TEST_F(PollingPassPg, AnEmptyOrUnreadablePointerEndsTheScanOfItsConnection)
{
    struct Case {
        const char* name;
        QString pointer;
        bool testMode;
    };
    // Month 13 and "ontem" do not fit dd/MM/yyyy HH:mm:ss; empty text is stored as NULL.
    for (const Case& c : {Case{"empty", QString(), false}, Case{"empty in test mode", QString(), true},
                          Case{"unreadable", u"10/13/2025 14:00:00"_s, false}, Case{"not a date", u"ontem"_s, true}}) {
        SCOPED_TRACE(c.name);
        // Each case's rows vanish at rollbackToSavepoint while the fixture's outer transaction
        // stays open.
        connection->savepoint(u"pointer_case"_s);
        for (int n = 1; n <= 3; ++n)
            addCompany(n);
        addResource(1, 1, u"NFe"_s, u"01/01/2020 08:00:00"_s);
        addResource(2, 2, u"NFe"_s, c.pointer);
        addResource(3, 3, u"NFe"_s, u"01/01/2020 08:00:00"_s);
        pass->inputs().testMode = c.testMode;
        built.clear();
        host.clear();
        pass->TimerExecute();
        // One error line per pass: the scan stops at row 2 instead of logging each bad row.
        ASSERT_EQ(host.lines().size(), 1);
        EXPECT_TRUE(host.lines().first().startsWith(u"Erro na execução: "_s)) << host.lines().first().toStdString();
        // Rows after it wait until the text is fixed.
        EXPECT_FALSE(builtCnpjs().contains(cnpj(3)));
        if (c.pointer.isEmpty()) {
            // Row 1, read before the empty pointer, still got its worker, so rows are scanned in
            // order.
            EXPECT_EQ(builtCnpjs(), QStringList{cnpj(1)});
            EXPECT_EQ(host.lines().first(), u"Erro na execução: '' não é uma data e hora válida"_s);
        }
        connection->rollbackToSavepoint(u"pointer_case"_s);
        scheduler->ClearThreadQueue();
        registry->PararTodosCnpjs();
    }
}

TEST_F(PollingPassPg, EachDueCompanyGetsOneWorkerWithTheDataOfItsRow)
{
    // Company 1 has two codes with one CNPJ: it runs under the lowest (code(1)), once.
    addCompany(1, u"AM"_s);
    // Same CNPJ as company 1 under the higher code(9) and a different UF; only code(1) has
    // certificate parameters.
    exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', 'SP')"_s.arg(code(9)).arg(cnpj(1)));
    exec(u"INSERT INTO plinsa_nfe.parametros VALUES (%1, '/certs/um.pfx', 'segredo')"_s.arg(code(1)));
    addCompany(2);
    addResource(1, 1, u"NFe"_s);
    // A second due row of the same company is passed over while its first worker waits.
    addResource(2, 1, u"CTe"_s);
    addResource(3, 2, u"CTe"_s);
    addConsultation(1, 1, u"NFE"_s, u"1234"_s);
    addConsultation(2, 1, u"NFE"_s, u"99"_s);
    addConsultation(3, 1, u"CTE"_s, u"555"_s);

    // Company 1's CT-e row is due too but passed over because its NF-e worker already waits.
    pass->TimerExecute();
    ASSERT_EQ(built.size(), 2);
    const Built& first = built.at(0);
    EXPECT_EQ(first.recId, resourceId(1));
    EXPECT_EQ(first.model, u"NFe"_s);
    EXPECT_EQ(first.cnpj, cnpj(1));
    EXPECT_EQ(first.codigoEmpresa, QString::number(code(1)));
    // The newest consultation row of the model, padded.
    EXPECT_EQ(first.ultNsuNfe, u"000000000000099"_s);
    EXPECT_EQ(first.baseDir, u"/programa/XmlDestinadas/"_s + cnpj(1) + u"/"_s);
    EXPECT_TRUE(first.running);
    EXPECT_EQ(first.connection, connection.get());
    EXPECT_FALSE(first.testMode);
    const Built& second = built.at(1);
    EXPECT_EQ(second.cnpj, cnpj(2));
    EXPECT_EQ(second.model, u"CTe"_s);
    // No consultation row yet: the first NSU.
    EXPECT_EQ(second.ultNsuCte, u"000000000000000"_s);
    // Two workers queued and the scheduler armed to run them.
    EXPECT_EQ(scheduler->Count(), 2);
    EXPECT_TRUE(scheduler->armed());
    EXPECT_EQ(registry->GetCount(), 2);
    const auto record = registry->ProcurarCnpj(cnpj(1));
    // AM from code(1)'s row, not SP from code(9), and -04:00 follows from it.
    EXPECT_EQ(record->UF(), u"AM"_s);
    EXPECT_EQ(record->FusoHorario(), u"-04:00"_s);
    EXPECT_EQ(record->CaminhoCertificado(), u"/certs/um.pfx"_s);
    EXPECT_EQ(record->SenhaCertificado(), u"segredo"_s);
    // Company 1 ran NF-e, so its record's CT-e field stays empty although a CTE consultation (555)
    // exists.
    EXPECT_EQ(record->UltNSUCTe, QString());
    EXPECT_EQ(host.lines(), QStringList{});
    // One call for one pass, not one per row.
    EXPECT_EQ(logChecks, 1);
}

TEST_F(PollingPassPg, ACompanyAlreadyRunningIsPassedOver)
{
    addDueNfeCompanies(2);
    app::CompanyData data;
    data.CNPJ = cnpj(1);
    // Marked running in the registry before the pass, as if an earlier worker still held it.
    auto running = std::make_shared<app::TCnpj>(data, u"35"_s, nullptr, nullptr);
    running->SetExecutando(true);
    registry->AdicionarCnpj(running);
    pass->TimerExecute();
    EXPECT_EQ(builtCnpjs(), QStringList{cnpj(2)});
}

TEST_F(PollingPassPg, TestModeModelAndUnknownModels)
{
    addCompany(1);
    addCompany(2);
    addResource(1, 1, u"NFe"_s);
    addResource(2, 2, u"nfe"_s);
    addConsultation(1, 1, u"NFE"_s, u"42"_s);
    addConsultation(2, 1, u"CTE"_s, u"77"_s);

    // Outside test mode the typed model is ignored; "nfe" is no model.
    pass->inputs().modelOverride = u"CTe"_s;
    pass->TimerExecute();
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(built.at(0).model, u"NFe"_s);
    // The unknown model is logged with its resource id and company 2 is not left running.
    EXPECT_EQ(host.lines(), QStringList{u"Tipo modelo não definido: "_s + QString::number(resourceId(2))});
    EXPECT_FALSE(registry->ProcurarCnpj(cnpj(2))->Executando());

    // In test mode the NF-e row runs as CT-e, with the NSU read for its own model.
    scheduler->ClearThreadQueue();
    registry->PararTodosCnpjs();
    built.clear();
    pass->inputs().testMode = true;
    pass->TimerExecute();
    ASSERT_GE(built.size(), 1);
    EXPECT_EQ(built.at(0).model, u"CTe"_s);
    // The 42 comes from the NFE consultation, not the CTE one (77), and lands in the CT-e field.
    EXPECT_EQ(built.at(0).ultNsuCte, u"000000000000042"_s);
    EXPECT_TRUE(built.at(0).testMode);
    // The override applies to every due row, so the "nfe" row runs as CT-e too.
    EXPECT_EQ(builtCnpjs(), (QStringList{cnpj(1), cnpj(2)}));
}

TEST_F(PollingPassPg, FailuresAroundOneRow)
{
    addDueNfeCompanies(2);

    // A worker that cannot be built releases its company; the scan goes on.
    afterBuild = [this] {
        // Only the first build fails; the second company still gets its queued worker.
        if (built.size() == 1)
            throw platform::Exception(u"sem memória"_s);
    };
    pass->TimerExecute();
    EXPECT_EQ(host.lines(), QStringList{u"Erro na criação da thread: sem memória"_s});
    EXPECT_FALSE(registry->ProcurarCnpj(cnpj(1))->Executando());
    EXPECT_EQ(scheduler->Count(), 1);

    // A company record that cannot be made ends the scan and is tried again by the next pass.
    scheduler->ClearThreadQueue();
    registry->PararTodosCnpjs();
    host.clear();
    built.clear();
    afterBuild = nullptr;
    // A fresh registry, so GetCount shows that the failed record added nothing.
    registry = std::make_shared<app::TCnpjList>();
    pass->inputs().registry = registry;
    failRecord = true;
    pass->TimerExecute();
    EXPECT_EQ(host.lines(), QStringList{u"Erro na execução: certificado ilegível"_s});
    EXPECT_EQ(registry->GetCount(), 0);
    failRecord = false;
    pass->TimerExecute();
    // With the failure gone both companies run: the failed pass left nothing behind.
    EXPECT_EQ(builtCnpjs(), (QStringList{cnpj(1), cnpj(2)}));
}

TEST_F(PollingPassPg, AStoppedTimerEndsTheScan)
{
    addDueNfeCompanies(2);
    // The timer is off from the first build on, so the scan stops before company 2.
    afterBuild = [this] { timerEnabled = false; };
    pass->TimerExecute();
    EXPECT_EQ(builtCnpjs(), QStringList{cnpj(1)});
}

TEST_F(PollingPassPg, Gate)
{
    addCompany(1);
    addResource(1, 1, u"NFe"_s);

    // No connection at all: the pass only warns.
    pass->inputs().connections.clear();
    pass->TimerExecute();
    pass->inputs().connections = {connection.get()};
    scheduler->AdicionarThread(std::make_unique<QThread>());
    scheduler->ClearThreadQueue();
    // Adding, clearing and adding again leaves exactly one pending thread, which the pass reports
    // and arms the scheduler for instead of scanning.
    scheduler->AdicionarThread(std::make_unique<QThread>());
    pass->TimerExecute();
    EXPECT_TRUE(scheduler->armed());
    scheduler->ClearThreadQueue();
    // Two worker rows on the host, whatever their state, are reported as running and the pass
    // scans nothing.
    host.addWorkerRow(1, QString(), u"Create"_s);
    host.addWorkerRow(2, QString(), u"ConsultarDFe"_s);
    pass->TimerExecute();
    EXPECT_EQ(host.lines(), (QStringList{u"AVISO: Nenhuma conexão disponível"_s, u"Threads pendentes: 1"_s,
                                         u"Threads em execução: 2"_s}));
    EXPECT_TRUE(built.isEmpty());
    // None of the three passes reached the scan, so logCheck was never called.
    EXPECT_EQ(logChecks, 0);
}

TEST_F(PollingPassPg, DeveloperModeScansTheSelectedConnections)
{
    addCompany(1);
    addResource(1, 1, u"NFe"_s);
    DevTable table;
    pass->inputs().inDevMode = true;
    pass->inputs().devConnections = &table;

    // An inactive table and an active empty one each give their own warning and no scan.
    table.active = false;
    pass->TimerExecute();
    table.active = true;
    pass->TimerExecute();
    EXPECT_EQ(host.lines(), (QStringList{u"AVISO: Dataset tCNPJConexoes não está ativo"_s,
                                         u"AVISO: Nenhum registro em tCNPJConexoes"_s}));
    EXPECT_EQ(logChecks, 0);

    // Unselected rows and positions outside the list are passed over without a word.
    host.clear();
    // With one connection, only position 1 names it: 0 and 2 lie outside, and the unselected row
    // is ignored.
    table.rows = {{true, 0}, {true, 2}, {false, 1}};
    pass->TimerExecute();
    EXPECT_TRUE(built.isEmpty());
    EXPECT_EQ(host.lines(), QStringList{});
    // logCheck is called for this pass though no row ran.
    EXPECT_EQ(logChecks, 1);
    table.rows = {{true, 1}};
    pass->TimerExecute();
    ASSERT_EQ(built.size(), 1);
    EXPECT_TRUE(built.at(0).devMode);
}

TEST_F(PollingPassPg, ConnectionsAreConnectedBeforeTheirScan)
{
    // With one connection in the list, 3 is out of range and only logged.
    pass->QryCreateAndMdeExec(3);
    EXPECT_EQ(host.lines(), QStringList{u"ERRO: Índice de conexão inválido: 3"_s});

    // A closed connection of the list is connected again; one whose server is not there is skipped.
    host.clear();
    db::Connection closed(pgtest::fixtureParams());
    db::ConnectionParams wrong = pgtest::fixtureParams();
    // Nothing listens on port 1, so connecting fails.
    wrong.setValue(QLatin1String(db::kPortParam), u"1"_s);
    db::Connection unreachable(wrong);
    pass->inputs().connections = {&closed, &unreachable};
    // Builds workers without recording them.
    pass->inputs().workerFactory = [](const app::WorkerRequest&) { return std::make_unique<QThread>(); };
    // Here positions count from zero: 0 is the closed connection, 1 the unreachable one.
    pass->QryCreateAndMdeExec(0);
    EXPECT_TRUE(closed.connected());
    pass->QryCreateAndMdeExec(1);
    const QStringList lines = host.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), u"Conexão reconectada: "_s + closed.databaseName());
    // The error line names the database and then, after " - ", the failure.
    EXPECT_TRUE(lines.last().startsWith(u"Erro ao reconectar: "_s + unreachable.databaseName() + u" - "_s))
        << lines.last().toStdString();
}

TEST(PollingPassText, NextConsultationIsReadInItsOwnFormat)
{
    // Day first: 3 October at 07:05:09, not 10 March.
    const QDateTime when = app::parseNextConsultation(u"03/10/2025 07:05:09"_s);
    EXPECT_EQ(when.date(), QDate(2025, 10, 3));
    EXPECT_EQ(when.time(), QTime(7, 5, 9));
    {
        const testenv::MachineZone machine("America/New_York");
        // 02:30 does not exist in New York on that day, yet the text is kept as written.
        const QDateTime skipped = app::parseNextConsultation(u"09/03/2025 02:30:00"_s);
        EXPECT_EQ(skipped.date(), QDate(2025, 3, 9));
        EXPECT_EQ(skipped.time(), QTime(2, 30));
    }
    // Empty text, ISO order, 31 February, no time, a T separator, hour 24 and a trailing space all
    // throw.
    for (const QString& text : {QString(), u"2025-10-03 07:05:09"_s, u"31/02/2025 10:00:00"_s, u"03/10/2025"_s,
                                u"03/10/2025T07:05:09"_s, u"03/10/2025 24:00:00"_s, u"03/10/2025 07:05:09 "_s})
        EXPECT_THROW((void)app::parseNextConsultation(text), platform::Exception) << text.toStdString();
}

} // namespace
