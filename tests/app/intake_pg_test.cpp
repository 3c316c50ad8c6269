// The NF-e and CT-e intake on the worker's own session against the real PostgreSQL fixture: the rows, history,
// full XML and acknowledgements each kind of document leaves, and one document's failure costing only itself.
#include "app/U_CNPJs.h"
#include "app/dfedocuments.h"
#include "intakedocs.h"
#include "intakefixture.h"
#include "nfe/qstringprint.h"
#include "platform/exception.h"
#include "support/machinezone.h"
#include "support/pgtest.h"
#include "support/recordinghost.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;
using app::ThreadXMLTestAccess;
using namespace intakedocs;
using intaketest::IntakeService;

namespace {

// The company's CNPJ for every worker the fixture builds. Full NF-e and CT-e are taken only when
// the recipient or taker equals it exactly, so its punctuated form "69.161.982/0001-08" does not
// match.
const QString kCnpj = u"69161982000108"_s;

// Each test builds one or more ThreadXML workers, each on its own database session. It feeds them
// distribution answers, then reads back through that session what the intake wrote. The helpers
// address rows by company code and access key.
class IntakePg : public pgtest::PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        // When the PostgreSQL fixture is skipped or its set-up has already failed, company stays 0
        // and no test body should rely on it.
        if (IsSkipped() || HasFailure())
            return;
        // A random code in [100000, 900000) gives each test its own company, and through key() its
        // own access keys, so rows left in the shared database by earlier runs are not matched.
        company = QRandomGenerator::global()->bounded(100000, 900000);
    }

    void TearDown() override
    {
        // The worker's session is closed before the worker and then the company data are released.
        if (worker)
            ThreadXMLTestAccess::close(*worker);
        worker.reset();
        cnpj.reset();
        PostgresTest::TearDown();
    }

    // Replaces any earlier worker, closing its session first; a worker moved out of `worker`
    // beforehand is left open. The NF-e service is built with false and the CT-e service with
    // true. Raw pointers to both are taken before the unique_ptrs are moved into the TCnpj, so
    // tests can script and inspect them. A nonzero code builds the worker for another company
    // code, e.g. company + 1. In test mode no session is opened.
    app::ThreadXML& makeWorker(const QString& model, bool testMode = false, qint64 code = 0)
    {
        if (worker)
            ThreadXMLTestAccess::close(*worker);
        auto nfe = std::make_unique<IntakeService>(false);
        auto cte = std::make_unique<IntakeService>(true);
        nfeService = nfe.get();
        cteService = cte.get();
        // The company's base folder is XmlDestinadas/<CNPJ>/ inside the temporary program folder;
        // test mode saves its files below it.
        const app::CompanyData data{kCnpj,
                                    u"SP"_s,
                                    QString(),
                                    QString(),
                                    folder.file(u"XmlDestinadas/"_s + kCnpj + u"/"_s),
                                    QString::number(code ? code : company),
                                    u"-03:00"_s};
        cnpj = std::make_shared<app::TCnpj>(data, u"35"_s, std::move(nfe), std::move(cte));
        // The last NSUs become the handle of the rows the next answer writes: NF-e rows read
        // 000000000000100 and CT-e rows 000000000000200 until a test moves them forward.
        cnpj->UltNSUNFe = nsu(100);
        cnpj->UltNSUCTe = nsu(200);
        worker = std::make_unique<app::ThreadXML>(7, model, cnpj, host, pgtest::fixtureParams(), false, testMode,
                                                  std::make_shared<app::TCnpjList>(), clock, app::EngineTimings{});
        if (!testMode) {
            ThreadXMLTestAccess::open(*worker, pgtest::fixtureParams());
            // Ends up in each stored row's id_mdeconsultarealizada, field 15 of row().
            worker->vSequenceRealizada = u"4000000001"_s;
        }
        return *worker;
    }

    // Helpers query through the worker's own session, so they see its rows before any commit;
    // another worker's session sees them only after session().commit().
    db::Connection& session() { return ThreadXMLTestAccess::connection(*worker); }
    // The worker's log messages, without the time and CNPJ head.
    QStringList messages() const
    {
        QStringList result;
        const QString head = u" - CNPJ: "_s + kCnpj + u" - "_s;
        for (const QString& line : host.lines())
            result.append(line.mid(line.indexOf(head) + head.size()));
        return result;
    }
    // The prefix of the worker's per-document log lines: model, CNPJ and company code, e.g.
    // "NFE|69161982000108|123456" for company 123456.
    QString P(const QString& model = u"NFE"_s) const { return model + u'|' + kCnpj + u'|' + QString::number(company); }
    QStringList rows(const QString& statement) { return pgtest::rows(session(), statement); }
    // The number defaults to 1000 + n and the key's numeric code to company * 100 + n. So key(3)
    // for company 123456 has number 1003 and code 12345603, which belongs to this test's company
    // alone. Model "57" makes a CT-e key.
    QString key(int n, int serie = 1, qint64 numero = 0, const QString& model = u"55"_s) const
    {
        return intakedocs::nfeKey(kIssuer, serie, numero ? numero : 1000 + n, company * 100 + n, model);
    }

    // Flags, then the other columns the intake writes, of the company's row of the key ("" when none).
    QString row(const QString& k, qint64 code = 0)
    {
        // concat_ws joins with '#' and skips nulls, so only dhemi and nome_emitente, coalesced to
        // '<null>', may be null without shifting later fields. Indexes read by the tests: 0 flags,
        // 1 nsu, 2 handle, 3 date, 4 kind, 5 series, 6 number, 7 situation, 8 value, 9 issuer, 10
        // name, 12 webservice answer, 13 manual-import mark, 15 sequence, 16 creation time set.
        return pgtest::scalar(
            session(),
            uR"(select concat_ws('#', cienciaoperacao_confirmada || xml_download || xml_exportado, nsu, handle,
                  coalesce(to_char(dhemi, 'YYYY-MM-DD HH24:MI:SS'), '<null>'), tipo_consulta, serie, nnf,
                  situacao_nfe, valor_total, cnpj_emitente, coalesce(nome_emitente, '<null>'), arquivo_xml_invalido,
                  webservice_retorno, chave_importadamanual, ignorar_importacao, id_mdeconsultarealizada,
                  data_hora_criacao is not null)
             from plinsa_fis.mde_consultaretorno where codigo_empresa = %1 and chave = '%2')"_s
                .arg(code ? code : company)
                .arg(k));
    }
    // The three flags concatenated: acknowledgement confirmed, XML downloaded, XML exported. "SNN"
    // is an acknowledged summary, "NNN" a pending one, "SSS" a full document, and an empty string
    // means no row.
    QString flags(const QString& k, qint64 code = 0) { return row(k, code).section(u'#', 0, 0); }
    // One string per history row, oldest first, columns joined by '|': event, answer text, whether
    // the user is the session's user, whether the justification is null, and whether the event
    // time is set.
    QStringList history(const QString& k)
    {
        return rows(uR"(select evento, webservice_retorno, usuario = session_user, justificativa is null,
                               data_evento is not null
                          from plinsa_nfe.historico_manifesto where chave_acesso = '%1'
                         order by id_historico_manifesto)"_s.arg(k));
    }
    // Selected by key alone, not by company: a key's XML is stored once, and the row id it carries
    // tells which company's row it completes.
    QStringList xmlRows(const QString& k)
    {
        return rows(u"select tipo_consulta, id_mdeconsultaretorno, arquivo_xml from plinsa_fis.mde_xmlnfe "
                    u"where chave = '%1'"_s.arg(k));
    }
    // The id that xmlRows() shows in its second field when the XML belongs to this company's row.
    QString rowId(const QString& k, qint64 code = 0)
    {
        return pgtest::scalar(session(), u"select id_mdeconsultaretorno from plinsa_fis.mde_consultaretorno "
                                         u"where codigo_empresa = %1 and chave = '%2'"_s.arg(code ? code : company)
                                             .arg(k));
    }

    testenv::ProgramFolder folder;
    // Collects every log line the worker writes; messages() strips their heads.
    enginetest::RecordingHost host;
    // Counts the intake's pauses and the milliseconds it would sleep, so the tests can check
    // pacing.
    intaketest::CountingClock clock;
    qint64 company = 0;
    // Point at the services handed to the current cnpj; each makeWorker repoints them.
    IntakeService* nfeService = nullptr;
    IntakeService* cteService = nullptr;
    std::shared_ptr<app::TCnpj> cnpj;
    std::unique_ptr<app::ThreadXML> worker;
};

