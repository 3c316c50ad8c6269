// The whole program, offscreen: the login on the PostgreSQL fixture, the main window with its real runs (scheduler,
// polling pass, workers) and the companies' real components against the local HTTPS stand-in of the tax services,
// which answers the distribution queries and registers every acknowledgement.
#include "app/U_Global_Library.h"
#include "app/U_ThreadManager.h"
#include "app/connectionfile.h"
#include "app/intakedocs.h"
#include "app/ui/U_ConfirmClose.h"
#include "app/ui/U_Tavorim.h"
#include "app/ui/logview.h"
#include "app/ui/schedulerrun.h"
#include "app/ui/uitest.h"
#include "nfe/eventosfixture.h"
#include "platform/text.h"
#include "support/polledworld.h"
#include "support/taxservice.h"
#include "support/testpki.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace intakedocs;

namespace {

using testenv::between;

const QString kEventoPath = u"/ws/NFeRecepcaoEvento4.asmx"_s;
const QString kOther = u"99888777000166"_s;
const QString kNfeNamespace = u"http://www.portalfiscal.inf.br/nfe"_s;
const QString kReal50 = u"samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"_s;

QString nothingFound(const QString& ns, const QString& ultNsu)
{
    return u"<retDistDFeInt xmlns=\"%1\" versao=\"1.01\"><tpAmb>1</tpAmb><verAplic>1.0</verAplic><cStat>137</cStat>"
           u"<xMotivo>Nenhum documento localizado</xMotivo><dhResp>2025-03-12T10:00:00-03:00</dhResp>"
           u"<ultNSU>%2</ultNSU><maxNSU>%2</maxNSU></retDistDFeInt>"_s.arg(ns, ultNsu);
}

// How many of the log's lines end with the text (a worker's line starts with its time and CNPJ).
qsizetype linesEndingWith(const QStringList& log, const QString& text)
{
    return std::count_if(log.begin(), log.end(), [&](const QString& line) { return line.endsWith(text); });
}

// One distribution query the stand-in answered.
struct Ask {
    QString model;
    QString cnpj;
    QString ultNsu;
    QString cStat;
};

class Program : public uitest::FixtureTest {
protected:
    void SetUp() override
    {
        uitest::FixtureTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        world = std::make_unique<polledworld::World>(*connection, u"01/01/2024 00:00:00"_s);
        // The acknowledgement goes to the stand-in too, checked against its schema.
        QString servers;
        for (const QString& uf : {u"SP"_s, u"AN"_s})
            servers += u"[%1]\r\nnfeConsultaDFe=%2\r\nnfeRecepcaoEvento4=%3\r\n"_s.arg(
                uf, world->service().url(polledworld::kNfePath), world->service().url(kEventoPath));
        testenv::writeBytes(world->folder().file(u"nfeServidoresProd.ini"_s), servers.toUtf8());
        eventostest::writeSchemaMapping(world->folder().file(u"Esquemas/vm60/"_s));
        world->service().setFallback([this](const taxservice::RecordedRequest& request, taxservice::Answer& answer) {
            return respond(request, answer);
        });

        library = std::make_unique<app::TGlobal_Library>(uitest::fixtureSettings());
        library->Conectar(pgtest::env("TAVORIM_PG_DATABASE"), u"1"_s, pgtest::env("TAVORIM_PG_USER"),
                          pgtest::env("TAVORIM_PG_PASSWORD"));
        ui::WindowTimings timings;
        timings.engine.pollInterval = 50ms;
        timings.engine.pollIntervalTestMode = 50ms;
        timings.engine.pollIntervalAfterTestMode = 50ms;
        timings.engine.schedulerTick = 5ms;
        timings.engine.stopMonitor = 20ms;
        timings.engine.housekeeping = 1h;
        timings.engine.intakePause = 0ms;
        timings.gridRefresh = 100ms;
        timings.forcedWaitStep = 1ms;
        timings.disconnectPause = 1ms;
        window = std::make_unique<ui::TF_Tavorim>(*library, confirm, notifier, ui::schedulerRunFactory(), timings);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        library.reset();
        world.reset();
        uitest::FixtureTest::TearDown();
    }

    // The pass scans only this test's resources: other tests commit resources of the same API meanwhile.
    void scanOnlyThisTest() { world->hideOtherApis(*window->conexoes().at(0)); }

