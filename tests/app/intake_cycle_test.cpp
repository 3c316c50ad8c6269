// Whole cycles of a worker whose answer carries documents: the company's real components against the local HTTPS
// stand-in (distribution and the acknowledgement event), the worker's own session on the PostgreSQL fixture.
#include "app/workertest.h"
#include "componentconfig.h"
#include "intakedocs.h"
#include "nfe/eventosfixture.h"
#include "platform/text.h"
#include "support/taxservice.h"
#include "support/testpki.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <functional>

using namespace workertest;
using namespace intakedocs;

namespace {

using testenv::between;

// Runs whole worker cycles against the local TaxService and the PostgreSQL fixture, then reads
// back what each cycle committed. SetUp points the component config at three paths of that service
// and installs a fallback that registers every acknowledgement unless a test scripted an answer
// for its key. Each test serves a distribution answer, runs the worker, and compares stored rows,
// history, XML rows, log lines and recorded requests. Table-driven tests call nextCompany per
// case, so every case gets its own keys and rows on the shared resource row and folder. Several
// tests break a cycle (killed session, refused commit, an injected statement failure, a file size
// limit) and check that documents end up whole or absent and that the NSU chain resumes.
const QString kDistPath = u"/ws/NFeDistribuicaoDFe.asmx"_s;
const QString kEventoPath = u"/ws/NFeRecepcaoEvento4.asmx"_s;
const QString kCteDistPath = u"/ws/CTeDistribuicaoDFe.asmx"_s;
// Path of the 50-document distribution answer read by the saved-copy test; TheReal50DocumentAnswer
// reads the same file through its literal path.
const QString kReal50 = u"samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"_s;
// Fixture shared by every test here: one TaxService recording each request, the company record of
// the fixture's code, and a map of per-key acknowledgement answers consulted by the event
// fallback.
class IntakeCycle : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        // A skipped or already failing base setup leaves nothing to configure, so no config file
        // or fallback is installed for a test that will not run.
        if (IsSkipped() || HasFailure())
            return;
        // All three URLs are paths of the same local service, so NF-e distribution, event posts
        // and CT-e distribution are all recorded by it and answered per path.
        writeComponentConfig(folder, service.url(kDistPath), service.url(kEventoPath), service.url(kCteDistPath));

        // The event service registers every acknowledgement, except for the keys a test answers otherwise.
        service.setFallback([this](const taxservice::RecordedRequest& request, taxservice::Answer& answer) {
            if (request.path != kEventoPath)
                return false;
            const QString key = between(QString::fromUtf8(request.body), u"<chNFe>"_s, u"</chNFe>"_s);
            {
                // m_scripted is read under the same lock answerAcknowledgement takes to write it.
                const QMutexLocker locker(&m_scriptedLock);
                if (const auto it = m_scripted.constFind(key); it != m_scripted.cend()) {
                    answer = *it;
                    return true;
                }
            }
            // The default answer carries status 135 and the request's own key, so an unscripted
            // summary is registered and the worker sees a matching key.
            answer = eventAnswer(key);
            return true;
        });

        // The fixture's own company, asking from kNsu; single-company tests run this record, and
        // table tests build their own with componentCompany.
        record = componentCompany(company);
        list->AdicionarCnpj(record);
    }

    // The next case of a table: a company code of its own on the shared resource row and CNPJ folder, without the
    // answer an earlier case saved there (one folder serves every code, so it would look uncommitted to this one).
    qint64 nextCompany()
    {
        company += 1;
        // The resource row is shared by all codes, so it is reset to its seeded state before the
        // case writes its own status into it.
        seedResource(resource);
        // Without this, an answer saved by an earlier case at the same NSU file name would be
        // found and processed instead of a fresh query.
        forgetSavedAnswers();
        return company;
    }

    // The company with its real components and the test certificate, asking from kNsu.
    std::shared_ptr<app::TCnpj> componentCompany(qint64 code)
    {
        // Only UltNSUNFe is set to kNsu; CT-e cycles set UltNSUCTe themselves before running.
        app::CompanyData d = companyData(kCnpj, code);
        d.CaminhoCertificado = testpki::files().companyPfx;
        d.SenhaCertificado = testpki::files().password;
        auto companyRecord = std::make_shared<app::TCnpj>(d);
        companyRecord->UltNSUNFe = kNsu;
        return companyRecord;
    }

    // The real AN answer about the key, with the event's status and reason.
    static taxservice::Answer eventAnswer(const QString& key, const QByteArray& status = "135",
                                          const QByteArray& reason = "Evento registrado e vinculado a NF-e")
    {
        taxservice::Answer answer;
        answer.body = testenv::readBytes(
                          testenv::sharedPath(u"samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml"_s))
                          .replace("<cStat>573</cStat><xMotivo>Rejeicao: Duplicidade de evento</xMotivo>",
                                   "<cStat>" + status + "</cStat><xMotivo>" + reason + "</xMotivo>")
                          .replace("41230808611463000100550010003540211455122117", key.toUtf8());
        return answer;
    }

    // Scripts the event service's answer for one key. Entries are never removed, which stays
    // harmless because keys embed the company code and each case uses a new code.
    void answerAcknowledgement(const QString& key, const taxservice::Answer& answer)
    {
        const QMutexLocker locker(&m_scriptedLock);
        m_scripted.insert(key, answer);
    }

    // section("?>", 1) keeps everything after the XML declaration, so the answer can sit inside
    // the SOAP 1.2 body. An answer without a declaration would become an empty string. Example:
    // "<?xml version=\"1.0\"?><retDistDFeInt>…" becomes "<retDistDFeInt>…".
    void serveDistribution(const QString& answerXml)
    {
        service.setAnswer(
            kDistPath, taxservice::Answer::soap12(answerXml.section(u"?>"_s, 1).toUtf8(), "nfeDistDFeInteresseResult",
                                                  "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe"));
    }
    // Same declaration stripping as serveDistribution, but wrapped as SOAP 1.1 under the CT-e
    // namespace and result element, on the CT-e path.
    void serveCteDistribution(const QString& answerXml)
    {
        service.setAnswer(kCteDistPath, taxservice::Answer::soap11(answerXml.section(u"?>"_s, 1).toUtf8(),
                                                                   "cteDistDFeInteresseResult",
                                                                   "http://www.portalfiscal.inf.br/cte/wsdl/"
                                                                   "CTeDistribuicaoDFe"));
    }

    // A code of 0 means the current company. Example: key(2) with company 7 passes 1002 and 72 to
    // nfeKey, so the same n gives different keys for different companies.
    [[nodiscard]] QString key(int n, qint64 code = 0) const
    {
        return intakedocs::nfeKey(kIssuer, 1, 1000 + n, (code ? code : company) * 10 + n);
    }

    // The committed row of the company's key: flags, NSU and the status text; "" when none.
    QString row(const QString& k, qint64 code = 0)
    {
        return pgtest::scalar(*connection,
                              u"select concat_ws('#', cienciaoperacao_confirmada || xml_download || "
                              u"xml_exportado, nsu, webservice_retorno) from plinsa_fis.mde_consultaretorno "
                              u"where codigo_empresa = %1 and chave = '%2'"_s.arg(code ? code : company)
                                  .arg(k));
    }
    // The flags part of row for the current company; it is empty both when no row exists and when
    // the flags are NULL.
    QString flags(const QString& k) { return row(k).section(u'#', 0, 0); }
    // One entry per history row in insertion order, as evento, webservice_retorno and whether
    // usuario equals the session's user. Tests expect entries such as "2|Thread: Manifesto Ciência
    // NFe Completa|true".
    QStringList history(const QString& k)
    {
        return pgtest::rows(*connection, u"select evento, webservice_retorno, usuario = session_user from "
                                         u"plinsa_nfe.historico_manifesto where chave_acesso = '%1' "
                                         u"order by id_historico_manifesto"_s.arg(k));
    }
    // Counts stored XML rows for the key across all companies; per-case keys differ, so this still
    // isolates one case.
    qsizetype xmlRows(const QString& k)
    {
        return pgtest::rows(*connection, u"select 1 from plinsa_fis.mde_xmlnfe where chave = '%1'"_s.arg(k)).size();
    }
    // The company's stored rows as "flags|NSU", by NSU.
    QStringList storedRows(qint64 code)
    {
        return pgtest::rows(*connection,
                            u"select cienciaoperacao_confirmada || xml_download || xml_exportado, nsu from "
                            u"plinsa_fis.mde_consultaretorno where codigo_empresa = %1 order by nsu"_s.arg(code));
    }
    // The bodies of the requests the stand-in received on the path.
    QStringList requestBodies(const QString& path) const
    {
        QStringList result;
        for (const auto& request : service.requests())
            if (request.path == path)
                result.append(QString::fromUtf8(request.body));
        return result;
    }
    // Whole recorded requests on the event path, so tests can inspect bodies and count
    // acknowledgement attempts.
    QList<taxservice::RecordedRequest> events() const
    {
        QList<taxservice::RecordedRequest> result;
        for (const auto& request : service.requests())
            if (request.path == kEventoPath)
                result.append(request);
        return result;
    }

    taxservice::TaxService service;
    std::shared_ptr<app::TCnpj> record;