TEST_F(IntakePg, TwoSummariesAndAFullNFeOfTheCompany)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    // Status 135 confirms the acknowledgement, so both summaries end "SNN".
    nfeService->acknowledge = [](const QStringList&) {
        return intaketest::eventAnswer(u"135"_s, u"Evento registrado e vinculado a NF-e"_s);
    };
    const QString full = intakedocs::nfeFull(key(3), kIssuer, kCnpj, u"300.00"_s);
    w.LerChavesXMLNFe(intakedocs::nfeAnswer(
        {{nsu(101), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"Emitente Um"_s, u"100.50"_s)},
         {nsu(102), kResNFe, intakedocs::nfeSummary(key(2), kIssuer, u"Emitente Dois"_s, u"200.00"_s)},
         {nsu(103), kProcNFe, full}},
        nsu(103)));

    const QString wsOk = u"135|Thread Manifesto Ciência: Evento registrado e vinculado a NF-e"_s;
    // Summary row of key 1: acknowledged but not downloaded. It holds NSU 101, handle 100 from
    // UltNSUNFe, the issue date as written and number 1001 from key(1). The answer field holds the
    // acknowledgement's status and reason.
    EXPECT_EQ(row(key(1)), u"SNN#101#000000000000100#2025-03-10 14:05:09#NFE#1#1001#AUTORIZADA#100.50#"_s + kIssuer +
                               u"#Emitente Um#N#"_s + wsOk + u"#N#0#4000000001#t"_s)
        << row(key(1)).toStdString();
    EXPECT_EQ(flags(key(2)), u"SNN"_s);
    // The full NF-e's row carries all three flags and records a ConsultaDFe answer in place of an
    // acknowledgement's.
    EXPECT_EQ(row(key(3)), u"SSS#103#000000000000100#2025-03-10 14:05:09#NFE#1#1003#AUTORIZADA#300.00#"_s + kIssuer +
                               u"#Emitente Ltda#N#ConsultaDFe: "_s + key(3) + u"#N#0#4000000001#t"_s)
        << row(key(3)).toStdString();
    // Each summary gets one history row of event 2 with the acknowledgement's reason; the full
    // NF-e's history names its own event text.
    const QString ackHistory = u"2|Thread: Manifesto Ciência: Evento registrado e vinculado a NF-e|true|true|true"_s;
    EXPECT_EQ(history(key(1)), QStringList{ackHistory});
    EXPECT_EQ(history(key(2)), QStringList{ackHistory});
    EXPECT_EQ(history(key(3)), QStringList{u"2|Thread: Manifesto Ciência NFe Completa|true|true|true"_s});
    // The full XML is stored with every line feed turned into CR LF and linked to the row of key
    // 3; a summary stores no XML.
    EXPECT_EQ(xmlRows(key(3)),
              QStringList{u"NFE|"_s + rowId(key(3)) + u'|' +
                          intakedocs::nfeFull(key(3), kIssuer, kCnpj, u"300.00"_s).replace(u"\n"_s, u"\r\n"_s)});
    EXPECT_TRUE(xmlRows(key(1)).isEmpty());

    // The acknowledgement of each summary: kind 2, the key, the company, the current instant at the company's
    // offset, sequence 1, the offset and the national organ.
    const QList<QStringList> sent = nfeService->acknowledgements();
    // Only the two summaries are acknowledged; the full NF-e is not.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0],
              (QStringList{u"2"_s, key(1), kCnpj, QString(), u"2025-03-10T14:05:09"_s, u"1"_s, u"-03:00"_s, u"91"_s}));
    EXPECT_EQ(sent[1].at(1), key(2));
    // One pause per stored document, three in all, sleeping 3000 ms together.
    EXPECT_EQ(clock.pauses(), 3);
    EXPECT_EQ(clock.slept(), 3000);
}

TEST_F(IntakePg, ASummaryWhoseKeyIsStoredAddsNoRowAndIsAcknowledgedOnlyWhilePending)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    // Status 596 keeps the key pending: the row is stored with flags NNN.
    nfeService->acknowledge = [](const QStringList&) {
        return intaketest::eventAnswer(u"596"_s, u"Rejeição: aguarde"_s);
    };
    const QString summary = intakedocs::nfeSummary(key(1), kIssuer, u"E"_s, u"1.00"_s);
    w.LerChavesXMLNFe(intakedocs::nfeAnswer({{nsu(101), kResNFe, summary}}, nsu(101)));
    EXPECT_EQ(flags(key(1)), u"NNN"_s);

    nfeService->acknowledge = [](const QStringList&) {
        return intaketest::eventAnswer(u"573"_s, u"Duplicidade de evento"_s);
    };
    // Delivering the same key under NSU 150 adds no row. The pending row is acknowledged again
    // and, with 573, becomes "SNN" while keeping NSU 101.
    w.LerChavesXMLNFe(intakedocs::nfeAnswer({{nsu(150), kResNFe, summary}}, nsu(150)));
    EXPECT_EQ(row(key(1)).section(u'#', 0, 1), u"SNN#101"_s);
    // Once confirmed, a third delivery sends nothing: two acknowledgements and two history rows in
    // all, and the answer field keeps the 573.
    w.LerChavesXMLNFe(intakedocs::nfeAnswer({{nsu(151), kResNFe, summary}}, nsu(151)));

    EXPECT_EQ(pgtest::scalar(session(),
                             u"select count(*) from plinsa_fis.mde_consultaretorno where chave = '%1'"_s.arg(key(1))),
              u"1"_s);
    EXPECT_EQ(nfeService->acknowledgements().size(), 2);
    EXPECT_EQ(history(key(1)).size(), 2);
    EXPECT_EQ(row(key(1)).section(u'#', 12, 12), u"573|Thread Manifesto Ciência: Duplicidade de evento"_s);
}