    [[nodiscard]] QString key(int company, int n, const QString& model = u"55"_s) const
    {
        return nfeKey(kIssuer, 1, 1000 + n, world->companies().at(company).code * 10 + n, model);
    }

    // What the first query of the company and model finds: NF-e summaries, a full NF-e and an event; or a CT-e and
    // its event.
    [[nodiscard]] QString firstAnswer(int company, bool nfe) const
    {
        const QString cnpj = world->companies().at(company).cnpj;
        if (nfe)
            return nfeAnswer({{nsu(1), kResNFe, nfeSummary(key(company, 1), kIssuer, u"Emitente Um"_s, u"10.50"_s)},
                              {nsu(2), kResNFe, nfeSummary(key(company, 2), kIssuer, u"Emitente Dois"_s, u"20.00"_s)},
                              {nsu(3), kProcNFe, nfeFull(key(company, 3), kIssuer, cnpj, u"30.00"_s)},
                              {nsu(4), kResEvento, nfeEventSummary(key(company, 1), kIssuer)}},
                             nsu(4));
        return cteAnswer({{nsu(1), kProcCTe, cteFull(key(company, 5, u"57"_s), 3, {kOther, {}, {}, cnpj})},
                          {nsu(2), u"procEventoCTe_v4.00.xsd"_s, cteEvent(key(company, 5, u"57"_s))}},
                         nsu(2));
    }

    // The first query of a company and model finds documents; every later one finds none and keeps the NSU.
    bool respond(const taxservice::RecordedRequest& request, taxservice::Answer& answer)
    {
        const QString body = QString::fromUtf8(request.body);
        if (request.path == kEventoPath) {
            const QString k = between(body, u"<chNFe>"_s, u"</chNFe>"_s);
            // The reason names the event's author, so that its history row (which has no company) tells this
            // test's registration from another test's of the same key.
            const QString author = between(body, u"<CNPJ>"_s, u"</CNPJ>"_s);
            answer.body =
                testenv::readBytes(
                    testenv::sharedPath(u"samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml"_s))
                    .replace("<cStat>573</cStat><xMotivo>Rejeicao: Duplicidade de evento</xMotivo>",
                             "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e " + author.toUtf8() +
                                 "</xMotivo>")
                    .replace("41230808611463000100550010003540211455122117", k.toUtf8());
            return true;
        }
        const bool nfe = request.path == polledworld::kNfePath;
        if (!nfe && request.path != polledworld::kCtePath)
            return false;
        Ask ask{nfe ? u"NFe"_s : u"CTe"_s,
                between(body, u"<CNPJ>"_s, u"</CNPJ>"_s),
                between(body, u"<ultNSU>"_s, u"</ultNSU>"_s),
                {}};
        int company = -1;
        for (int i = 0; i < world->companies().size(); ++i)
            if (world->companies().at(i).cnpj == ask.cnpj)
                company = i;
        if (company < 0)
            return false;
        const QMutexLocker locker(&m_lock);
        const bool first = std::none_of(m_asks.begin(), m_asks.end(),
                                        [&](const Ask& a) { return a.model == ask.model && a.cnpj == ask.cnpj; });
        if (const QByteArray scripted = first && nfe ? m_firstNfeEnvelopes.value(ask.cnpj) : QByteArray();
            !scripted.isEmpty()) {
            ask.cStat = between(QString::fromUtf8(scripted), u"<cStat>"_s, u"</cStat>"_s);
            m_asks.append(ask);
            answer = taxservice::Answer{200, "application/soap+xml; charset=utf-8", scripted, 0};
            return true;
        }
        const QString document = first ? firstAnswer(company, nfe).section(u"?>"_s, 1)
                                       : nothingFound(nfe ? u"http://www.portalfiscal.inf.br/nfe"_s
                                                          : u"http://www.portalfiscal.inf.br/cte"_s,
                                                      ask.ultNsu);
        ask.cStat = between(document, u"<cStat>"_s, u"</cStat>"_s);
        m_asks.append(ask);
        answer = nfe ? taxservice::Answer::soap12(document.toUtf8(), "nfeDistDFeInteresseResult",
                                                  "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe")
                     : taxservice::Answer::soap11(document.toUtf8(), "cteDistDFeInteresseResult",
                                                  "http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe");
        return true;
    }