private:
    // Guards m_scripted, which answerAcknowledgement writes and the event fallback reads.
    QMutex m_scriptedLock;
    QMap<QString, taxservice::Answer> m_scripted;
};

TEST_F(IntakeCycle, TwoSummariesAndAFullNFeAreStoredAndTheSummariesAcknowledged)
{
    // Two summaries and one full NF-e, ending at NSU 123; only summaries should trigger
    // acknowledgements.
    serveDistribution(intakedocs::nfeAnswer(
        {{nsu(121), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"Emitente Um"_s, u"100.50"_s)},
         {nsu(122), kResNFe, intakedocs::nfeSummary(key(2), kIssuer, u"Emitente Dois"_s, u"200.00"_s)},
         {nsu(123), kProcNFe, intakedocs::nfeFull(key(3), kIssuer, kCnpj, u"300.00"_s)}},
        nsu(123)));
    const Run r = run(record);
    const QString lines = r.lines.join(u'\n');

    // The stored status text joins the event answer's status and the worker's prefix with the
    // reason.
    const QString ok = u"135|Thread Manifesto Ciência: Evento registrado e vinculado a NF-e"_s;
    EXPECT_EQ(row(key(1)), u"SNN#121#"_s + ok) << lines.toStdString();
    EXPECT_EQ(row(key(2)), u"SNN#122#"_s + ok);
    // The full document is taken without an acknowledgement, so all three flags are set and its
    // status names the key.
    EXPECT_EQ(row(key(3)), u"SSS#123#ConsultaDFe: "_s + key(3));
    EXPECT_EQ(history(key(1)),
              QStringList{u"2|Thread: Manifesto Ciência: Evento registrado e vinculado a NF-e|true"_s});
    EXPECT_EQ(history(key(3)), QStringList{u"2|Thread: Manifesto Ciência NFe Completa|true"_s});
    EXPECT_EQ(xmlRows(key(3)), 1);
    // One pause per document processed: 3 here, and 50 in the 50-document test.
    EXPECT_EQ(clock.pauses(), 3);
    // Field 3 of the consultation row is the answer's last NSU, which the next cycle asks from.
    EXPECT_EQ(consultationRows(company).value(0).section(u'|', 3, 3), nsu(123));

    // Each acknowledgement is a signed event of the key, at the company's offset.
    const auto sent = events();
    // Exactly the two summaries are posted; the full NF-e never reaches the event path.
    ASSERT_EQ(sent.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString body = QString::fromUtf8(sent[i].body);
        EXPECT_TRUE(body.contains(u"<chNFe>"_s + key(i + 1) + u"</chNFe>"_s));
        EXPECT_TRUE(body.contains(u"<tpEvento>210210</tpEvento>"_s));
        // Each event must carry the fixed timestamp at offset -03:00.
        EXPECT_TRUE(body.contains(u"<dhEvento>2024-03-07T14:05:09-03:00</dhEvento>"_s)) << body.toStdString();
        // between returns the text after "<envEvento", so the opening tag with its attributes and
        // the closing tag are rebuilt around it before the signature is checked against the
        // company certificate.
        const QString lot = u"<envEvento"_s + between(body, u"<envEvento"_s, u"</envEvento>"_s) + u"</envEvento>"_s;
        EXPECT_TRUE(eventostest::signatureVerifies(lot.toUtf8(), testpki::files().companyCertPem));
    }

    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(r.lines.contains(u"Descompactando XML %1 de 3 - NFe..."_s.arg(i))) << lines.toStdString();
    EXPECT_TRUE(
        r.lines.contains(P() + u"|"_s + key(1) + u"|NSU: "_s + nsu(121) + u"|Tipo[NFe Resumida]|Inserindo Retorno"_s));
    EXPECT_TRUE(r.lines.contains(u"NFE|"_s + kCnpj + u"|"_s + key(1) + u"|Executa Manifesto Ciência"_s));
    EXPECT_TRUE(r.lines.contains(P() + u"|"_s + key(3) + u"|Download xml NFe Completa"_s));
    EXPECT_TRUE(r.lines.contains(P() + u"|"_s + key(3) + u"|Insert xml"_s));
    EXPECT_TRUE(r.lines.contains(u"CNPJ Thread: "_s + kCnpj + u"/CNPJ Dest: "_s + kCnpj));
}