TEST_F(IntakePg, DocumentsTheIntakeDoesNotStoreOrStoresAsWritten)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
    // Differs from kCnpj only in its last two digits.
    const QString otherCnpj = u"69161982000190"_s;
    const QString punctuated = u"69.161.982/0001-08"_s;
    // Of these eight documents only those of key 5 and key 7 are stored.
    w.LerChavesXMLNFe(intakedocs::nfeAnswer(
        {{nsu(101), kProcNFe, intakedocs::nfeFull(key(1), kIssuer, otherCnpj, u"1.00"_s)},
         {nsu(102), kProcNFe, intakedocs::nfeFull(key(2), kIssuer, u"12345678909"_s, u"1.00"_s)},
         {nsu(103), kProcNFe, intakedocs::nfeFull(key(3), kIssuer, punctuated, u"1.00"_s)},
         {nsu(104), kResEvento, intakedocs::nfeEventSummary(key(4), kIssuer)},
         {nsu(105), kResNFe,
          intakedocs::nfeSummary(key(5, 1, 4567), kIssuer, QString(), u"5.00"_s, u"2025-03-10T23:59:58-05:00"_s)},
         // The date of a full NF-e for someone else cannot be read: still not taken.
         {nsu(106), kProcNFe, intakedocs::nfeFull(key(6), kIssuer, otherCnpj, u"1.00"_s, u"10/03/2025"_s)},
         // The company's own, without a readable date: taken, without a date.
         {nsu(107), kProcNFe, intakedocs::nfeFull(key(7), kIssuer, kCnpj, u"7.00"_s, u"10/03/2025"_s)},
         {nsu(108), u"procMDFe_v3.00.xsd"_s, intakedocs::nfeSummary(key(8), kIssuer, u"E"_s, u"1.00"_s)}},
        nsu(108)));

    for (int n : {1, 2, 3, 4, 6, 8}) {
        EXPECT_EQ(row(key(n)), QString()) << n;
        EXPECT_TRUE(history(key(n)).isEmpty()) << n;
    }
    // The summary's date "2025-03-10T23:59:58-05:00" keeps its own wall time, 23:59:58, not the
    // company's -03:00 time of 2025-03-11 01:59:58. An empty issuer name is stored as null.
    EXPECT_EQ(row(key(5, 1, 4567)).section(u'#', 3, 10),
              u"2025-03-10 23:59:58#NFE#1#4567#AUTORIZADA#5.00#"_s + kIssuer + u"#<null>"_s);
    // Key 7's row has no date: field 3 reads "<null>".
    EXPECT_EQ(row(key(7)).section(u'#', 0, 3), u"SSS#107#000000000000100#<null>"_s);
    EXPECT_EQ(xmlRows(key(7)).size(), 1);
    // The event summary, the summary and the company's full NF-e pause; documents for others do not.
    EXPECT_EQ(clock.pauses(), 3);
    // Eight documents give seven unzips, because the one with the unknown schema is dropped before
    // unzipping.
    EXPECT_EQ(nfeService->unzips(), 7);
    const QStringList m = messages();
    EXPECT_TRUE(m.contains(P() + u'|' + key(1) + u"|Destinatario diferente da empresa"_s));
    // A CPF recipient is logged with both numbers before the document is dropped.
    EXPECT_TRUE(m.contains(u"CNPJ Thread: "_s + kCnpj + u"/CNPJ Dest: 12345678909"_s));
    EXPECT_TRUE(m.contains(P() + u'|' + key(3) + u"|Destinatario diferente da empresa"_s));
    EXPECT_TRUE(m.contains(u"Chave/Tipo: "_s + key(4) + u"/Evento NFe Resumida"_s));
    EXPECT_TRUE(
        m.contains(P() + u"|NSU: "_s + nsu(108) + u"|Schema desconhecido, documento ignorado: procMDFe_v3.00.xsd"_s));
    // Exactly two documents end with an error line.
    EXPECT_EQ(m.filter(P() + u"|Erro Thread: "_s).size(), 2) << m.join(u'\n').toStdString();
    EXPECT_TRUE(m.contains(P() + u'|' + key(6) + u"|Destinatario diferente da empresa"_s));
}

TEST_F(IntakePg, AcknowledgementOutcomes)
{
    // Each case pairs an acknowledgement answer with the first flag the row must get and the
    // answer field it must keep: the status, '|', and "Thread Manifesto Ciência: " followed by the
    // reason.
    const struct {
        QString answer;
        QString flag;
        QString retorno;
    } cases[] = {
        {intaketest::eventAnswer(u"135"_s, u"Registrado"_s), u"S"_s, u"135|Thread Manifesto Ciência: Registrado"_s},
        {intaketest::eventAnswer(u"136"_s, u"Registrado sem vínculo"_s), u"S"_s,
         u"136|Thread Manifesto Ciência: Registrado sem vínculo"_s},
        {intaketest::eventAnswer(u"573"_s, u"Duplicidade"_s), u"S"_s, u"573|Thread Manifesto Ciência: Duplicidade"_s},
        // The statuses that keep the key pending.
        {intaketest::eventAnswer(u"575"_s, u"Rejeição 575"_s), u"N"_s, u"575|Thread Manifesto Ciência: Rejeição 575"_s},
        {intaketest::eventAnswer(u"577"_s, u"Rejeição 577"_s), u"N"_s, u"577|Thread Manifesto Ciência: Rejeição 577"_s},
        {intaketest::eventAnswer(u"596"_s, u"Rejeição 596"_s), u"N"_s, u"596|Thread Manifesto Ciência: Rejeição 596"_s},
        {intaketest::eventAnswer(u"650"_s, u"Rejeição"_s), u"N"_s, u"650|Thread Manifesto Ciência: Rejeição"_s},
        {intaketest::eventAnswer(u"999"_s, u"Erro"_s), u"N"_s, u"999|Thread Manifesto Ciência: Erro"_s},
        // No readable status is no acknowledgement.
        {u"não é XML"_s, u"N"_s, u"|Thread Manifesto Ciência: "_s},
        {u"<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>135</cStat></retEnvEvento>"_s, u"N"_s,
         u"|Thread Manifesto Ciência: "_s},
        {QString(), u"N"_s, u"|Thread Manifesto Ciência: "_s},
    };
    // The second unreadable case has its cStat directly under retEnvEvento, outside
    // retEvento/infEvento, and is expected to give no status.
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    int n = 0;
    // Each case uses its own key and NSU, key(n) under nsu(100 + n), so every summary is new. One
    // history row is written whatever the status, even when none can be read.
    for (const auto& c : cases) {
        ++n;
        // Returns the current case's answer; c refers into cases, which outlives every call.
        nfeService->acknowledge = [&](const QStringList&) { return c.answer; };
        w.LerChavesXMLNFe(intakedocs::nfeAnswer(
            {{nsu(100 + n), kResNFe, intakedocs::nfeSummary(key(n), kIssuer, u"E"_s, u"1.00"_s)}}, nsu(100 + n)));
        EXPECT_EQ(row(key(n)).section(u'#', 0, 0), c.flag + u"NN"_s) << n;
        EXPECT_EQ(row(key(n)).section(u'#', 12, 12), c.retorno) << n;
        EXPECT_EQ(history(key(n)).size(), 1) << n;
    }
}

TEST_F(IntakePg, AnEventAnswerWithoutItsStatusFailsTheDocumentButKeepsItsRowPending)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    // Built apart from key(n), with number 2 and code company * 100 + 20, so it meets no other key
    // of the test.
    const QString bad = intakedocs::nfeKey(kIssuer, 1, 2, company * 100 + 20);
    // Only the bad key's acknowledgement gets an answer with an xMotivo but no cStat; the others
    // confirm with 135.
    nfeService->acknowledge = [&](const QStringList& a) {
        return a.at(1) == bad ? u"<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><retEvento><infEvento>"
                                u"<xMotivo>sem status</xMotivo></infEvento></retEvento></retEnvEvento>"_s
                              : intaketest::eventAnswer(u"135"_s, u"ok"_s);
    };
    // The intake goes on past the failing document and throws afterwards, so key 3 is still stored
    // and acknowledged.
    try {
        w.LerChavesXMLNFe(
            intakedocs::nfeAnswer({{nsu(101), kResNFe, intakedocs::nfeSummary(bad, kIssuer, u"E"_s, u"1.00"_s)},
                                   {nsu(102), kResNFe, intakedocs::nfeSummary(key(3), kIssuer, u"E"_s, u"1.00"_s)}},
                                  nsu(102)));
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_TRUE(e.message().contains(u"cStat"_s)) << e.message().toStdString();
    }
    // The bad summary's row stays pending and without history, as it would after a refused
    // acknowledgement.
    EXPECT_EQ(flags(bad), u"NNN"_s);
    EXPECT_TRUE(history(bad).isEmpty());
    EXPECT_EQ(flags(key(3)), u"SNN"_s);
}