    // The company's first NF-e query finds this answer, a whole SOAP envelope as the service sends it, instead of
    // firstAnswer's.
    void answerFirstNfeQueryWith(int company, const QByteArray& envelope)
    {
        const QMutexLocker locker(&m_lock);
        m_firstNfeEnvelopes.insert(world->companies().at(company).cnpj, envelope);
    }

    [[nodiscard]] QList<Ask> asks()
    {
        const QMutexLocker locker(&m_lock);
        return m_asks;
    }

    // Nothing queued, started or shown as running.
    [[nodiscard]] bool idle()
    {
        return (window->threadManager() == nullptr || window->threadManager()->Count() == 0) &&
               app::TThreadManager::startedThreads() == 0 && window->workerRowCount() == 0;
    }
    void waitForAsks(qsizetype count)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return asks().size() >= count && idle(); }, 60000))
            << asks().size() << "\n"
            << window->log().lines().join(u'\n').toStdString();
    }

    void stopRun()
    {
        window->btnParar->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->log().lines().contains(u"Processo encerrado. Conexões fechadas."_s); }, 30000));
        EXPECT_TRUE(window->btnIniciar->isEnabled());
        EXPECT_EQ(window->threadManager(), nullptr);
    }

    // "confirmed+download+exported#nsu" of the company's row for the key; "" when none.
    QString row(int company, const QString& k)
    {
        return pgtest::scalar(*connection,
                              u"select concat_ws('#', cienciaoperacao_confirmada || xml_download || "
                              u"xml_exportado, nsu) from plinsa_fis.mde_consultaretorno "
                              u"where codigo_empresa = %1 and chave = '%2'"_s.arg(world->companies().at(company).code)
                                  .arg(k));
    }
    qsizetype count(const QString& statement) { return pgtest::rows(*connection, statement).size(); }
    qsizetype companyRows(const QString& table)
    {
        qsizetype total = 0;
        for (const auto& c : world->companies())
            total += count(u"select 1 from %1 where codigo_empresa = %2"_s.arg(table).arg(c.code));
        return total;
    }

    // Every document of the company's first answers stored, each summary and the full documents with their
    // manifestation history, and the full documents' XML.
    void expectFirstAnswersStored(int c)
    {
        expectFirstNfeAnswerStored(c);
        expectFirstCteAnswerStored(c);
    }
    void expectFirstNfeAnswerStored(int c)
    {
        SCOPED_TRACE(c);
        EXPECT_EQ(row(c, key(c, 1)), u"SNN#1"_s);
        EXPECT_EQ(row(c, key(c, 2)), u"SNN#2"_s);
        EXPECT_EQ(row(c, key(c, 3)), u"SSS#3"_s);
        for (const QString& k : {key(c, 1), key(c, 2), key(c, 3)})
            EXPECT_EQ(count(u"select 1 from plinsa_nfe.historico_manifesto where chave_acesso = '%1'"_s.arg(k)), 1)
                << k.toStdString();
        EXPECT_EQ(count(u"select 1 from plinsa_fis.mde_xmlnfe where chave = '%1'"_s.arg(key(c, 3))), 1);
    }
    void expectFirstCteAnswerStored(int c)
    {
        SCOPED_TRACE(c);
        const QString k = key(c, 5, u"57"_s);
        EXPECT_EQ(row(c, k), u"SSS#1"_s);
        EXPECT_EQ(count(u"select 1 from plinsa_nfe.historico_manifesto where chave_acesso = '%1'"_s.arg(k)), 1);
        EXPECT_EQ(count(u"select 1 from plinsa_fis.mde_xmlnfe where chave = '%1'"_s.arg(k)), 1);
    }

    // The acknowledgements the stand-in registered are those of the summaries given for each company, each once,
    // and each is recorded: the summary confirmed and one manifestation history row of this registration.
    void expectAcknowledgedOnce(const QList<QStringList>& summariesPerCompany)
    {
        QList<QStringList> registered(world->companies().size());
        for (const taxservice::RecordedRequest& request : world->service().requests()) {
            if (request.path != kEventoPath)
                continue;
            const QString body = QString::fromUtf8(request.body);
            const QString author = between(body, u"<CNPJ>"_s, u"</CNPJ>"_s);
            for (int c = 0; c < world->companies().size(); ++c)
                if (world->companies().at(c).cnpj == author)
                    registered[c].append(between(body, u"<chNFe>"_s, u"</chNFe>"_s));
        }
        for (int c = 0; c < world->companies().size(); ++c) {
            SCOPED_TRACE(c);
            QStringList expected = summariesPerCompany.value(c);
            expected.sort();
            registered[c].sort();
            EXPECT_EQ(registered.at(c), expected);
            for (const QString& k : registered.at(c)) {
                EXPECT_TRUE(row(c, k).startsWith(u"SNN#"_s)) << k.toStdString() << " " << row(c, k).toStdString();
                EXPECT_EQ(count(u"select 1 from plinsa_nfe.historico_manifesto where chave_acesso = '%1' and "
                                u"webservice_retorno like '%%%2%%'"_s.arg(k, world->companies().at(c).cnpj)),
                          1)
                    << k.toStdString();
            }
        }
    }

    // The company's download folder, ending with '/'.
    [[nodiscard]] QString downloadFolder(int company) const
    {
        return world->folder().file(u"XmlDestinadas/"_s + world->companies().at(company).cnpj + u"/"_s);
    }
    // What the worker of the company and model puts before its log lines.
    [[nodiscard]] QString logPrefix(int company, const QString& model) const
    {
        const auto& c = world->companies().at(company);
        return model + u"|"_s + c.cnpj + u"|"_s + QString::number(c.code);
    }
    // The company's distribution queries to the path that reached the stand-in.
    [[nodiscard]] qsizetype distributionRequests(int company, const QString& path) const
    {
        const QString tag = u"<CNPJ>"_s + world->companies().at(company).cnpj + u"</CNPJ>"_s;
        const QList<taxservice::RecordedRequest> requests = world->service().requests();
        return std::count_if(requests.begin(), requests.end(), [&](const taxservice::RecordedRequest& r) {
            return r.path == path && QString::fromUtf8(r.body).contains(tag);
        });
    }

    // All due again after a first cycle of four queries: every query follows on from the ultNSU recorded and the
    // service takes it (137 everywhere, no 656); then the run stops without a failed cycle.
    void expectTheNextCycleFollowsOn()
    {
        makeAllDue();
        waitForAsks(8);
        for (const auto& c : world->companies()) {
            EXPECT_TRUE(world->resourceRow(c.nfeResource).startsWith(u"137|"_s))
                << world->resourceRow(c.nfeResource).toStdString();
            EXPECT_TRUE(world->resourceRow(c.cteResource).startsWith(u"137|"_s))
                << world->resourceRow(c.cteResource).toStdString();
        }
        stopRun();
        const QStringList log = window->log().lines();
        EXPECT_TRUE(log.filter(u"Erro Processo"_s).isEmpty()) << log.join(u'\n').toStdString();
        EXPECT_TRUE(notifier.errors.isEmpty());
    }

    // Every resource of the test due at the next pass.
    void makeAllDue()
    {
        for (const auto& c : world->companies())
            connection->execDirect(
                u"UPDATE plinsa_mat.integracao_recurso SET ponteiro_integracao = '01/01/2024 00:00:00' "
                u"WHERE id_integracao_recurso IN (%1, %2)"_s.arg(c.nfeResource)
                    .arg(c.cteResource));
    }

    // No password of the test (the database login, the certificates) is in any file of the program folder, in the
    // connection file or on the window.
    void expectNoPasswordAnywhere()
    {
        const QStringList passwords = {pgtest::env("TAVORIM_PG_PASSWORD"), testpki::files().password};
        QDirIterator files(world->folder().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            const QByteArray bytes = testenv::readBytes(file);
            ++read;
            for (const QString& password : passwords)
                EXPECT_FALSE(bytes.contains(password.toUtf8())) << file.toStdString();
        }
        EXPECT_GT(read, 0);
        const QStringList texts = uitest::visibleTexts(*window);
        for (const QString& password : passwords)
            EXPECT_FALSE(uitest::anyContains(texts, password));
    }

    std::unique_ptr<polledworld::World> world;
    uitest::RecordingNotifier notifier;
    ui::TFormConfirmClose confirm;
    std::unique_ptr<app::TGlobal_Library> library;
    std::unique_ptr<ui::TF_Tavorim> window;