TEST_F(IntakeCycle, AFaultAtTheThirdOfFiveDocumentsCostsOnlyThatDocument)
{
    // One fault per case, always placed at the third of five documents, so the documents on either
    // side show whether the damage spread.
    enum Fault {
        GarbageDocZip,
        DocumentDoesNotParse,
        RefusedInsert,
        RefusedAcknowledgement,
        AcknowledgementOfAnotherKey,
        SessionKilled
    };
    // error is the text expected both in the failure line and in the resource row; the
    // killed-session case checks neither.
    const struct {
        Fault fault;
        const char* name;
        QString error;
    } cases[] = {
        {GarbageDocZip, "garbage docZip", u"Ocorreu um erro ao descompactar o XML: "_s},
        {DocumentDoesNotParse, "document that does not parse", u"XML inválido"_s},
        {RefusedInsert, "refused insert", u"value too long"_s},
        {RefusedAcknowledgement, "refused acknowledgement post", u"500"_s},
        {AcknowledgementOfAnotherKey, "registration answered for another key",
         u"A chave do Log de pedido de Manifestação difere da chave do Log de Retorno de Manifestação."_s},
        {SessionKilled, "session killed", QString()},
    };
    for (const auto& c : cases) {
        const qint64 code = nextCompany();
        QList<Doc> docs;
        for (int n = 1; n <= 5; ++n) {
            const QString k = key(n, code);
            // Documents 1 and 5 are summaries and 2 and 4 are full NF-e. The third is a summary
            // unless a fault replaces it: a non-gzip docZip with no content, an unclosed resNFe,
            // or a 25-digit value that the insert refuses.
            if (n == 3 && c.fault == GarbageDocZip)
                docs.append({nsu(120 + n), kResNFe, QString(), u"@@@ não é gzip"_s});
            else if (n == 3 && c.fault == DocumentDoesNotParse)
                docs.append({nsu(120 + n), kResNFe, u"<resNFe><chNFe>"_s + k + u"</chNFe>"_s});
            else if (n == 3 && c.fault == RefusedInsert)
                docs.append({nsu(120 + n), kResNFe,
                             intakedocs::nfeSummary(k, kIssuer, u"E"_s, u"1234567890123456789012345"_s)});
            else if (n % 2 == 0)
                docs.append({nsu(120 + n), kProcNFe, intakedocs::nfeFull(k, kIssuer, kCnpj, u"10.00"_s)});
            else
                docs.append({nsu(120 + n), kResNFe, intakedocs::nfeSummary(k, kIssuer, u"E"_s, u"10.00"_s)});
        }
        // The service refuses the post itself (a fault, so it was reached), or registers another key.
        if (c.fault == RefusedAcknowledgement)
            answerAcknowledgement(key(3, code), taxservice::Answer::fault12("Erro interno do servidor"));
        if (c.fault == AcknowledgementOfAnotherKey)
            answerAcknowledgement(key(3, code), eventAnswer(key(1, code)));
        // Kills the session when document 3's summary line is logged, so the whole cycle is lost
        // and every row is checked empty below.
        if (c.fault == SessionKilled)
            killSessionWhenLogged(key(3, code) + u"/NFe Resumida"_s);
        serveDistribution(intakedocs::nfeAnswer(docs, nsu(125)));
        const Run r = run(componentCompany(code));
        const QString lines = r.lines.join(u'\n');

        // One line names the third document's NSU and key.
        const QString failureLine = P() + u"|Erro Documento|NSU: "_s + nsu(123) + u"|Chave: "_s;
        // Exactly one failure line must name NSU 123, whichever of the five documents would
        // otherwise fail too.
        const QStringList failures = r.lines.filter(failureLine);
        ASSERT_EQ(failures.size(), 1) << c.name << "\n" << lines.toStdString();
        // A document that cannot be unzipped or parsed has no key to name.
        if (c.fault != GarbageDocZip && c.fault != DocumentDoesNotParse) {
            EXPECT_TRUE(failures.first().startsWith(failureLine + key(3, code) + u"|"_s)) << c.name;
        }
        // A killed session loses the cycle's transaction, so none of the five documents is left
        // stored.
        if (c.fault == SessionKilled) {
            for (int n = 1; n <= 5; ++n)
                EXPECT_EQ(row(key(n, code), code), QString()) << c.name << " " << n;
            continue;
        }
        EXPECT_TRUE(failures.first().contains(c.error)) << c.name << ": " << failures.first().toStdString();
        // Summaries 1 and 5 are acknowledged and full documents 2 and 4 are stored with one XML
        // row and one history row each, despite the failure between them.
        for (int n : {1, 5})
            EXPECT_EQ(row(key(n, code), code).section(u'#', 0, 0), u"SNN"_s) << c.name << " " << n;
        for (int n : {2, 4}) {
            EXPECT_EQ(row(key(n, code), code).section(u'#', 0, 0), u"SSS"_s) << c.name << " " << n;
            EXPECT_EQ(xmlRows(key(n, code)), 1) << c.name << " " << n;
            EXPECT_EQ(history(key(n, code)).size(), 1) << c.name << " " << n;
        }
        // The third has no partial rows; a failed acknowledgement leaves its row stored and pending.
        const bool acknowledgementFailed = c.fault == RefusedAcknowledgement || c.fault == AcknowledgementOfAnotherKey;
        // A failed acknowledgement keeps the summary stored with flags NNN; any other fault leaves
        // no row at all for document 3.
        EXPECT_EQ(row(key(3, code), code).section(u'#', 0, 0), acknowledgementFailed ? u"NNN"_s : QString()) << c.name;
        EXPECT_TRUE(history(key(3, code)).isEmpty()) << c.name;
        // The answer's last NSU stays recorded; the resource row carries the failure through the error guard.
        EXPECT_EQ(consultationRows(code).value(0).section(u'|', 3, 3), nsu(125)) << c.name;
        // Even with the document failure, the answer's last NSU 125 is kept, and the resource row
        // starts with "138|EXCEPTION: " followed by the error text.
        EXPECT_TRUE(resourceRow(resource).startsWith(u"138|EXCEPTION: "_s))
            << c.name << resourceRow(resource).toStdString();
        EXPECT_TRUE(resourceRow(resource).contains(c.error)) << c.name;
    }
}