TEST_F(IntakePg, AFullDocumentCompletesTheSummarysRowAndEntryNotesMarkTheKey)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    // Status 596 leaves both summaries pending, so the later flags of key 1 come from its full
    // document alone.
    nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"596"_s, u"aguarde"_s); };
    // An entry note for key 2 in nota_entrada marks that key's row as manually imported (field 13
    // "S"); key 1 stays "N".
    pgtest::rows(session(),
                 u"insert into plinsa_mat.nota_entrada values (%1, 'nfe', '%2') returning 1"_s.arg(company * 10 + 1)
                     .arg(key(2)));
    w.LerChavesXMLNFe(
        intakedocs::nfeAnswer({{nsu(101), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"E"_s, u"1.00"_s)},
                               {nsu(102), kResNFe, intakedocs::nfeSummary(key(2), kIssuer, u"E"_s, u"1.00"_s)}},
                              nsu(102)));
    // The full NF-e's handle comes from this last NSU: 000000000000102.
    cnpj->UltNSUNFe = nsu(102);
    w.LerChavesXMLNFe(intakedocs::nfeAnswer(
        {{nsu(140), kProcNFe, intakedocs::nfeFull(key(1), kIssuer, kCnpj, u"1.00"_s)}}, nsu(140)));

    // The full document completes the existing summary row instead of adding one. Its flags become
    // SSS, while NSU 101, handle 100 and the date stay.
    EXPECT_EQ(row(key(1)).section(u'#', 0, 3), u"SSS#101#000000000000100#2025-03-10 14:05:09"_s);
    // The answer field records the move: old handle/NSU 000000000000100/101, new
    // 000000000000102/140.
    EXPECT_EQ(row(key(1)).section(u'#', 12, 12),
              u"Handle/Nsu Anterior: 000000000000100/101 - Handle/Nsu Novo 000000000000102/140"_s);
    EXPECT_EQ(xmlRows(key(1)).size(), 1);
    EXPECT_EQ(row(key(2)).section(u'#', 13, 13), u"S"_s);
    EXPECT_EQ(row(key(1)).section(u'#', 13, 13), u"N"_s);
    const QStringList m = messages();
    EXPECT_TRUE(m.contains(u"Chave: "_s + key(1) + u" já possui xml completo, executando update"_s));
    EXPECT_TRUE(m.contains(u"Handle/Nsu Anterior: 000000000000100/101 - Handle/Nsu Novo 000000000000102/140"_s));
}

TEST_F(IntakePg, TwoCompaniesSharingAKeyEachGetTheirRowAndTheXmlIsStoredOnce)
{
    const QString shared = key(1);
    const QString full = intakedocs::nfeFull(shared, kIssuer, kCnpj, u"1.00"_s);
    makeWorker(u"NFe"_s).LerChavesXMLNFe(intakedocs::nfeAnswer({{nsu(101), kProcNFe, full}}, nsu(101)));
    // Each worker has its own session: the first one's rows are committed before the second runs.
    session().commit();
    const QString firstId = rowId(shared);
    // Moving the first worker out of `worker` keeps makeWorker from closing its session; it is
    // closed explicitly after the second commit.
    const std::unique_ptr<app::ThreadXML> first = std::move(worker);
    const std::shared_ptr<app::TCnpj> firstCompany = cnpj;

    // A second company, code company + 1, receives the same full document under NSU 501.
    makeWorker(u"NFe"_s, false, company + 1)
        .LerChavesXMLNFe(intakedocs::nfeAnswer({{nsu(501), kProcNFe, full}}, nsu(501)));
    session().commit();
    ThreadXMLTestAccess::close(*first);

    EXPECT_EQ(flags(shared, company), u"SSS"_s);
    EXPECT_EQ(flags(shared, company + 1), u"SSS"_s);
    // The key has one XML, linked to the first company's row. The second company gets its own row
    // id, flags SSS too, and a log line saying the XML already exists.
    const QStringList xml = xmlRows(shared);
    ASSERT_EQ(xml.size(), 1);
    EXPECT_EQ(xml.first().section(u'|', 1, 1), firstId);
    EXPECT_NE(rowId(shared, company + 1), firstId);
    EXPECT_TRUE(messages().contains(u"NFE|"_s + kCnpj + u'|' + QString::number(company + 1) + u'|' + shared +
                                    u"|Update Retorno, possui xml"_s));
}

// Keys that summaries of three companies share: the full document of one company's delivery links the XML to, and
// completes, that company's row and no other. The receiving company's summary is never the first row of its key,
// whatever order the database keeps them in, the first one it meets is another company's for some of the keys.
TEST_F(IntakePg, TheXmlOfASharedKeyGoesWithTheRowOfTheCompanyThatReceivedIt)
{
    const QList<qint64> companies = {company, company + 1, company + 2};
    const QStringList keys = {key(1), key(2), key(3), key(4)};
    // Builds a worker for the company code, confirms every acknowledgement with 135 and numbers
    // the NSUs upward from firstNsu. It commits so the next worker sees the rows. delivered must
    // not be empty, since docs.last() is read.
    const auto deliver = [this](qint64 code, const QString& schema, const QStringList& delivered, int firstNsu) {
        app::ThreadXML& w = makeWorker(u"NFe"_s, false, code);
        nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
        QList<Doc> docs;
        for (const QString& k : delivered)
            docs.append({nsu(firstNsu + int(docs.size())), schema,
                         schema == kResNFe ? intakedocs::nfeSummary(k, kIssuer, u"E"_s, u"1.00"_s)
                                           : intakedocs::nfeFull(k, kIssuer, kCnpj, u"1.00"_s)});
        w.LerChavesXMLNFe(intakedocs::nfeAnswer(docs, docs.last().nsu));
        // Each worker has its own session: its rows are committed before the next one runs.
        session().commit();
    };
    // Rows of keys 1 and 2 in the company order 0, 1, 2; of keys 3 and 4 in the order 1, 2, 0.
    deliver(companies[0], kResNFe, keys.mid(0, 2), 101);
    deliver(companies[1], kResNFe, keys, 201);
    deliver(companies[2], kResNFe, keys, 301);
    deliver(companies[0], kResNFe, keys.mid(2, 2), 111);
    // The receiving company of each key; key 1's full document arrives twice (its XML is then stored already).
    const QList<int> receiver = {2, 1, 0, 2};
    // Each key's full document goes to its receiver under NSU 401 + i; key 1's goes again to
    // company 2 under NSU 411.
    for (int i = 0; i < keys.size(); ++i)
        deliver(companies[receiver[i]], kProcNFe, {keys[i]}, 401 + i);
    deliver(companies[receiver[0]], kProcNFe, {keys[0]}, 411);

    // The receiver's row is SSS and the other two stay acknowledged summaries; the key's single
    // XML row links the receiver's row. For example key 3 (i = 2) goes to company 0, whose row for
    // that key was inserted last.
    for (int i = 0; i < keys.size(); ++i) {
        for (int c = 0; c < companies.size(); ++c)
            EXPECT_EQ(flags(keys[i], companies[c]), c == receiver[i] ? u"SSS"_s : u"SNN"_s)
                << "key " << i + 1 << ", company " << c;
        const QStringList xml = xmlRows(keys[i]);
        ASSERT_EQ(xml.size(), 1) << "key " << i + 1;
        EXPECT_EQ(xml.first().section(u'|', 1, 1), rowId(keys[i], companies[receiver[i]])) << "key " << i + 1;
    }
}