private:
    QMutex m_lock;
    QList<Ask> m_asks;
    QHash<QString, QByteArray> m_firstNfeEnvelopes; // by CNPJ
};

TEST_F(Program, TwoCyclesStoreTheDocumentsAndTheSecondAsksWithTheFirstUltNsu)
{
    scanOnlyThisTest();
    window->ckbLogShow->click();
    window->btnIniciar->click();
    // First cycle: every company and model finds documents.
    waitForAsks(4);
    ASSERT_EQ(asks().size(), 4);
    for (const Ask& a : asks()) {
        EXPECT_EQ(a.ultNsu, u"000000000000000"_s);
        EXPECT_EQ(a.cStat, u"138"_s);
    }
    for (int c = 0; c < 2; ++c)
        expectFirstAnswersStored(c);
    // Each summary was acknowledged by a signed event of its key.
    int events = 0;
    for (const taxservice::RecordedRequest& request : world->service().requests()) {
        if (request.path != kEventoPath)
            continue;
        ++events;
        const QString body = QString::fromUtf8(request.body);
        const QString lot = u"<envEvento"_s + between(body, u"<envEvento"_s, u"</envEvento>"_s) + u"</envEvento>"_s;
        EXPECT_TRUE(eventostest::signatureVerifies(lot.toUtf8(), testpki::files().companyCertPem));
        EXPECT_TRUE(body.contains(u"<tpEvento>210210</tpEvento>"_s));
    }
    EXPECT_EQ(events, 4);

    // Due again: the second cycle asks with the NSU the first one recorded and finds nothing.
    makeAllDue();
    waitForAsks(8);
    const QList<Ask> all = asks();
    ASSERT_EQ(all.size(), 8);
    for (qsizetype i = 4; i < all.size(); ++i) {
        SCOPED_TRACE(all.at(i).cnpj.toStdString() + " " + all.at(i).model.toStdString());
        EXPECT_EQ(all.at(i).ultNsu, all.at(i).model == u"NFe"_s ? nsu(4) : nsu(2));
        EXPECT_EQ(all.at(i).cStat, u"137"_s);
    }
    for (const auto& c : world->companies()) {
        EXPECT_TRUE(world->resourceRow(c.nfeResource).startsWith(u"137|"_s))
            << world->resourceRow(c.nfeResource).toStdString();
        EXPECT_TRUE(world->resourceRow(c.cteResource).startsWith(u"137|"_s));
    }

    stopRun();
    const QString log = window->log().lines().join(u'\n');
    EXPECT_FALSE(log.contains(u"Erro"_s)) << log.toStdString();
    EXPECT_TRUE(notifier.errors.isEmpty());
    expectNoPasswordAnywhere();
}

