/*
 * Drives the events client's distribution query, ConsultarDistribuicaoDFe, against the
 * EventosServiceTest fixture's recorded-answer service. The tests check the request bytes, the
 * envelope, the client certificate, the logs and the document handed back. Each test registers an
 * answer for kDistPath with service.setAnswer, makes one or more queries through consultar, then
 * inspects requestsTo, logCalls and the exception logs under logErro. Argument errors are expected
 * as bare exception texts. Schema, address and transport failures are expected wrapped in
 * kWrapper. The tests also pin which failures come before the request log is written and before
 * anything is posted.
 */
#include "nfe/eventosfixture.h"
#include "nfe/kvoNFeException.h"
#include "support/testpki.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace eventostest;
using namespace nfe;

namespace {

// Fifteen-digit NSU, the length the argument checks demand ("000" is refused below for being
// shorter).
const QString kNsu = QStringLiteral("000000000006762");
// Every wrapped failure begins with this: class name, message and an opening quote. The expected
// texts below close the quote themselves.
const QString kWrapper = QStringLiteral("EkvoNFeEventosException : Um problema foi encontrado durante a Consulta de "
                                        "Distribuição DF-e: \"");

// A real answer as the stand-in serves it: an envelope as recorded, a bare document inside a SOAP 1.2 envelope.
taxservice::Answer answerOf(const QString& sample)
{
    QByteArray body = testenv::readBytes(testenv::sharedPath(QStringLiteral("samples/") + sample));
    // A file that already holds an Envelope is served as recorded. Only a SOAP 1.1 namespace
    // changes the content type; otherwise the Answer default stays.
    if (body.contains("Envelope")) {
        taxservice::Answer answer;
        answer.body = body;
        if (body.contains("schemas.xmlsoap.org"))
            answer.contentType = "text/xml; charset=utf-8";
        return answer;
    }
    // A bare document loses its XML declaration before it is placed in an envelope body. indexOf
    // finds the start of "?>", so adding 2 skips past it.
    if (body.startsWith("<?xml"))
        body = body.mid(body.indexOf("?>") + 2).trimmed();
    // Wraps the bare document as the nfeDistDFeInteresseResult of a SOAP 1.2 reply in the
    // distribution WSDL namespace.
    return taxservice::Answer::soap12(body, "nfeDistDFeInteresseResult",
                                      "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe");
}

// consultar defaults to a last-NSU query with no key. select reads one XPath value as text.
class DistribuicaoTest : public EventosServiceTest {
protected:
    QString consultar(const QString& uf, const QString& cnpj, const QString& nsu, TNSUKind tipo = nkUltimo,
                      const QString& chave = QString())
    {
        return client->ConsultarDistribuicaoDFe(uf, cnpj, nsu, tipo, chave);
    }