TEST_F(IntakeCycle, AnEventServiceThatCannotBeReachedIsCalledOnceACycle)
{
    // A port nothing listens on, so the refused-connection case reaches no event service at all.
    const taxservice::ClosedPort closed;
    const struct {
        const char* name;
        bool refusedConnection;
    } cases[] = {{"HTTP 503", false}, {"refused connection", true}};
    for (const auto& c : cases) {
        const qint64 code = nextCompany();
        // Cleared per case so events() counts this case's posts only.
        service.clearRequests();
        if (c.refusedConnection) {
            // The config is rewritten in both cases, so the second case does not inherit the first
            // case's URLs.
            writeComponentConfig(folder, service.url(kDistPath), closed.url(kEventoPath));
        } else {
            writeComponentConfig(folder, service.url(kDistPath), service.url(kEventoPath));
            // Documents 1, 2 and 4 are summaries, and every one of them would get HTTP 503.
            for (int n : {1, 2, 4})
                answerAcknowledgement(key(n, code), taxservice::Answer::http(503, "Service Unavailable"));
        }
        // Document 3 is a full NF-e, which needs no event service and must be stored regardless.
        serveDistribution(intakedocs::nfeAnswer(
            {{nsu(121), kResNFe, intakedocs::nfeSummary(key(1, code), kIssuer, u"E"_s, u"1.00"_s)},
             {nsu(122), kResNFe, intakedocs::nfeSummary(key(2, code), kIssuer, u"E"_s, u"2.00"_s)},
             {nsu(123), kProcNFe, intakedocs::nfeFull(key(3, code), kIssuer, kCnpj, u"3.00"_s)},
             {nsu(124), kResNFe, intakedocs::nfeSummary(key(4, code), kIssuer, u"E"_s, u"4.00"_s)}},
            nsu(124)));
        const Run r = run(componentCompany(code));
        const QString lines = r.lines.join(u'\n');

        // One attempt; the first summary's failure is logged with its key, the later ones are not sent.
        EXPECT_EQ(r.lines.filter(u"|Executa Manifesto Ciência"_s).size(), 1) << c.name << "\n" << lines.toStdString();
        EXPECT_EQ(events().size(), c.refusedConnection ? 0 : 1) << c.name;
        const QString failureLine = P() + u"|Erro Documento|NSU: "_s + nsu(121) + u"|Chave: "_s + key(1, code) + u'|';
        EXPECT_EQ(r.lines.filter(failureLine).size(), 1) << c.name << "\n" << lines.toStdString();
        const QString notSent = u"|Manifesto Ciência não enviado: serviço de eventos indisponível neste ciclo"_s;
        // The two later summaries, keys 2 and 4, each get one not-sent line instead of a post.
        EXPECT_EQ(r.lines.filter(notSent).size(), 2) << c.name;
        for (int n : {2, 4})
            EXPECT_TRUE(r.lines.contains(u"NFE|"_s + kCnpj + u'|' + key(n, code) + notSent)) << c.name << " " << n;
        // Only the first summary counts as a document error; the skipped ones are not failures.
        EXPECT_EQ(r.lines.filter(u"|Erro Documento|"_s).size(), 1) << c.name;

        // Every summary stays stored and pending, without a history row; the full NF-e is taken as ever.
        for (int n : {1, 2, 4}) {
            EXPECT_EQ(flags(key(n, code)), u"NNN"_s) << c.name << " " << n;
            EXPECT_TRUE(history(key(n, code)).isEmpty()) << c.name << " " << n;
        }
        EXPECT_EQ(row(key(3, code), code).section(u'#', 0, 0), u"SSS"_s) << c.name;
        EXPECT_EQ(consultationRows(code).value(0).section(u'|', 3, 3), nsu(124)) << c.name;
        EXPECT_TRUE(resourceRow(resource).startsWith(u"138|EXCEPTION: "_s)) << c.name;
    }
}

TEST_F(IntakeCycle, ARefusedFirstAcknowledgementLeavesTheServiceToTheOthers)
{
    // The service was reached: a status in its answer, or a fault of its own, says nothing of the next summary.
    const struct {
        const char* name;
        std::function<taxservice::Answer(const QString& key)> answer;
        bool documentFails;
    } cases[] = {
        {"status 596", [](const QString& k) { return eventAnswer(k, "596", "Rejeicao: aguarde"); }, false},
        {"SOAP fault", [](const QString&) { return taxservice::Answer::fault12("Erro interno do servidor"); }, true},
    };
    for (const auto& c : cases) {
        const qint64 code = nextCompany();
        service.clearRequests();
        answerAcknowledgement(key(1, code), c.answer(key(1, code)));
        serveDistribution(intakedocs::nfeAnswer(
            {{nsu(121), kResNFe, intakedocs::nfeSummary(key(1, code), kIssuer, u"E"_s, u"1.00"_s)},
             {nsu(122), kResNFe, intakedocs::nfeSummary(key(2, code), kIssuer, u"E"_s, u"2.00"_s)},
             {nsu(123), kResNFe, intakedocs::nfeSummary(key(3, code), kIssuer, u"E"_s, u"3.00"_s)}},
            nsu(123)));
        const Run r = run(componentCompany(code));
        const QString lines = r.lines.join(u'\n');

        // Three posts mean the refusal of key 1 did not stop the others, unlike an unreachable
        // service.
        EXPECT_EQ(events().size(), 3) << c.name << "\n" << lines.toStdString();
        EXPECT_EQ(row(key(1, code), code).section(u'#', 0, 0), u"NNN"_s) << c.name;
        for (int n : {2, 3})
            EXPECT_EQ(row(key(n, code), code).section(u'#', 0, 0), u"SNN"_s) << c.name << " " << n;
        EXPECT_EQ(r.lines.filter(u"|Erro Documento|"_s).size(), c.documentFails ? 1 : 0) << c.name;
        EXPECT_TRUE(r.lines.filter(u"não enviado"_s).isEmpty()) << c.name;
    }
}