// Against a service that answers an NSU only once (656 with its last ultNSU after that), every document is stored
// whatever stands where the answers are saved: company 0's download folder is a plain file during the first cycle;
// company 1 has, at the NSU about to be asked, an NF-e answer of the other environment with other documents, and
// the very CT-e answer it is about to get, without dhResp.
TEST_F(Program, EveryDocumentIsStoredWhateverStandsWhereTheAnswersAreSaved)
{
    scanOnlyThisTest();
    world->service().followDistributionSequence(polledworld::kNfePath);
    world->service().followDistributionSequence(polledworld::kCtePath);
    const auto destinadas = [&](int company) {
        return world->folder().file(u"XmlDestinadas/"_s + world->companies().at(company).cnpj);
    };
    testenv::writeBytes(destinadas(0), "not a folder");
    const QString first = u"000000000000000"_s;
    const auto save = [&](const QString& file, const QString& text) {
        testenv::writeBytes(destinadas(1) + u"/"_s + first + file, platform::encodeWindows1252(text + u"\r\n"_s));
    };
    const QString cnpj1 = world->companies().at(1).cnpj;
    save(u"-ConsultarDFe-NFe.xml"_s,
         nfeAnswer({{nsu(5), kResNFe, nfeSummary(key(1, 7), kIssuer, u"Homologação"_s, u"1.00"_s)},
                    {nsu(6), kProcNFe, nfeFull(key(1, 8), kIssuer, cnpj1, u"2.00"_s)}},
                   nsu(6))
             .replace(u"<tpAmb>1</tpAmb>"_s, u"<tpAmb>2</tpAmb>"_s));
    save(u"-ConsultarDFe-CTe.xml"_s, firstAnswer(1, false).remove(QRegularExpression(u"<dhResp>[^<]*</dhResp>"_s)));

    window->ckbLogShow->click();
    window->btnIniciar->click();
    waitForAsks(4);
    ASSERT_EQ(asks().size(), 4);
    for (int c = 0; c < 2; ++c)
        expectFirstAnswersStored(c);
    EXPECT_EQ(row(1, key(1, 7)), QString());
    EXPECT_EQ(row(1, key(1, 8)), QString());
    const QStringList log = window->log().lines();
    EXPECT_EQ(log.filter(u"|Retorno não salvo, processando o retorno recebido: Não foi possível gravar o arquivo "_s +
                         destinadas(0) + u"/"_s + first + u"-ConsultarDFe-"_s)
                  .size(),
              2)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(u"Retorno não gravado encontrado"_s).isEmpty());

    // The folder back, all due again: every query follows on from the ultNSU recorded, and the service takes it.
    ASSERT_TRUE(QFile::remove(destinadas(0)));
    expectTheNextCycleFollowsOn();
}