// A full document's body may name other documents' keys before its protocol: a complemented CT-e, a previous CT-e;
// each document is stored under its own key, and the documents it names are left as they are.
TEST_F(IntakePg, ACTeIsStoredUnderItsOwnKeyNotOneItsBodyNames)
{
    app::ThreadXML& w = makeWorker(u"CTe"_s);
    // The company is the first party and the taker kind is 0, so every CT-e here is the company's
    // own.
    const intakedocs::CteParties mine{kCnpj, QString(), QString(), QString()};
    const QString complemented = key(1, 1, 0, u"57"_s);
    const QString complementary = key(2, 1, 0, u"57"_s);
    const QString neverDelivered = key(3, 1, 0, u"57"_s);
    const QString withPrevious = key(4, 1, 0, u"57"_s);
    // The complemented CT-e arrives first, alone, under NSU 201.
    w.LerChavesXMLCTe(
        intakedocs::cteAnswer({{nsu(201), kProcCTe, intakedocs::cteFull(complemented, 0, mine)}}, nsu(201)));
    // Moves the handle of the next answer's rows to NSU 201.
    cnpj->UltNSUCTe = nsu(201);
    // The complementary CT-e names the complemented one in an infCteComp group, and withPrevious
    // names neverDelivered as its previous CT-e. These keys appear only inside the bodies.
    w.LerChavesXMLCTe(intakedocs::cteAnswer(
        {{nsu(202), kProcCTe,
          withBodyGroups(intakedocs::cteFull(complementary, 0, mine), complementedCte(complemented))},
         {nsu(203), kProcCTe, withBodyGroups(intakedocs::cteFull(withPrevious, 0, mine), previousCte(neverDelivered))}},
        nsu(203)));

    EXPECT_EQ(row(complementary).section(u'#', 0, 1), u"SSS#202"_s);
    EXPECT_EQ(history(complementary).size(), 1);
    ASSERT_EQ(xmlRows(complementary).size(), 1);
    EXPECT_TRUE(xmlRows(complementary).first().contains(u"<infCteComp><chCTe>"_s + complemented));
    // The complemented CT-e's row keeps what its own delivery wrote.
    EXPECT_EQ(row(complemented).section(u'#', 0, 1), u"SSS#201"_s);
    EXPECT_EQ(row(complemented).section(u'#', 12, 12), u"ConsultaCTe: "_s + complemented);
    EXPECT_EQ(history(complemented).size(), 1);
    EXPECT_EQ(xmlRows(complemented).size(), 1);

    EXPECT_EQ(row(withPrevious).section(u'#', 0, 1), u"SSS#203"_s);
    EXPECT_EQ(xmlRows(withPrevious).size(), 1);
    // The key named only in a body gets no row and no history.
    EXPECT_EQ(row(neverDelivered), QString());
    EXPECT_TRUE(history(neverDelivered).isEmpty());
}

// An NF-e of an indirect export names the exporter's NF-e in its items; the exporter's summary row stays a summary.
TEST_F(IntakePg, AnExportNFeLeavesTheNFeItNamesAlone)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
    const QString exporter = key(1);
    const QString exported = key(2);
    // The exporter's summary comes first; the exported full NF-e names it in an exportInd item
    // group.
    w.LerChavesXMLNFe(intakedocs::nfeAnswer(
        {{nsu(101), kResNFe, intakedocs::nfeSummary(exporter, kIssuer, u"E"_s, u"1.00"_s)},
         {nsu(102), kProcNFe,
          withBodyGroups(intakedocs::nfeFull(exported, kIssuer, kCnpj, u"2.00"_s), exportItem(exporter))}},
        nsu(102)));

    // The exporter's row stays an acknowledged summary with one history row and no XML.
    EXPECT_EQ(flags(exporter), u"SNN"_s);
    EXPECT_TRUE(xmlRows(exporter).isEmpty());
    EXPECT_EQ(history(exporter).size(), 1);
    EXPECT_EQ(row(exported).section(u'#', 0, 1), u"SSS#102"_s);
    ASSERT_EQ(xmlRows(exported).size(), 1);
    EXPECT_TRUE(xmlRows(exported).first().contains(u"<exportInd><nRE>123456789012</nRE><chNFe>"_s + exporter));
    EXPECT_EQ(history(exported), QStringList{u"2|Thread: Manifesto Ciência NFe Completa|true|true|true"_s});
}

// A full NF-e is taken only when its recipient is the company: a recipient that cannot be read is not the company,
// whether or not the date can be read.
TEST_F(IntakePg, AFullNFeWithoutAReadableRecipientIsNotTaken)
{
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    const QString ownDest = u"<dest><CNPJ>"_s + kCnpj + u"</CNPJ><xNome>Destinatário São João</xNome></dest>"_s;
    // Swaps the company's dest element in the full XML for the case's; an empty dest removes the
    // element.
    const auto withDest = [&](int n, const QString& dest, const QString& dhEmi) {
        return intakedocs::nfeFull(key(n), kIssuer, kCnpj, u"1.00"_s, dhEmi).replace(ownDest, dest);
    };
    const QString date = u"2025-03-10T14:05:09-03:00"_s;
    // A date in this form cannot be read.
    const QString noDate = u"10/03/2025"_s;
    const struct {
        const char* name;
        QString dest; // in place of the company's dest element
    } cases[] = {
        {"no recipient", QString()},
        {"a foreign recipient", u"<dest><idEstrangeiro>A1234</idEstrangeiro><xNome>F</xNome></dest>"_s},
        {"an empty CNPJ", u"<dest><CNPJ></CNPJ><xNome>F</xNome></dest>"_s},
        {"an empty CPF", u"<dest><CPF/><xNome>F</xNome></dest>"_s},
    };
    QList<Doc> docs;
    int n = 0;
    // Each case yields two documents: key n with a readable date under NSU 100 + n, and key 10 + n
    // without one under NSU 110 + n.
    for (const auto& c : cases) {
        ++n;
        docs.append({nsu(100 + n), kProcNFe, withDest(n, c.dest, date)});
        docs.append({nsu(110 + n), kProcNFe, withDest(10 + n, c.dest, noDate)});
    }
    // With four cases the answer's last NSU is nsu(114).
    w.LerChavesXMLNFe(intakedocs::nfeAnswer(docs, nsu(110 + n)));

    const QStringList m = messages();
    n = 0;
    for (const auto& c : cases) {
        ++n;
        for (const QString& k : {key(n), key(10 + n)}) {
            EXPECT_EQ(row(k), QString()) << c.name;
            EXPECT_TRUE(history(k).isEmpty()) << c.name;
            EXPECT_TRUE(xmlRows(k).isEmpty()) << c.name;
            EXPECT_TRUE(m.contains(P() + u'|' + k + u"|Destinatario diferente da empresa"_s)) << c.name;
        }
    }
    // Nothing is taken, so nothing pauses.
    EXPECT_EQ(clock.pauses(), 0);
}