TEST_F(IntakeCycle, EveryStatementOfACycleRefusedOnceLeavesNoDocumentHalfStored)
{
    // Savepoints and the cycle's own commit are the worker's frame, not statements of the documents.
    const auto isSavepoint = [](const QString& statement) {
        return statement.contains(u"SAVEPOINT"_s) || statement == u"COMMIT"_s || statement == u"ROLLBACK"_s;
    };
    // The statements of a clean cycle, in order.
    QStringList statements;
    QMutex lock;
    // 0 records statements; k fails the k-th counted statement of a connection.
    int failAt = 0;
    // Wraps the fixture's afterConnect hook, running it first so the connection is set up as
    // usual. seen is captured by value into a mutable lambda, so each connection counts its own
    // statements from zero. The hook returns "injected failure" for the failAt-th statement and an
    // empty string otherwise.
    const auto paramsWithHook = [&](qint64 code) {
        db::ConnectionParams p = params(code);
        const db::AfterConnectHook setUp = p.afterConnect();
        p.setAfterConnect([&, setUp](db::Connection& c) {
            setUp(c);
            int seen = 0;
            c.setStatementHook([&, seen](const QString& statement) mutable {
                if (isSavepoint(statement))
                    return QString();
                const QMutexLocker locker(&lock);
                if (failAt == 0)
                    statements.append(statement);
                if (++seen == failAt)
                    return u"injected failure"_s;
                return QString();
            });
        });
        return p;
    };
    // Documents 1, 3 and 5 are summaries, 2 is a full NF-e and 4 is an event summary, all under
    // the given code. Saved answers are forgotten first so every cycle queries the service instead
    // of reusing an earlier failed cycle's copy.
    const auto cycle = [&](qint64 code) {
        forgetSavedAnswers();
        QList<Doc> docs;
        for (int n = 1; n <= 5; ++n) {
            const QString k = key(n, code);
            if (n == 4)
                docs.append({nsu(120 + n), kResEvento, intakedocs::nfeEventSummary(k, kIssuer)});
            else if (n % 2 == 0)
                docs.append({nsu(120 + n), kProcNFe, intakedocs::nfeFull(k, kIssuer, kCnpj, u"10.00"_s)});
            else
                docs.append({nsu(120 + n), kResNFe, intakedocs::nfeSummary(k, kIssuer, u"E"_s, u"10.00"_s)});
        }
        serveDistribution(intakedocs::nfeAnswer(docs, nsu(125)));
        const db::ConnectionParams p = paramsWithHook(code);
        return run(componentCompany(code), u"NFe"_s, false, false, &p);
    };
    // States the invariant per document: either nothing or a complete set. The event summary is
    // never stored. Full documents are absent or SSS with one history and one XML row. Summaries
    // are absent, NNN pending without history, or SNN with one history row.
    const auto expectWhole = [&](qint64 code, int k) {
        for (int n = 1; n <= 5; ++n) {
            const QString f = row(key(n, code), code).section(u'#', 0, 0);
            const qsizetype h = history(key(n, code)).size();
            const qsizetype x = xmlRows(key(n, code));
            if (n == 4)
                EXPECT_TRUE(f.isEmpty() && h == 0 && x == 0) << k << " doc " << n;
            else if (n % 2 == 0)
                EXPECT_TRUE((f.isEmpty() && h == 0 && x == 0) || (f == u"SSS"_s && h == 1 && x == 1))
                    << k << " doc " << n << " " << f.toStdString() << h << x;
            else
                EXPECT_TRUE((f.isEmpty() && h == 0) || (f == u"NNN"_s && h == 0) || (f == u"SNN"_s && h == 1))
                    << k << " doc " << n << " " << f.toStdString() << h;
        }
    };

    cycle(company);
    expectWhole(company, 0);
    // A clean cycle must issue more than 20 counted statements, or the sweep below would prove
    // little.
    ASSERT_GT(statements.size(), 20);
    // Finds the first insert of the consultation row; failures after it must still leave that row
    // committed.
    qsizetype consultationInsert = -1;
    for (qsizetype i = 0; i < statements.size() && consultationInsert < 0; ++i)
        if (statements[i].startsWith(u"INSERT INTO plinsa_fis.mde_consultarealizada"_s))
            consultationInsert = i;
    ASSERT_GE(consultationInsert, 0) << statements.join(u"\n---\n"_s).toStdString();
    const qsizetype total = statements.size();
    // Fails each counted statement of the clean run once, with company + k as the code so no case
    // sees another's rows; company itself is not advanced.
    for (int k = 1; k <= total; ++k) {
        const qint64 code = company + k;
        seedResource(resource);
        failAt = k;
        const Run r = cycle(code);
        expectWhole(code, k);
        // statements[k - 1] is the one failed. Example: with the consultation insert at index 10,
        // failing k = 11 hits the insert itself, and only k ≥ 12 must keep the row with NSU 125.
        if (k - 1 > consultationInsert) {
            EXPECT_EQ(consultationRows(code).value(0).section(u'|', 3, 3), nsu(125))
                << k << "\n"
                << r.lines.join(u'\n').toStdString();
        }
    }
}

TEST_F(IntakeCycle, TheReal50DocumentAnswer)
{
    // The recorded file is served verbatim as a 200 SOAP 1.2 answer instead of being wrapped by
    // serveDistribution.
    service.setAnswer(kDistPath,
                      taxservice::Answer{200, "application/soap+xml; charset=utf-8",
                                         testenv::readBytes(testenv::sharedPath(
                                             u"samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"_s)),
                                         0});
    // The highest history id before the run, so that only rows added by this cycle are counted.
    const QString before = pgtest::scalar(
        *connection, u"select coalesce(max(id_historico_manifesto), 0) from plinsa_nfe.historico_manifesto"_s);
    const Run r = run(record);
    const QString lines = r.lines.join(u'\n');

    // Six summaries stored and acknowledged; 33 event summaries and 11 full events only logged.
    const QStringList rows = pgtest::rows(
        *connection, u"select cienciaoperacao_confirmada || xml_download || xml_exportado, "
                     u"nsu from plinsa_fis.mde_consultaretorno where codigo_empresa = %1 order by nsu"_s.arg(company));
    // 6 summaries, 33 event summaries and 11 full events make up the 50 documents, matching the 50
    // pauses below.
    EXPECT_EQ(rows.size(), 6) << lines.toStdString();
    for (const QString& row : rows)
        EXPECT_TRUE(row.startsWith(u"SNN|"_s)) << row.toStdString();
    EXPECT_EQ(events().size(), 6);
    EXPECT_EQ(
        pgtest::scalar(
            *connection,
            u"select count(*) from plinsa_nfe.historico_manifesto where id_historico_manifesto > %1"_s.arg(before)),
        u"6"_s);
    // Event summaries appear in two log forms, so both are counted together.
    EXPECT_EQ(r.lines.filter(u"Tipo: Evento NFe Resumida"_s).size() + r.lines.filter(u"/Evento NFe Resumida"_s).size(),
              33);
    EXPECT_EQ(r.lines.filter(u"/Evento NFe Completa"_s).size(), 11);
    EXPECT_EQ(r.lines.filter(u"|Erro"_s).size(), 0) << lines.toStdString();
    EXPECT_EQ(clock.pauses(), 50);
    // The last NSU comes from the answer's ultNSU, and the resource row also carries the answer's
    // higher second NSU.
    EXPECT_EQ(consultationRows(company).value(0).section(u'|', 3, 3), u"000000000006811"_s);
    EXPECT_TRUE(resourceRow(resource).startsWith(u"138|Documento(s) localizado(s)|000000000006811|000000000006991|"_s));
}