// What company 0's first NF-e query finds while the disk is full.
struct FullDiskCase {
    const char* name;
    bool real50Documents; // the real 50-document answer; otherwise firstAnswer's
};

class ProgramOnAFullDisk : public Program, public testing::WithParamInterface<FullDiskCase> {};

// During the first cycle no file of the process may grow past 1 KiB, as on a full disk: the saved answers, the
// components' logs and the recipient's event files cannot be written. Against a service that answers an NSU only
// once, every document is still stored and every registered acknowledgement recorded, each file not written is said
// once, an earlier answer at the NSU stays as it was, and the next cycle follows on from the ultNSU recorded.
TEST_P(ProgramOnAFullDisk, EveryDocumentIsStoredAndTheNextCycleFollowsOn)
{
    const bool real50 = GetParam().real50Documents;
    scanOnlyThisTest();
    world->service().followDistributionSequence(polledworld::kNfePath);
    world->service().followDistributionSequence(polledworld::kCtePath);
    if (real50)
        answerFirstNfeQueryWith(0, testenv::readBytes(testenv::sharedPath(kReal50)));
    // An earlier answer at the NSU about to be asked that found nothing: never run again, so the service is asked,
    // and its answer cannot replace it.
    const QString saved = downloadFolder(0) + nsu(0) + u"-ConsultarDFe-NFe.xml"_s;
    const QByteArray earlier = platform::encodeWindows1252(nothingFound(kNfeNamespace, nsu(0)) + u"\r\n"_s);
    testenv::writeBytes(saved, earlier);

    window->ckbLogShow->click();
    {
        // Everything the test writes is written by now.
        const testenv::FileSizeLimit fullDisk(1024);
        window->btnIniciar->click();
        waitForAsks(4);
    }
    ASSERT_EQ(asks().size(), 4);
    const QStringList log = window->log().lines();
    const std::string shown = log.join(u'\n').toStdString();
    ASSERT_TRUE(log.contains(u"Processo iniciado."_s)) << "the log was cleared meanwhile";

    QStringList summaries0 = {key(0, 1), key(0, 2)};
    if (real50) {
        const QStringList rows = pgtest::rows(
            *connection, u"select chave, cienciaoperacao_confirmada || xml_download || xml_exportado "
                         u"from plinsa_fis.mde_consultaretorno where codigo_empresa = %1 and tipo_consulta = 'NFE' "
                         u"order by nsu"_s.arg(world->companies().at(0).code));
        EXPECT_EQ(rows.size(), 6) << shown;
        summaries0.clear();
        for (const QString& r : rows) {
            EXPECT_TRUE(r.endsWith(u"|SNN"_s)) << r.toStdString();
            summaries0.append(r.section(u'|', 0, 0));
        }
        expectFirstCteAnswerStored(0);
    } else {
        expectFirstAnswersStored(0);
    }
    expectFirstAnswersStored(1);
    expectAcknowledgedOnce({summaries0, {key(1, 1), key(1, 2)}});

    EXPECT_EQ(testenv::readBytes(saved), earlier);
    // No save leaves its temporary file ("<name>.XXXXXX") behind.
    static const QRegularExpression temporary(u"\\.[A-Za-z0-9]{6}$"_s);
    QDirIterator files(world->folder().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        EXPECT_FALSE(temporary.match(file).hasMatch()) << file.toStdString();
    }

    EXPECT_EQ(linesEndingWith(
                  log, logPrefix(0, u"NFE"_s) +
                           u"|Retorno não salvo, processando o retorno recebido: Não foi possível gravar o arquivo "_s +
                           saved + u": File too large"_s),
              1)
        << shown;
    const QStringList notSaved =
        log.filter(u"|Arquivo não salvo, a operação continua: Não foi possível gravar o arquivo "_s);
    for (const QString& line : notSaved)
        EXPECT_TRUE(line.endsWith(u": File too large"_s)) << line.toStdString();
    QStringList unique = notSaved;
    EXPECT_EQ(unique.removeDuplicates(), 0) << shown;
    // Among them the response log of every query and the recipient's event file of every acknowledgement.
    for (int c = 0; c < 2; ++c) {
        for (const QString& model : {u"NFE"_s, u"CTE"_s})
            EXPECT_FALSE(notSaved.filter(logPrefix(c, model) + u"|"_s).filter(u"-ret-"_s).isEmpty())
                << c << " " << model.toStdString() << "\n"
                << shown;
    }
    for (const QString& k : summaries0 + QStringList{key(1, 1), key(1, 2)})
        EXPECT_EQ(notSaved.filter(world->folder().file(u"XmlDestinatario/"_s) + k + u"-ci-mde.xml:"_s).size(), 1)
            << k.toStdString() << "\n"
            << shown;
    EXPECT_TRUE(log.filter(u"Erro Processo"_s).isEmpty()) << shown;
    EXPECT_TRUE(log.filter(u"Erro na thread"_s).isEmpty()) << shown;

    // The disk free again, all due: every query follows on from the ultNSU recorded, and the service takes it.
    expectTheNextCycleFollowsOn();
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramOnAFullDisk,
                         testing::Values(FullDiskCase{"TheFirstAnswers", false},
                                         FullDiskCase{"TheReal50DocumentAnswer", true}),
                         [](const testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

// A saved answer whose folder cannot be searched may hold documents never stored: the company is not asked again,
// every cycle says why, and once the folder can be searched again the saved answer is processed without asking.
TEST_F(Program, WithASavedAnswerInAFolderItCannotSearchTheCompanyIsNotAskedAndTheLogSaysWhy)
{
    scanOnlyThisTest();
    const QString folder = downloadFolder(0);
    const QString saved = folder + nsu(0) + u"-ConsultarDFe-NFe.xml"_s;
    testenv::writeBytes(saved, platform::encodeWindows1252(firstAnswer(0, true) + u"\r\n"_s));
    const auto searchable = [&] {
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner));
    const auto restore = qScopeGuard([&] { (void)searchable(); });

    const QString cannotRead = u"|Erro Processo: Não foi possível ler o retorno salvo da consulta "_s;
    const QString nfeLine = logPrefix(0, u"NFE"_s) + cannotRead + saved + u" (Permission denied). Ele pode conter "_s;
    const QString cteLine = logPrefix(0, u"CTE"_s) + cannotRead + folder + nsu(0) +
                            u"-ConsultarDFe-CTe.xml (Permission denied). Ele pode conter "_s;
    window->ckbLogShow->click();
    {
        // Root passes over permissions: the workers, started from this thread while it lives, are held to them.
        const testenv::WithoutPermissionOverride heldToPermissions;
        window->btnIniciar->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList log = window->log().lines();
                return asks().size() >= 2 && idle() && !log.filter(nfeLine).isEmpty() && !log.filter(cteLine).isEmpty();
            },
            60000))
            << window->log().lines().join(u'\n').toStdString();
    }
    const QStringList log = window->log().lines();
    const std::string shown = log.join(u'\n').toStdString();
    // The folder holds both models' answers: neither can be looked up, so neither is asked.
    EXPECT_EQ(distributionRequests(0, polledworld::kNfePath), 0) << shown;
    EXPECT_EQ(distributionRequests(0, polledworld::kCtePath), 0) << shown;
    EXPECT_EQ(log.filter(nfeLine).size(), 1) << shown;
    EXPECT_EQ(log.filter(cteLine).size(), 1) << shown;
    const auto& company0 = world->companies().at(0);
    EXPECT_TRUE(world->resourceRow(company0.nfeResource).contains(nfeLine.section(u"|Erro Processo: "_s, 1)))
        << world->resourceRow(company0.nfeResource).toStdString();
    EXPECT_TRUE(world->resourceRow(company0.cteResource).contains(cteLine.section(u"|Erro Processo: "_s, 1)))
        << world->resourceRow(company0.cteResource).toStdString();
    EXPECT_TRUE(world->consultations(company0.code).isEmpty());
    // The other company as usual.
    EXPECT_EQ(asks().size(), 2);
    expectFirstAnswersStored(1);
    EXPECT_TRUE(log.filter(logPrefix(1, u"NFE"_s) + u"|Erro"_s).isEmpty()) << shown;
    EXPECT_TRUE(log.filter(logPrefix(1, u"CTE"_s) + u"|Erro"_s).isEmpty()) << shown;

    // Searchable again, all due: the saved answer is processed without asking, and the CT-e is asked at last.
    ASSERT_TRUE(searchable());
    makeAllDue();
    const QString replayed = logPrefix(0, u"NFE"_s) +
                             u"|Retorno não gravado encontrado, processando sem nova consulta: "_s + nsu(0) +
                             u"-ConsultarDFe-NFe.xml"_s;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return asks().size() >= 5 && idle() && linesEndingWith(window->log().lines(), replayed) == 1; }, 60000))
        << window->log().lines().join(u'\n').toStdString();
    EXPECT_EQ(distributionRequests(0, polledworld::kNfePath), 0);
    EXPECT_EQ(distributionRequests(0, polledworld::kCtePath), 1);
    expectFirstAnswersStored(0);
    expectAcknowledgedOnce({{key(0, 1), key(0, 2)}, {key(1, 1), key(1, 2)}});
    stopRun();
    EXPECT_TRUE(notifier.errors.isEmpty());
}