// Dates written in a time the machine's zone skips at its daylight-saving change (02:00 to 03:00 on 9 March 2025 in
// New York) are stored as written.
TEST_F(IntakePg, ATimeTheMachinesZoneSkipsIsStoredAsWritten)
{
    // Sets the machine's zone to New York for the scope of the test.
    const testenv::MachineZone machine("America/New_York");
    // 02:30 on 9 March 2025 does not exist in New York local time; the date carries -03:00.
    const QString skipped = u"2025-03-09T02:30:00-03:00"_s;
    app::ThreadXML& nfeWorker = makeWorker(u"NFe"_s);
    nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
    nfeWorker.LerChavesXMLNFe(
        intakedocs::nfeAnswer({{nsu(101), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"E"_s, u"1.00"_s, skipped)},
                               {nsu(102), kProcNFe, intakedocs::nfeFull(key(2), kIssuer, kCnpj, u"1.00"_s, skipped)}},
                              nsu(102)));
    // Both rows keep 02:30:00 as written, and no error line is logged.
    EXPECT_EQ(row(key(1)).section(u'#', 0, 3), u"SNN#101#000000000000100#2025-03-09 02:30:00"_s);
    EXPECT_EQ(row(key(2)).section(u'#', 0, 3), u"SSS#102#000000000000100#2025-03-09 02:30:00"_s);
    EXPECT_TRUE(messages().filter(u"|Erro Thread: "_s).isEmpty()) << messages().join(u'\n').toStdString();

    // Building the CT-e worker closes the NF-e worker's session; CT-e rows take handle
    // 000000000000200.
    app::ThreadXML& cteWorker = makeWorker(u"CTe"_s);
    const QString k = key(3, 1, 0, u"57"_s);
    // Replaces the issue time in the template with the skipped one.
    cteWorker.LerChavesXMLCTe(intakedocs::cteAnswer(
        {{nsu(201), kProcCTe,
          intakedocs::cteFull(k, 0, {kCnpj, {}, {}, {}}).replace(u"2025-03-10T08:30:00-03:00"_s, skipped)}},
        nsu(201)));
    EXPECT_EQ(row(k).section(u'#', 0, 3), u"SSS#201#000000000000200#2025-03-09 02:30:00"_s);
    EXPECT_EQ(xmlRows(k).size(), 1);
}

TEST_F(IntakePg, CTeTakerTable)
{
    const QString me = kCnpj;
    const QString other = u"99888777000166"_s;
    // Each case gives the taker kind, the four parties in the order cteFull takes them, the
    // expected taker and whether the CT-e is stored. Kinds 0 to 3 pick the party at that position,
    // and the -1 cases expect the first party. Kind 4, an empty party or a CPF give no taker, and
    // the CT-e is dropped.
    const struct {
        int toma;
        intakedocs::CteParties parties;
        QString taker;
        bool kept;
    } cases[] = {
        {0, {me, other, other, other}, me, true},
        {1, {other, me, other, other}, me, true},
        {2, {other, other, me, other}, me, true},
        {3, {other, other, other, me}, me, true},
        {0, {other, other, other, me}, other, false},
        {-1, {me, QString(), QString(), other}, me, true},
        {-1, {other, QString(), QString(), me}, other, false},
        {3, {me, QString(), QString(), u"12345678909"_s}, QString(), false},
        {4, {me, me, me, me}, QString(), false},
        {2, {me, QString(), QString(), me}, QString(), false},
    };
    app::ThreadXML& w = makeWorker(u"CTe"_s);
    QList<Doc> docs;
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        // Keys key(n, 1, 0, "57") under NSU 200 + n, all in one answer.
        docs.append({nsu(200 + n), kProcCTe, intakedocs::cteFull(key(n, 1, 0, u"57"_s), c.toma, c.parties)});
    }
    w.LerChavesXMLCTe(intakedocs::cteAnswer(docs, nsu(200 + n)));
    n = 0;
    for (const auto& c : cases) {
        ++n;
        const QString k = key(n, 1, 0, u"57"_s);
        // Kept CT-es are full documents, with flags SSS and one history row; dropped ones leave
        // nothing.
        EXPECT_EQ(flags(k), c.kept ? u"SSS"_s : QString()) << n;
        EXPECT_EQ(history(k).size(), c.kept ? 1 : 0) << n;
    }
    const QString k1 = key(1, 1, 0, u"57"_s);
    // Fields 1 to 12 of case 1's row: NSU 201, handle 200, the time as written, kind CTE, series
    // 1, number 1001, value, issuer, name and the ConsultaCTe answer.
    EXPECT_EQ(row(k1).section(u'#', 1, 12), u"201#000000000000200#2025-03-10 08:30:00#CTE#1#1001#AUTORIZADA#150.75#"_s +
                                                kIssuer + u"#Transportes Ltda#N#ConsultaCTe: "_s + k1);
    EXPECT_EQ(history(k1), QStringList{u"2|Evento Thread: Retorno Consulta CTe Completa|true|true|true"_s});
    EXPECT_EQ(xmlRows(k1).value(0).section(u'|', 0, 1), u"CTE|"_s + rowId(k1));
    // The CT-e intake makes no pause.
    EXPECT_EQ(clock.pauses(), 0);
    const QStringList m = messages();
    const QString k5 = key(5, 1, 0, u"57"_s);
    // Case 5 names another company as taker: the taker is logged, then the CT-e is refused.
    EXPECT_TRUE(m.contains(P(u"CTE"_s) + u'|' + k5 + u"|Tomador: 99888777000166"_s));
    EXPECT_TRUE(m.contains(P(u"CTE"_s) + u'|' + k5 + u"|Empresa não é o Responsável pelo CTe"_s));
    EXPECT_TRUE(m.contains(P(u"CTE"_s) + u'|' + key(8, 1, 0, u"57"_s) + u"|Tomador: "_s));
    EXPECT_TRUE(m.contains(u"Cte.dhEmi: 2025-03-10T08:30:00 Tipo: CTE Chave: "_s + k1));
}

TEST_F(IntakePg, CTeDocumentsThatAreNotStored)
{
    app::ThreadXML& w = makeWorker(u"CTe"_s);
    const intakedocs::CteParties mine{kCnpj, QString(), QString(), QString()};
    // A GTVe with no XML and a docZip that is not base64, a CT-e event, a full CT-e with cStat
    // 101, a full XML under the resCTe schema, and the MDFe schema.
    w.LerChavesXMLCTe(intakedocs::cteAnswer(
        {{nsu(201), u"procGTVe_v4.00.xsd"_s, QString(), u"não é base64"_s},
         {nsu(202), u"procEventoCTe_v4.00.xsd"_s, intakedocs::cteEvent(key(2, 1, 0, u"57"_s))},
         {nsu(203), kProcCTe, intakedocs::cteFull(key(3, 1, 0, u"57"_s), 0, mine, u"101"_s)},
         {nsu(204), u"resCTe_v3.00.xsd"_s, intakedocs::cteFull(key(4, 1, 0, u"57"_s), 0, mine)},
         {nsu(205), u"procMDFe_v3.00.xsd"_s, intakedocs::cteFull(key(5, 1, 0, u"57"_s), 0, mine)}},
        nsu(205)));
    // The service unzips three of the five documents, though all five log a "Descompactando XML"
    // line.
    EXPECT_EQ(cteService->unzips(), 3);
    for (int n : {2, 3, 5})
        EXPECT_EQ(row(key(n, 1, 0, u"57"_s)), QString()) << n;
    // A kept summary kind: summary flags, a history row, no XML.
    EXPECT_EQ(flags(key(4, 1, 0, u"57"_s)), u"SNN"_s);
    EXPECT_EQ(history(key(4, 1, 0, u"57"_s)).value(0).section(u'|', 1, 1),
              u"Evento Thread: Retorno Consulta CTe Resumida"_s);
    EXPECT_TRUE(xmlRows(key(4, 1, 0, u"57"_s)).isEmpty());
    const QStringList m = messages();
    // The GTVe is logged with an empty key field.
    EXPECT_TRUE(m.contains(P(u"CTE"_s) + u"||Não importado - Tipo GTVe"_s));
    // The event and the cStat 101 CT-e are both logged with their local status and dropped.
    EXPECT_TRUE(
        m.contains(P(u"CTE"_s) + u'|' + key(2, 1, 0, u"57"_s) + u"|localcStat:135|Tipo CTe (cStat) não importado"_s));
    EXPECT_TRUE(
        m.contains(P(u"CTE"_s) + u'|' + key(3, 1, 0, u"57"_s) + u"|localcStat:101|Tipo CTe (cStat) não importado"_s));
    EXPECT_EQ(m.filter(u"Descompactando XML"_s).size(), 5);
}