TEST_F(IntakeCycle, AnAnswerWhoseCycleDiedIsStoredFromItsSavedCopyWithoutAskingAgain)
{
    const QByteArray real50 = testenv::readBytes(testenv::sharedPath(kReal50));
    // The line the second cycle must log when it processes the answer file saved at kNsu instead
    // of asking again.
    const QString reusedLine =
        u"|Retorno não gravado encontrado, processando sem nova consulta: "_s + kNsu + u"-ConsultarDFe-NFe.xml"_s;
    // The 50-document answer's ultNSU, expected in the consultation row and in the following
    // query.
    const QString ult = u"000000000006811"_s;
    // Where the cycle dies: its session killed after the consultation row, at the first, a middle and the last of
    // the 50 documents; or its commit refused with the session still up.
    const struct {
        const char* name;
        // An empty text selects the refused-commit case instead of a session kill.
        QString killWhenLogged; // "" refuses the commit instead
    } cases[] = {
        {"session killed after the consultation row", u"|updateConsultaDFe Finalizada"_s},
        {"session killed at document 1", u"Descompactando XML 1 de 50 - NFe..."_s},
        {"session killed at document 26", u"Descompactando XML 26 de 50 - NFe..."_s},
        {"session killed at document 50", u"Descompactando XML 50 de 50 - NFe..."_s},
        {"commit refused", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 code = nextCompany();
        service.clearRequests();
        // The service refuses a query that does not follow on from the last ultNSU it returned.
        service.followDistributionSequence(kDistPath);
        service.setAnswer(kDistPath, taxservice::Answer{200, "application/soap+xml; charset=utf-8", real50, 0});

        // A row in plinsa.recusa_commit for this code makes the cycle's commit fail while the
        // session stays up.
        if (c.killWhenLogged.isEmpty())
            exec(u"INSERT INTO plinsa.recusa_commit VALUES (%1)"_s.arg(code));
        else
            killSessionWhenLogged(c.killWhenLogged);
        const Run lost = run(componentCompany(code));
        // Removed right after the lost run so the next cycle can commit.
        exec(u"DELETE FROM plinsa.recusa_commit WHERE codigo_empresa = %1"_s.arg(code));
        // The lost cycle must end in exactly one thread error, with no consultation row, no stored
        // document and exactly one query made.
        ASSERT_EQ(lost.lines.filter(u"Erro na thread: "_s).size(), 1) << lost.lines.join(u'\n').toStdString();
        EXPECT_TRUE(consultationRows(code).isEmpty());
        EXPECT_TRUE(storedRows(code).isEmpty());
        ASSERT_EQ(requestBodies(kDistPath).size(), 1);

        // The next cycle starts from the same NSU and stores the saved answer without asking again.
        const Run next = run(componentCompany(code));
        const QString lines = next.lines.join(u'\n');
        EXPECT_EQ(requestBodies(kDistPath).size(), 1);
        EXPECT_TRUE(next.lines.contains(P() + reusedLine)) << lines.toStdString();
        const QStringList rows = storedRows(code);
        EXPECT_EQ(rows.size(), 6) << lines.toStdString();
        for (const QString& row : rows)
            EXPECT_TRUE(row.startsWith(u"SNN|"_s)) << row.toStdString();
        EXPECT_EQ(next.lines.filter(u"Tipo: Evento NFe Resumida"_s).size() +
                      next.lines.filter(u"/Evento NFe Resumida"_s).size(),
                  33);
        EXPECT_EQ(next.lines.filter(u"/Evento NFe Completa"_s).size(), 11);
        EXPECT_EQ(next.lines.filter(u"|Erro"_s).size(), 0) << lines.toStdString();
        const QStringList consultations = consultationRows(code);
        ASSERT_EQ(consultations.size(), 1);
        EXPECT_EQ(consultations.first().section(u'|', 3, 3), ult);
        EXPECT_TRUE(
            resourceRow(resource).startsWith(u"138|Documento(s) localizado(s)|"_s + ult + u"|000000000006991|"_s));

        // The chain goes on from the answer's ultNSU, which the service takes.
        serveDistribution(answer(u"137"_s, u"Nenhum documento localizado"_s, ult, u"000000000006991"_s));
        const auto following = componentCompany(code);
        following->UltNSUNFe = ult;
        const Run after = run(following);
        const QStringList asked = requestBodies(kDistPath);
        ASSERT_EQ(asked.size(), 2);
        EXPECT_TRUE(asked.last().contains(u"<ultNSU>"_s + ult + u"</ultNSU>"_s));
        EXPECT_TRUE(after.lines.contains(P() + u"|updateConsultaDFe|137"_s)) << after.lines.join(u'\n').toStdString();
        // No run of the case may have hit a 656, so no query repeated an NSU the service had
        // already answered.
        for (const Run* r : {&lost, &next, &after})
            EXPECT_TRUE(r->lines.filter(u"|updateConsultaDFe|656"_s).isEmpty());
    }
}

// Against a service that answers an NSU only once (656 with its last ultNSU after that), every document of the
// answer is stored whatever happens to its saved copy, and the chain goes on from its ultNSU.
TEST_F(IntakeCycle, AnAnswerIsStoredWhateverHappensToItsSavedCopy)
{
    // Three ways the saved copy can fail to be usable; in each, the answer actually received must
    // be the one stored.
    enum Saved { FolderUnusable, OtherEnvironment, WithoutDhResp };
    const struct {
        const char* name;
        Saved saved;
    } cases[] = {
        {"the download folder is a plain file during the cycle", FolderUnusable},
        {"an answer of the other environment, with other documents, is saved at the NSU", OtherEnvironment},
        {"this very answer is saved at the NSU without dhResp", WithoutDhResp},
    };
    const QString ult = nsu(123);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 code = nextCompany();
        service.clearRequests();
        service.followDistributionSequence(kDistPath);
        // The company's download folder, where the answer is saved under the NSU it was asked
        // from.
        const QString folderPath = folder.path() + u"XmlDestinadas/"_s + kCnpj;
        const QString saved = folderPath + u"/"_s + kNsu + u"-ConsultarDFe-NFe.xml"_s;
        // key() here uses company, which nextCompany just set to code, so key(1) equals key(1,
        // code).
        const QString theAnswer = intakedocs::nfeAnswer(
            {{nsu(121), kResNFe, intakedocs::nfeSummary(key(1), kIssuer, u"Emitente Um"_s, u"100.50"_s)},
             {nsu(122), kResNFe, intakedocs::nfeSummary(key(2), kIssuer, u"Emitente Dois"_s, u"200.00"_s)},
             {nsu(123), kProcNFe, intakedocs::nfeFull(key(3), kIssuer, kCnpj, u"300.00"_s)}},
            ult);
        serveDistribution(theAnswer);
        // As the worker saves an answer: its lines, each ended by CR LF, in Windows-1252.
        const auto saveAs = [&](const QString& text) {
            testenv::writeBytes(saved,
                                platform::encodeWindows1252(QString(text).replace(u"?>"_s, u"?>\r\n"_s) + u"\r\n"_s));
        };
        switch (c.saved) {
        case FolderUnusable:
            // Once the worker has made its folders and is about to ask.
            host.onLine = [&](const QString& line) {
                if (!line.endsWith(u"|NSU: "_s + kNsu))
                    return;
                host.onLine = nullptr;
                EXPECT_TRUE(QDir(folderPath).removeRecursively());
                testenv::writeBytes(folderPath, "not a folder");
            };
            break;
        case OtherEnvironment:
            // A different answer, of environment 2 with keys 7 and 8, saved at the same NSU; none
            // of its documents may be stored.
            saveAs(intakedocs::nfeAnswer(
                       {{nsu(121), kResNFe, intakedocs::nfeSummary(key(7), kIssuer, u"Homologação"_s, u"1.00"_s)},
                        {nsu(130), kProcNFe, intakedocs::nfeFull(key(8), kIssuer, kCnpj, u"2.00"_s)}},
                       nsu(130))
                       .replace(u"<tpAmb>1</tpAmb>"_s, u"<tpAmb>2</tpAmb>"_s));
            break;
        case WithoutDhResp:
            // The same answer with dhResp removed; a fresh query is still expected, not reuse of
            // this copy.
            saveAs(QString(theAnswer).remove(QRegularExpression(u"<dhResp>[^<]*</dhResp>"_s)));
            break;
        }

        const Run r = run(componentCompany(code));
        host.onLine = nullptr;
        const QString lines = r.lines.join(u'\n');
        // In every case the worker asks the service exactly once instead of reusing what lies at
        // the NSU.
        EXPECT_EQ(requestBodies(kDistPath).size(), 1);
        EXPECT_EQ(storedRows(code), (QStringList{u"SNN|121"_s, u"SNN|122"_s, u"SSS|123"_s})) << lines.toStdString();
        EXPECT_EQ(xmlRows(key(3, code)), 1);
        EXPECT_EQ(r.lines.filter(u"|Erro"_s).size(), 0) << lines.toStdString();
        const QStringList consultations = consultationRows(code);
        EXPECT_EQ(consultations.size(), 1);
        EXPECT_EQ(consultations.value(0).section(u'|', 3, 3), ult);
        if (c.saved == FolderUnusable) {
            EXPECT_EQ(r.lines
                          .filter(u"|Retorno não salvo, processando o retorno recebido: Não foi possível gravar "
                                  u"o arquivo "_s +
                                  saved + u": "_s)
                          .size(),
                      1)
                << lines.toStdString();
            // The plain file has to go so the next cycle can make the folder again.
            ASSERT_TRUE(QFile::remove(folderPath));
        } else {
            EXPECT_EQ(row(key(7, code), code), QString());
            EXPECT_EQ(row(key(8, code), code), QString());
            // The saved file ends up holding the new answer: one dhResp and environment 1.
            EXPECT_EQ(testenv::readBytes(saved).count("<dhResp>"), 1);
            EXPECT_TRUE(testenv::readBytes(saved).contains("<tpAmb>1</tpAmb>"));
        }

        // The chain goes on from the answer's ultNSU, which the service takes.
        serveDistribution(answer(u"137"_s, u"Nenhum documento localizado"_s, ult, ult));
        const auto following = componentCompany(code);
        following->UltNSUNFe = ult;
        const Run after = run(following);
        EXPECT_TRUE(after.lines.contains(P() + u"|updateConsultaDFe|137"_s)) << after.lines.join(u'\n').toStdString();
    }
}