    QString select(const QString& xml, const QString& xpath)
    {
        // The lookup's success flag is discarded; callers compare the returned text instead.
        QString value;
        (void)utils.XPathSelectSingleNode(xml, xpath, value, QString(), true);
        return value;
    }
};

TEST_F(DistribuicaoTest, RequestIsByteExactSchemaValidAndPostedInItsEnvelope)
{
    // The answer's content is not checked here beyond being compared with the response log below.
    service.setAnswer(QString::fromLatin1(kDistPath),
                      answerOf(QStringLiteral("nfe_retDistDFeInt_589_soap11_OCA-l10n-brazil-test.xml")));
    const QString answer = consultar(QStringLiteral("35"), kCnpj, kNsu);

    // The exact distDFeInt expected from UF 35, kCnpj and kNsu in production (tpAmb 1): no
    // declaration, no whitespace, and ultNSU inside distNSU for a nkUltimo query.
    const QString request = QStringLiteral(
        "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>1</tpAmb><cUFAutor>35"
        "</cUFAutor><CNPJ>69161982000108</CNPJ><distNSU><ultNSU>000000000006762</ultNSU></distNSU></distDFeInt>");
    // Proves the expected text is itself schema-valid, so the byte comparison cannot pin an
    // invalid request.
    EXPECT_NO_THROW(utils.ValidateSchema(
        request, QString(), testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd"))));

    const auto requests = requestsTo(kDistPath);
    ASSERT_EQ(requests.size(), 1);
    // The posted body must be the request placed unchanged inside nfeDadosMsg of a SOAP 1.2
    // envelope, with a utf-8 declaration and no whitespace between tags.
    EXPECT_EQ(
        QString::fromUtf8(requests[0].body),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                       "<nfeDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
                       "<nfeDadosMsg>") +
            request + QStringLiteral("</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>"));
    EXPECT_EQ(requests[0].clientCommonName, testpki::files().companyCommonName);
    // SOAP 1.2 carries the action in Content-Type; the streamed text prints the actual header if
    // the check fails.
    EXPECT_TRUE(requests[0]
                    .header(QStringLiteral("Content-Type"))
                    .contains(QStringLiteral("action=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\"")))
        << requests[0].header(QStringLiteral("Content-Type")).toStdString();

    // The request log holds the request, the response log the answer, in that order.
    ASSERT_EQ(logCalls.size(), 2);
    // Only the request log gets an id. The response log must hold exactly the text consultar
    // returned, and no other file may appear in the log folder.
    EXPECT_EQ(logCalls[0].name, QStringLiteral("env-dfe"));
    EXPECT_EQ(logCalls[0].id, QStringLiteral("1"));
    EXPECT_EQ(logCalls[1].name, QStringLiteral("ret-dfe"));
    EXPECT_EQ(QString::fromUtf8(testenv::readBytes(logDir + logCalls[0].fileName)), request);
    EXPECT_EQ(QString::fromUtf8(testenv::readBytes(logDir + logCalls[1].fileName)), answer);
    EXPECT_EQ(logFiles().size(), 2);

    // Homologation: the same request with tpAmb 2, still valid.
    client->SetAmbiente(akHomologacao);
    (void)consultar(QStringLiteral("35"), kCnpj, kNsu);
    // The expected homologation request differs only in tpAmb.
    QString homologacao = request;
    homologacao.replace(QStringLiteral("<tpAmb>1</tpAmb>"), QStringLiteral("<tpAmb>2</tpAmb>"));
    EXPECT_NO_THROW(utils.ValidateSchema(
        homologacao, QString(), testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd"))));
    const auto later = requestsTo(kDistPath);
    ASSERT_EQ(later.size(), 2);
    // The second post must equal the first with only the inner request swapped, so the envelope
    // does not depend on the environment.
    EXPECT_EQ(QString::fromUtf8(later[1].body), QString::fromUtf8(requests[0].body).replace(request, homologacao));
}

TEST_F(DistribuicaoTest, EveryRealAnswerComesBackAsTheServicesDocument)
{
    // Each sample with its expected cStat and number of docZip elements; answerOf serves each file
    // in whatever form it holds.
    struct Case {
        const char16_t* sample;
        const char16_t* cStat;
        int docs;
    } cases[] = {
        {u"nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml", u"138", 50},
        {u"nfe_retDistDFeInt_138_soap11_resNFe100_procNFe400_nfelib-test.xml", u"138", 2},
        {u"nfe_retDistDFeInt_138_consChNFe_procNFe310_sped-nfe-docs.xml", u"138", 1},
        {u"nfe_retDistDFeInt_589_soap11_OCA-l10n-brazil-test.xml", u"589", 0},
        {u"nfe_retDistDFeInt_640_consChNFe_sped-nfe-docs.xml", u"640", 0},
        {u"nfe_retDistDFeInt_137_consChNFe_unpadded-NSU_ZeusAutomacao-issue660.xml", u"137", 0},
    };
    for (const auto& c : cases) {
        const QString sample = QString::fromUtf16(c.sample);
        SCOPED_TRACE(sample.toStdString());
        service.setAnswer(QString::fromLatin1(kDistPath), answerOf(sample));
        const QString answer = consultar(QStringLiteral("35"), kCnpj, kNsu);
        // Whatever the transport, consultar must return the retDistDFeInt element itself in the
        // NFe namespace, not the envelope or result wrapper.
        EXPECT_EQ(select(answer, QStringLiteral("local-name(/*)")), QStringLiteral("retDistDFeInt"));
        EXPECT_EQ(select(answer, QStringLiteral("namespace-uri(/*)")), TkvoEventos::NamespaceNFe());
        EXPECT_EQ(select(answer, QStringLiteral("/*/*[local-name()='cStat']")), QString::fromUtf16(c.cStat));
        // count() gives a number that select returns as text, for example "50" for the first
        // sample and "0" for answers without documents.
        EXPECT_EQ(select(answer, QStringLiteral("count(//*[local-name()='docZip'])")), QString::number(c.docs));
    }
    // Exactly one post per sample, so six in all.
    EXPECT_EQ(requestsTo(kDistPath).size(), 6);
}

TEST_F(DistribuicaoTest, ArgumentFailuresAreRaisedUnwrappedBeforeAnythingIsLoggedOrSent)
{
    // One digit short of a 44-digit key, to trigger the key-length message.
    const QString chave43 = QString(43, u'1');
    // Each case breaks one argument: UF length or digits, NSU length or digits, CNPJ or CPF length
    // or check digits, or key length. " 35" is refused as non-numeric, not for its length.
    // nkConsChNFe does not spare the NSU its digit check.
    struct Case {
        const char16_t* uf;
        const char16_t* cnpj;
        const char16_t* nsu;
        TNSUKind tipo;
        QString chave;
        const char16_t* failure;
    } cases[] = {
        {u"3",
         u"69161982000108",
         u"000000000006762",
         nkUltimo,
         {},
         u"EkvoNFeDFeUFInvalidaException : Código da UF deve ter dois digitos."},
        {u" 35",
         u"69161982000108",
         u"000000000006762",
         nkUltimo,
         {},
         u"EkvoNFeDFeUFInvalidaException : Código da UF deve conter somente números."},
        {u"S5",
         u"69161982000108",
         u"000000000006762",
         nkUltimo,
         {},
         u"EkvoNFeDFeUFInvalidaException : Código da UF deve conter somente números."},
        {u"35", u"69161982000108", u"", nkUltimo, {}, u"EkvoNFeDFeNSUInvalidaException : NSU deve conter 15 dígitos."},
        {u"35",
         u"69161982000108",
         u"000",
         nkUltimo,
         {},
         u"EkvoNFeDFeNSUInvalidaException : NSU deve conter 15 dígitos."},
        {u"35",
         u"69161982000108",
         u"00000000000676a",
         nkConsChNFe,
         {},
         u"EkvoNFeDFeNSUInvalidaException : NSU deve conter somente números."},
        {u"35",
         u"6916198200010",
         u"000000000006762",
         nkUltimo,
         {},
         u"EkvoNFeDFeCNPJInvalidoException : Para CNPJ utilize 14 dígitos, para CPF utilize 11 dígitos."},
        {u"35",
         u"69161982000109",
         u"000000000006762",
         nkUltimo,
         {},
         u"EkvoNFeDFeCNPJInvalidoException : CNPJ é inválido."},
        {u"35", u"12345678900", u"000000000006762", nkUltimo, {}, u"EkvoNFeDFeCPFInvalidoException : CPF é inválido."},
        {u"35", u"69161982000108", u"000000000006762", nkUltimo, chave43,
         u"EkvoNFeDFeChaveInvalidaException : Chave da consulta precisa ter 44 digitos"},
    };
    // Counts the cases so the number of log lines can be matched to the number of refused calls.
    int line = 0;
    for (const auto& c : cases) {
        // The expected text is the class and message alone, without kWrapper.
        EXPECT_EQ(failureOf([&] {
                      (void)consultar(QString::fromUtf16(c.uf), QString::fromUtf16(c.cnpj), QString::fromUtf16(c.nsu),
                                      c.tipo, c.chave);
                  }),
                  QString::fromUtf16(c.failure));
        ++line;
    }
    // No argument failure reaches the service or the request log, yet each one adds exactly one
    // line to nfeeventos_exception.log.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(logCalls.isEmpty());
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), line);
}

TEST_F(DistribuicaoTest, NsuZeroPassesTheChecksButNotTheOfficialSchema)
{
    // Unlike "000", the value "0" is not refused by the argument checks. The failure is the
    // wrapped schema error, and nothing is posted.
    const QString failure = failureOf([&] { (void)consultar(QStringLiteral("35"), kCnpj, QStringLiteral("0")); });
    EXPECT_TRUE(failure.startsWith(kWrapper)) << failure.toStdString();
    EXPECT_TRUE(service.requests().isEmpty());
    // The schema failure, then its wrapper.
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfe_exception.log")).size(), 1);
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), 1);
}