// Five documents of an answer: summary, full, summary, event, full.
struct FiveDocuments {
    // Keys of documents 1 to 5; index n - 1 is document n.
    QStringList keys;
    // The encoded distribution answer whose last NSU is nsu(105).
    QString answer;
};

// Builds the fixed order summary, full, summary, event, full under NSUs 101 to 105; a given third
// replaces document 3.
FiveDocuments fiveDocuments(const std::function<QString(int)>& keyOf, const std::function<Doc(int)>& third = {})
{
    FiveDocuments five;
    QList<Doc> docs;
    for (int n = 1; n <= 5; ++n) {
        const QString k = keyOf(n);
        five.keys.append(k);
        if (n == 3 && third)
            docs.append(third(n));
        else if (n == 1 || n == 3)
            docs.append({nsu(100 + n), kResNFe, intakedocs::nfeSummary(k, kIssuer, u"Emitente"_s, u"10.00"_s)});
        else if (n == 4)
            docs.append({nsu(100 + n), kResEvento, intakedocs::nfeEventSummary(k, kIssuer)});
        else
            docs.append({nsu(100 + n), kProcNFe, intakedocs::nfeFull(k, kIssuer, kCnpj, u"10.00"_s)});
    }
    five.answer = intakedocs::nfeAnswer(docs, nsu(105));
    return five;
}

// Shares IntakePg's worker set-up and adds a check that each of the five documents is either whole
// or absent.
class IntakeAtomicity : public IntakePg {
protected:
    // Each document has all of its rows or none; a summary whose acknowledgement failed is stored, pending.
    void expectWhole(const FiveDocuments& five, qint64 code, const QString& context)
    {
        // Document 4, the event summary, never leaves rows. Documents 2 and 5 have nothing, or a
        // row, a history row and an XML together. Documents 1 and 3 have nothing, a pending row
        // without history, or an acknowledged row with one history row.
        for (int n = 1; n <= 5; ++n) {
            const QString k = five.keys.at(n - 1);
            const QString f = flags(k, code);
            const qsizetype h = history(k).size();
            const qsizetype x = xmlRows(k).size();
            if (n == 4)
                EXPECT_TRUE(f.isEmpty() && h == 0 && x == 0) << context.toStdString() << " doc " << n;
            else if (n == 2 || n == 5)
                EXPECT_TRUE((f.isEmpty() && h == 0 && x == 0) || (f == u"SSS"_s && h == 1 && x == 1))
                    << context.toStdString() << " doc " << n << " " << f.toStdString() << h << x;
            else
                EXPECT_TRUE((f.isEmpty() && h == 0) || (f == u"NNN"_s && h == 0) || (f == u"SNN"_s && h == 1))
                    << context.toStdString() << " doc " << n << " " << f.toStdString() << h;
        }
    }
};

TEST_F(IntakeAtomicity, AFaultAtTheThirdOfFiveDocumentsCostsOnlyThatDocument)
{
    // Each case breaks document 3 in one way. It gives the text the error must contain and the
    // flags that document's row must end with: none, or NNN when only the acknowledgement was
    // refused.
    const struct {
        const char* name;
        std::function<Doc(const QString& key)> third;
        bool acknowledgementRefused;
        QString error;
        QString thirdFlags;
    } cases[] = {
        {"garbage docZip",
         [](const QString&) {
             return Doc{nsu(103), kResNFe, QString(), u"@@@ não é gzip"_s};
         },
         false, u"Ocorreu um erro ao descompactar o XML: "_s, QString()},
        {"document that does not parse",
         [](const QString& k) {
             return Doc{nsu(103), kResNFe, u"<resNFe><chNFe>"_s + k + u"</chNFe>"_s};
         },
         false, u"XML inválido"_s, QString()},
        {"refused insert",
         [](const QString& k) {
             // A 25-digit value that the database refuses.
             return Doc{nsu(103), kResNFe, intakedocs::nfeSummary(k, kIssuer, u"E"_s, u"1234567890123456789012345"_s)};
         },
         false, u"value too long"_s, QString()},
        {"refused acknowledgement post", {}, true, u"Falha na conexão"_s, u"NNN"_s},
    };
    int round = 0;
    for (const auto& c : cases) {
        // Each case uses its own company code, company + 1 to company + 4, so its keys and rows do
        // not meet the other cases'.
        const qint64 code = company + ++round;
        const auto keyOf = [code](int n) { return intakedocs::nfeKey(kIssuer, 1, 1000 + n, code * 100 + n); };
        // Adapts the case's key-taking function to the int-taking form that fiveDocuments calls.
        const FiveDocuments five =
            fiveDocuments(keyOf, c.third ? std::function<Doc(int)>([&](int n) { return c.third(keyOf(n)); })
                                         : std::function<Doc(int)>());
        app::ThreadXML& w = makeWorker(u"NFe"_s, false, code);
        nfeService->acknowledge = [&](const QStringList& a) {
            // a.at(1) is the acknowledged key, as the first test's recorded fields show.
            if (c.acknowledgementRefused && a.at(1) == five.keys.at(2))
                throw platform::Exception(u"Falha na conexão com o serviço"_s);
            return intaketest::eventAnswer(u"135"_s, u"ok"_s);
        };
        try {
            w.LerChavesXMLNFe(five.answer);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(platform::messageOf(e).contains(c.error)) << c.name << ": " << e.what();
        }
        // The documents around the fault are stored as in a clean run.
        EXPECT_EQ(flags(five.keys[0], code), u"SNN"_s) << c.name;
        EXPECT_EQ(flags(five.keys[1], code), u"SSS"_s) << c.name;
        EXPECT_EQ(flags(five.keys[2], code), c.thirdFlags) << c.name;
        EXPECT_TRUE(history(five.keys[2]).isEmpty()) << c.name;
        EXPECT_EQ(flags(five.keys[4], code), u"SSS"_s) << c.name;
        EXPECT_EQ(xmlRows(five.keys[4]).size(), 1) << c.name;
        expectWhole(five, code, QString::fromLatin1(c.name));
        // Every document but the refused one was acknowledged or paced as before.
        EXPECT_EQ(nfeService->acknowledgements().size(), c.acknowledgementRefused ? 2 : 1) << c.name;
    }
}

TEST_F(IntakeAtomicity, ASessionKilledAtTheThirdDocumentEndsTheIntakeWithTheFirstFailure)
{
    const auto keyOf = [this](int n) { return intakedocs::nfeKey(kIssuer, 1, 1000 + n, company * 100 + n); };
    const FiveDocuments five = fiveDocuments(keyOf);
    app::ThreadXML& w = makeWorker(u"NFe"_s);
    nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
    // The backend of the worker's session, to be ended from another connection.
    const QString pid = pgtest::scalar(session(), u"select pg_backend_pid()"_s);
    // The login may end its own sessions; the ERP role may not.
    connection->execDirect(u"RESET ROLE"_s);
    // Just before the third document is unzipped, the fixture's own connection ends the worker's
    // backend, waiting up to 5000 ms.
    nfeService->beforeUnzip = [&](int number) {
        if (number == 3) {
            EXPECT_EQ(pgtest::scalar(*connection, u"select pg_terminate_backend(%1, 5000)"_s.arg(pid)), u"true"_s);
        }
    };
    EXPECT_THROW(w.LerChavesXMLNFe(five.answer), std::exception);
    // The intake stops at the third document: there is no fourth or fifth unzip.
    EXPECT_EQ(nfeService->unzips(), 3);
    EXPECT_FALSE(session().connected());
    // A new session sees none of the company's rows, because documents 1 and 2 were never
    // committed and went with the killed session.
    db::Connection fresh(pgtest::fixtureParams());
    fresh.connect();
    EXPECT_EQ(
        pgtest::scalar(fresh,
                       u"select count(*) from plinsa_fis.mde_consultaretorno where codigo_empresa = %1"_s.arg(company)),
        u"0"_s);
}