// On a full disk, where no file may grow past 1 KiB: every document of the answer is stored and every acknowledgement
// the service registers is recorded, though neither the answer, nor the logs, nor the recipient's event files can be
// saved; each failed write is one line with the system's reason, the earlier saved answer stays whole, nothing
// half-written is left, and the chain goes on from the answer's ultNSU. An answer below Qt's 16 KiB write buffer is
// the one whose failed save used to pass for a good one.
TEST_F(IntakeCycle, OnAFullDiskEveryDocumentIsStoredAndEveryRegistrationRecorded)
{
    const struct {
        // documents is chosen so the answer lands on the side of 16 KiB given by large; the size
        // is asserted after building it.
        const char* name;
        bool nfe;
        int documents;
        bool large;
    } cases[] = {
        {"NF-e, an answer below 16 KiB", true, 3, false},
        {"NF-e, an answer above 16 KiB", true, 33, true},
        {"CT-e, an answer below 16 KiB", false, 2, false},
        {"CT-e, an answer above 16 KiB", false, 30, true},
    };
    const QString notSaved = u"|Arquivo não salvo, a operação continua: Não foi possível gravar o arquivo "_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 code = nextCompany();
        const QString model = c.nfe ? u"NFe"_s : u"CTe"_s;
        // CT-e cases reseed the resource row for the CT-e model.
        if (!c.nfe)
            seedResource(resource, kCnpj, model);
        // The prefix of the cycle's log lines: model, CNPJ and company code.
        const QString head = (c.nfe ? u"NFE|"_s : u"CTE|"_s) + kCnpj + u"|"_s + QString::number(code);
        const QString distPath = c.nfe ? kDistPath : kCteDistPath;
        service.clearRequests();
        service.followDistributionSequence(distPath);

        // Every third NF-e is a full document, the others summaries to acknowledge; every CT-e is full.
        QList<Doc> docs;
        QStringList keys;
        QStringList summaries;
        for (int n = 1; n <= c.documents; ++n) {
            // Keys of model 55 for NF-e and 57 for CT-e, unique per code and n.
            keys.append(intakedocs::nfeKey(kIssuer, 1, 1000 + n, code * 10 + n, c.nfe ? u"55"_s : u"57"_s));
            if (!c.nfe) {
                docs.append({nsu(120 + n), kProcCTe, intakedocs::cteFull(keys.last(), 3, {{}, {}, {}, kCnpj})});
            } else if (n % 3 == 0) {
                docs.append({nsu(120 + n), kProcNFe, intakedocs::nfeFull(keys.last(), kIssuer, kCnpj, u"30.00"_s)});
            } else {
                summaries.append(keys.last());
                docs.append(
                    {nsu(120 + n), kResNFe, intakedocs::nfeSummary(keys.last(), kIssuer, u"Emitente"_s, u"10.50"_s)});
            }
        }
        const QString ult = nsu(120 + c.documents);
        const QString theAnswer = c.nfe ? intakedocs::nfeAnswer(docs, ult) : intakedocs::cteAnswer(docs, ult);
        // Fails the case early if the generated answer is not on the intended side of 16 KiB.
        ASSERT_EQ(theAnswer.size() > 16 * 1024, c.large) << theAnswer.size();
        if (c.nfe)
            serveDistribution(theAnswer);
        else
            serveCteDistribution(theAnswer);

        // An earlier answer of the NSU that no cycle runs again (nothing found), under the limit itself.
        const QString savedName = kNsu + u"-ConsultarDFe-"_s + model + u".xml"_s;
        const QString saved = folder.path() + u"XmlDestinadas/"_s + kCnpj + u"/"_s + savedName;
        // A 137 answer in the worker's saved format, under 1024 bytes so it was written before the
        // limit applies; it must come out byte-identical.
        const QByteArray earlier = platform::encodeWindows1252(
            answer(u"137"_s, u"Nenhum documento localizado"_s, kNsu, kNsu).replace(u"?>"_s, u"?>\r\n"_s) + u"\r\n"_s);
        ASSERT_LT(earlier.size(), 1024);
        testenv::writeBytes(saved, earlier);

        auto companyRecord = componentCompany(code);
        // Set so a CT-e cycle also asks from kNsu.
        companyRecord->UltNSUCTe = kNsu;
        Run r;
        {
            // The limit lasts only for this scope, so the checks below read and list files without
            // it.
            const testenv::FileSizeLimit limit(1024);
            r = run(companyRecord, model);
        }
        const QString lines = r.lines.join(u'\n');

        EXPECT_EQ(requestBodies(distPath).size(), 1);
        for (int n = 1; n <= c.documents; ++n) {
            const QString k = keys.at(n - 1);
            const QString expected = summaries.contains(k) ? u"SNN"_s : u"SSS"_s;
            // Every document is stored with its NSU: summaries SNN without an XML row, full
            // documents SSS with one.
            EXPECT_EQ(row(k, code).section(u'#', 0, 1), expected + u"#"_s + QString::number(120 + n))
                << n << lines.toStdString();
            EXPECT_EQ(xmlRows(k), summaries.contains(k) ? 0 : 1) << n;
        }
        // Only NF-e summaries are acknowledged; CT-e cases expect no events at all.
        EXPECT_EQ(events().size(), summaries.size());
        for (const QString& k : summaries)
            EXPECT_EQ(history(k), QStringList{u"2|Thread: Manifesto Ciência: Evento registrado e vinculado a "
                                              u"NF-e|true"_s})
                << k.toStdString();
        const QStringList consultations = consultationRows(code);
        ASSERT_EQ(consultations.size(), 1);
        EXPECT_EQ(consultations.first().section(u'|', 3, 3), ult);
        // No line contains "Erro": the failed writes are reported as notices, not errors.
        EXPECT_EQ(r.lines.filter(u"Erro"_s).size(), 0) << lines.toStdString();

        // The earlier answer whole, and nothing half-written left anywhere in the program folder.
        EXPECT_EQ(testenv::readBytes(saved), earlier);
        // Matches names ending in a dot and six word characters, as temporary save files are
        // named; none may remain after the cycle.
        static const QRegularExpression temporary(u"\\.\\w{6}$"_s);
        QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            EXPECT_FALSE(temporary.match(file).hasMatch()) << file.toStdString();
        }

        // Each failed write one line with its reason: the answer's save, the response log, and for the NF-e every
        // registered acknowledgement's event file.
        const QStringList answerNotSaved =
            r.lines.filter(u"|Retorno não salvo, processando o retorno recebido: Não foi possível gravar "_s);
        // Exactly one line for the answer's own save, naming the saved file and the system's
        // reason.
        EXPECT_EQ(answerNotSaved,
                  QStringList{head +
                              u"|Retorno não salvo, processando o retorno recebido: Não foi possível gravar o "
                              u"arquivo "_s +
                              saved + u": File too large"_s})
            << lines.toStdString();
        const QStringList filesNotSaved = r.lines.filter(notSaved);
        for (const QString& line : filesNotSaved) {
            EXPECT_TRUE(line.startsWith(head + notSaved + folder.path())) << line.toStdString();
            EXPECT_TRUE(line.endsWith(u": File too large"_s)) << line.toStdString();
        }
        // One line for the response log, and one for each acknowledged summary's event file.
        EXPECT_EQ(filesNotSaved.filter(u"-ret-dfe"_s).size(), 1) << lines.toStdString();
        EXPECT_EQ(filesNotSaved.filter(u"-ci-mde.xml: "_s).size(), summaries.size()) << lines.toStdString();
        for (const QString& k : summaries)
            EXPECT_EQ(filesNotSaved.filter(k + u"-ci-mde.xml: "_s).size(), 1) << k.toStdString();

        // The chain goes on from the answer's ultNSU, which the service takes.
        if (c.nfe)
            serveDistribution(answer(u"137"_s, u"Nenhum documento localizado"_s, ult, ult));
        else
            serveCteDistribution(
                intakedocs::cteAnswer({}, ult).replace(u"<cStat>138</cStat>"_s, u"<cStat>137</cStat>"_s));
        const auto following = componentCompany(code);
        // Both NSUs are set because the model decides which one the cycle reads.
        following->UltNSUNFe = ult;
        following->UltNSUCTe = ult;
        const Run after = run(following, model);
        EXPECT_TRUE(after.lines.contains(head + u"|updateConsultaDFe|137"_s)) << after.lines.join(u'\n').toStdString();
    }
}