TEST_F(DistribuicaoTest, LaterFailuresAreWrappedAndLeaveTwoLogLines)
{
    // No mapping: before the request log.
    QFile::remove(esquemas + QStringLiteral("Mapping.txt"));
    // Without Mapping.txt, schema validation cannot start; its message appears quoted inside
    // kWrapper.
    EXPECT_EQ(failureOf([&] { (void)consultar(QStringLiteral("35"), kCnpj, kNsu); }),
              kWrapper + QStringLiteral("Arquivo ") + esquemas +
                  QStringLiteral("Mapping.txt utilizado na validação de esquema, não foi encontrado\""));
    // The failure comes before the request log is written.
    EXPECT_TRUE(logCalls.isEmpty());
    // The events log gains two lines and nfe_exception.log gains one.
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), 2);
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfe_exception.log")).size(), 1);
}

TEST_F(DistribuicaoTest, AddressAndPostFailuresComeAfterTheRequestLog)
{
    // A server list with only an RJ section makes the address lookup for UF 35 fail.
    writeServerList(serversProd, {QStringLiteral("RJ")});
    EXPECT_EQ(failureOf([&] { (void)consultar(QStringLiteral("35"), kCnpj, kNsu); }),
              kWrapper + QStringLiteral("Servidor para nfeConsultaDFe não definido no arquivo: ") + serversProd + u'"');
    // Only env-dfe is logged: the address failure falls after the request log and before any
    // answer.
    ASSERT_EQ(logCalls.size(), 1);
    EXPECT_EQ(logCalls[0].name, QStringLiteral("env-dfe"));

    // Clearing logCalls lets the next check count only the second query's logs.
    logCalls.clear();
    writeServerList(serversProd, {QStringLiteral("SP")});
    // A SOAP 1.2 fault: its text must survive inside the wrapper, and no response log is written.
    service.setAnswer(QString::fromLatin1(kDistPath), taxservice::Answer::fault12("Servidor em manutencao"));
    const QString failure = failureOf([&] { (void)consultar(QStringLiteral("35"), kCnpj, kNsu); });
    EXPECT_TRUE(failure.startsWith(kWrapper) && failure.contains(QStringLiteral("Servidor em manutencao")))
        << failure.toStdString();
    ASSERT_EQ(logCalls.size(), 1);
    EXPECT_EQ(logCalls[0].name, QStringLiteral("env-dfe"));
    // A 404 is not repeated for the distribution query.
    service.setAnswer(QString::fromLatin1(kDistPath), taxservice::Answer::http(404));
    // Cleared so the count below sees only this query's posts.
    service.clearRequests();
    EXPECT_TRUE(failureOf([&] {
                    (void)consultar(QStringLiteral("35"), kCnpj, kNsu);
                }).contains(QStringLiteral("Not Found (404)")));
    // Exactly one post: the 404 is reported, not retried.
    EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(DistribuicaoTest, QueryByKeyKeepsTheFirstDocumentUnderTheKey)
{
    // A 44-digit access key, the length the key check requires.
    const QString chave = QStringLiteral("35180174283375000142550010000234761182919182");
    service.setAnswer(QString::fromLatin1(kDistPath),
                      answerOf(QStringLiteral("nfe_retDistDFeInt_640_consChNFe_sped-nfe-docs.xml")));
    (void)consultar(QStringLiteral("35"), kCnpj, kNsu, nkConsChNFe, chave);
    // The first sample holds no docZip (0 in the table above), so downloads must stay absent or
    // empty.
    EXPECT_FALSE(QDir(downloads).exists() && !QDir(downloads).isEmpty());
    const QString body = QString::fromUtf8(requestsTo(kDistPath).at(0).body);
    // A key query sends the key in consChNFe/chNFe.
    EXPECT_TRUE(body.contains(QStringLiteral("<consChNFe><chNFe>") + chave + QStringLiteral("</chNFe></consChNFe>")));

    service.setAnswer(QString::fromLatin1(kDistPath),
                      answerOf(QStringLiteral("nfe_retDistDFeInt_138_consChNFe_procNFe310_sped-nfe-docs.xml")));
    // This sample carries one document, expected to be saved as the key followed by "-nfe.xml" in
    // downloads.
    const QString answer = consultar(QStringLiteral("35"), kCnpj, kNsu, nkConsChNFe, chave);
    EXPECT_EQ(select(answer, QStringLiteral("/*/*[local-name()='cStat']")), QStringLiteral("138"));
    const QByteArray saved = testenv::readBytes(downloads + chave + QStringLiteral("-nfe.xml"));
    const QByteArray expected = testenv::readBytes(testenv::sharedPath(QStringLiteral(
        "samples/decoded/nfe_retDistDFeInt_138_consChNFe_procNFe310__NSU000000000031322__procNFe_v3.10.xml")));
    // The saved file must match the decoded procNFe from the sample, ignoring surrounding
    // whitespace.
    EXPECT_EQ(saved.trimmed(), expected.trimmed());
}

} // namespace