TEST_F(IntakeAtomicity, EveryStatementRefusedOnceLeavesNoDocumentHalfStored)
{
    // A clean run counts the statements of the intake (savepoints aside).
    const auto isSavepoint = [](const QString& statement) { return statement.contains(u"SAVEPOINT"_s); };
    int statements = 0;
    {
        const qint64 code = company;
        const FiveDocuments five =
            fiveDocuments([code](int n) { return intakedocs::nfeKey(kIssuer, 1, 1000 + n, code * 100 + n); });
        app::ThreadXML& w = makeWorker(u"NFe"_s, false, code);
        nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
        // A hook returning an empty string lets the statement run; only statements without
        // SAVEPOINT are counted.
        session().setStatementHook([&](const QString& statement) {
            if (!isSavepoint(statement))
                ++statements;
            return QString();
        });
        w.LerChavesXMLNFe(five.answer);
        session().setStatementHook({});
        expectWhole(five, code, u"clean run"_s);
    }
    // The sweep below runs once per counted statement, and more than 20 are required.
    ASSERT_GT(statements, 20);
    // Round k, under company + k, fails the k-th statement other than a savepoint with a message
    // naming k. The intake must report that message and leave every document whole or absent.
    for (int k = 1; k <= statements; ++k) {
        const qint64 code = company + k;
        const FiveDocuments five =
            fiveDocuments([code](int n) { return intakedocs::nfeKey(kIssuer, 1, 1000 + n, code * 100 + n); });
        app::ThreadXML& w = makeWorker(u"NFe"_s, false, code);
        nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
        int seen = 0;
        session().setStatementHook([&](const QString& statement) {
            if (!isSavepoint(statement) && ++seen == k)
                return u"injected failure of statement %1"_s.arg(k);
            return QString();
        });
        try {
            w.LerChavesXMLNFe(five.answer);
            ADD_FAILURE() << "statement " << k << ": no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(platform::messageOf(e).contains(u"injected failure of statement %1"_s.arg(k)))
                << k << ": " << e.what();
        }
        session().setStatementHook({});
        expectWhole(five, code, u"statement %1"_s.arg(k));
    }
}

TEST_F(IntakePg, TestModeSavesEachDocumentAndWritesNothing)
{
    // Test mode: no session is opened.
    app::ThreadXML& w = makeWorker(u"NFe"_s, true);
    // A key that is no key names no file, and its series and number cannot be read: the document fails alone.
    const QString evil = u"../../../../tmp/x"_s;
    EXPECT_THROW(w.LerChavesXMLNFe(intakedocs::nfeAnswer(
                     {{nsu(101), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"Açaí"_s, u"1.00"_s)},
                      {nsu(102), kResNFe, intakedocs::nfeSummary(evil, kIssuer, u"E"_s, u"1.00"_s)},
                      {nsu(103), kResEvento, intakedocs::nfeEventSummary(key(3), kIssuer)}},
                     nsu(103))),
                 platform::Exception);
    // Saved files land in RetornoConsulta/RetornoNFe/ under the company's base folder, named by
    // key; the bad key's document is named by its NSU instead.
    const QString dir = cnpj->BaseDirDestinadas() + u"RetornoConsulta/RetornoNFe/"_s;
    QFile saved(dir + key(1) + u".xml"_s);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
    const QByteArray bytes = saved.readAll();
    // The name is written with one byte per accented letter, and lines end in CR LF.
    EXPECT_TRUE(bytes.contains(QByteArray("<xNome>A\xe7"
                                          "a\xed"
                                          "</xNome>\r\n")))
        << bytes.constData();
    // All three documents are saved, including the one that fails.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{nsu(102) + u".xml"_s, key(1) + u".xml"_s, key(3) + u".xml"_s}));
    // The summary and the event summary pause, nothing is acknowledged, and the fixture's
    // connection finds no row for the company.
    EXPECT_EQ(clock.pauses(), 2);
    EXPECT_TRUE(nfeService->acknowledgements().isEmpty());
    EXPECT_EQ(
        pgtest::scalar(*connection,
                       u"select count(*) from plinsa_fis.mde_consultaretorno where codigo_empresa = %1"_s.arg(company)),
        u"0"_s);
}

// The statements each stored document costs, as Oracle sees them: the intake's own statements and the document's
// savepoint (one more before an acknowledgement). PostgreSQL's own guard around each statement and the release of a
// savepoint, which Oracle does not have, are left out.
TEST_F(IntakePg, StatementsPerStoredDocument)
{
    struct Count {
        int statements = 0;
        int savepoints = 0;
    };
    // Builds a worker for the model and counts through the statement hook. Savepoints named
    // tavorim_documento go to one counter, and statements without SAVEPOINT to the other; other
    // savepoint statements are counted in neither.
    const auto count = [this](const QString& model, const std::function<void(app::ThreadXML&)>& intake) {
        app::ThreadXML& w = makeWorker(model);
        nfeService->acknowledge = [](const QStringList&) { return intaketest::eventAnswer(u"135"_s, u"ok"_s); };
        Count c;
        session().setStatementHook([&c](const QString& statement) {
            if (statement.startsWith(u"SAVEPOINT tavorim_documento"_s))
                ++c.savepoints;
            else if (!statement.contains(u"SAVEPOINT"_s))
                ++c.statements;
            return QString();
        });
        intake(w);
        session().setStatementHook({});
        return c;
    };
    // A single summary, a single full NF-e and a single full CT-e, each on a fresh worker.
    const Count summary = count(u"NFe"_s, [this](app::ThreadXML& w) {
        w.LerChavesXMLNFe(intakedocs::nfeAnswer(
            {{nsu(101), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"E"_s, u"1.00"_s)}}, nsu(101)));
    });
    const Count full = count(u"NFe"_s, [this](app::ThreadXML& w) {
        w.LerChavesXMLNFe(intakedocs::nfeAnswer(
            {{nsu(102), kProcNFe, intakedocs::nfeFull(key(2), kIssuer, kCnpj, u"1.00"_s)}}, nsu(102)));
    });
    const Count cte = count(u"CTe"_s, [this](app::ThreadXML& w) {
        w.LerChavesXMLCTe(intakedocs::cteAnswer(
            {{nsu(103), kProcCTe, intakedocs::cteFull(key(3, 1, 0, u"57"_s), 0, {kCnpj, {}, {}, {}})}}, nsu(103)));
    });
    // Summary: row look-up, entry notes, sequence, insert; pending look-up, history sequence and insert, outcome.
    EXPECT_EQ(summary.statements, 8);
    // The summary has one savepoint more, taken before its acknowledgement.
    EXPECT_EQ(summary.savepoints, 2);
    // Full NF-e: the four of the row, history sequence and insert, XML look-up, row look-up, sequence, insert.
    EXPECT_EQ(full.statements, 10);
    EXPECT_EQ(full.savepoints, 1);
    EXPECT_EQ(cte.statements, 10);
    EXPECT_EQ(cte.savepoints, 1);
    // Records the totals: summary 10, full NF-e 11, CT-e 11.
    RecordProperty("summary", summary.statements + summary.savepoints);
    RecordProperty("full", full.statements + full.savepoints);
    RecordProperty("cte", cte.statements + cte.savepoints);
}

} // namespace