TEST_F(IntakeCycle, ACteAnswerWhoseSessionDiedIsStoredFromItsSavedCopy)
{
    // The resource row is seeded for the CT-e model and the CT-e path enforces the NSU sequence.
    seedResource(resource, kCnpj, u"CTe"_s);
    service.followDistributionSequence(kCteDistPath);
    QStringList keys;
    QList<Doc> docs;
    for (int n = 1; n <= 5; ++n) {
        keys.append(intakedocs::nfeKey(kIssuer, 1, 2000 + n, company * 10 + n, u"57"_s));
        docs.append({nsu(120 + n), kProcCTe, intakedocs::cteFull(keys.last(), 3, {{}, {}, {}, kCnpj})});
    }
    serveCteDistribution(intakedocs::cteAnswer(docs, nsu(125)));
    const auto cteCompany = [&] {
        auto r = componentCompany(company);
        r->UltNSUCTe = kNsu;
        return r;
    };
    const QString head = u"CTE|"_s + kCnpj + u"|"_s + QString::number(company);

    // Kills the session as the third of five CT-e is processed, so the first cycle commits
    // nothing.
    killSessionWhenLogged(u"Descompactando XML 3 de 5 - CTe..."_s);
    const Run lost = run(cteCompany(), u"CTe"_s);
    EXPECT_EQ(lost.lines.filter(u"Erro na thread: "_s).size(), 1) << lost.lines.join(u'\n').toStdString();
    EXPECT_TRUE(consultationRows(company).isEmpty());
    EXPECT_TRUE(storedRows(company).isEmpty());

    // Five full CT-e are stored from the saved copy, each with its NSU and one XML row, and no
    // second query is made.
    const Run next = run(cteCompany(), u"CTe"_s);
    EXPECT_EQ(requestBodies(kCteDistPath).size(), 1);
    EXPECT_TRUE(next.lines.contains(head + u"|Retorno não gravado encontrado, processando sem nova consulta: "_s +
                                    kNsu + u"-ConsultarDFe-CTe.xml"_s))
        << next.lines.join(u'\n').toStdString();
    EXPECT_EQ(next.lines.filter(u"|Erro"_s).size(), 0) << next.lines.join(u'\n').toStdString();
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(row(keys.at(n - 1)).section(u'#', 1, 1), QString::number(120 + n)) << n;
        EXPECT_EQ(xmlRows(keys.at(n - 1)), 1) << n;
    }
    const QStringList consultations = consultationRows(company);
    ASSERT_EQ(consultations.size(), 1);
    // The consultation row records model CTE and the answer's last NSU 125, followed by "S".
    EXPECT_TRUE(consultations.first().contains(u"|CTE|"_s + nsu(125) + u"|S|"_s))
        << consultations.first().toStdString();

    // The next query carries the answer's ultNSU and is not refused.
    serveCteDistribution(intakedocs::cteAnswer({}, nsu(125)).replace(u"<cStat>138</cStat>"_s, u"<cStat>137</cStat>"_s));
    const auto following = cteCompany();
    following->UltNSUCTe = nsu(125);
    const Run after = run(following, u"CTe"_s);
    const QStringList asked = requestBodies(kCteDistPath);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.last().contains(u"<ultNSU>"_s + nsu(125) + u"</ultNSU>"_s));
    EXPECT_TRUE(after.lines.contains(head + u"|updateConsultaDFe|137"_s)) << after.lines.join(u'\n').toStdString();
}

} // namespace