TEST_F(Program, ATestModeRunInDeveloperModeWritesTheFilesAndNoRows)
{
    // Developer mode from the login (the connection file is made), then test mode: canned answers, no service.
    QTest::keyClick(window.get(), Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window->inDevMode());
    scanOnlyThisTest();
    window->ckbTestMode->click();
    const auto& company = world->companies().at(0);
    const QString destinadas = world->folder().file(u"XmlDestinadas/"_s + company.cnpj + u"/"_s);
    testenv::writeBytes(destinadas + u"ConsultarTesteNFe.xml"_s,
                        nfeAnswer({{nsu(1), kResNFe, nfeSummary(key(0, 1), kIssuer, u"Emitente Um"_s, u"10.50"_s)},
                                   {nsu(2), kProcNFe, nfeFull(key(0, 2), kIssuer, company.cnpj, u"30.00"_s)}},
                                  nsu(2))
                            .toUtf8());
    const QString saved = destinadas + u"RetornoConsulta/RetornoNFe/"_s;

    window->btnIniciar->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(saved).entryList(QDir::Files).size() >= 2; }, 60000))
        << window->log().lines().join(u'\n').toStdString();
    stopRun();

    QStringList files = QDir(saved).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{key(0, 1) + u".xml"_s, key(0, 2) + u".xml"_s}));
    EXPECT_EQ(companyRows(u"plinsa_fis.mde_consultaretorno"_s), 0);
    EXPECT_EQ(companyRows(u"plinsa_fis.mde_consultarealizada"_s), 0);
    for (const auto& c : world->companies())
        EXPECT_EQ(world->resourceRow(c.nfeResource), u"|01/01/2024 00:00:00"_s);
    EXPECT_TRUE(world->service().requests().isEmpty());
    EXPECT_TRUE(QFile::exists(world->folder().file(QString::fromLatin1(app::kConnectionFileName))));
    expectNoPasswordAnywhere();
}

} // namespace
