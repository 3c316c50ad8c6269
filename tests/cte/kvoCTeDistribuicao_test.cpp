/*
 * Tests the CT-e document distribution query end to end against a local tax service.
 * `ConsultarDistribuicaoDFe` builds a `distDFeInt` request and, when enabled, validates it with
 * the schema named in `MappingCTe.txt`. It posts the request in a SOAP 1.1 envelope with the
 * company certificate, logs both directions and unwraps the answer to the inner document. The
 * fixture sets up config, server lists, certificates and the mapping in `SetUp`, and every test
 * reuses them. Further tests cover `Cte_DesenveloparSOAP` on each answer shape, exception classes
 * and exception-log line counts, validation across threads, and `DescompactarXMLZip` on good and
 * bad input.
 */
#include "corvix/kvoGovUtils.h"
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "ctetest.h"
#include "support/taxservice.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <thread>
#include <vector>

using namespace cte;
using ctetest::logTails;
using ctetest::raisedMessage;

namespace {

// 14 digits, so the request carries it as `CNPJ`.
const QString kCnpj = QStringLiteral("12345678000195");
// The path the server lists point at and the local service answers on.
const QString kPath = QStringLiteral("/ws/CTeDistribuicaoDFe.asmx");
// Expected as the `SOAPAction` header once quotes are removed.
const QByteArray kAction = "http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe/cteDistDFeInteresse";
// Every request body starts with this element; the tests append the expected remainder.
const QString kRequestHead =
    QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"1.00\">");
// `postedRequest` strips this head and `kEnvelopeTail` from each posted body, checking both are
// present.
const QString kEnvelopeHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><cteDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe\">"
    "<cteDadosMsg>");
const QString kEnvelopeTail = QStringLiteral("</cteDadosMsg></cteDistDFeInteresse></soap:Body></soap:Envelope>");

// The answer as the national service sends it: the result element inside its response element.
taxservice::Answer serviceAnswer(const QByteArray& retDistDFeInt)
{
    // Wraps raw `retDistDFeInt` bytes in the response and result elements, inside a SOAP 1.1
    // envelope.
    taxservice::Answer a;
    a.contentType = "text/xml; charset=utf-8";
    a.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
             "<soap:Body><cteDistDFeInteresseResponse "
             "xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe\"><cteDistDFeInteresseResult>" +
             retDistDFeInt + "</cteDistDFeInteresseResult></cteDistDFeInteresseResponse></soap:Body></soap:Envelope>";
    return a;
}

// Publishes the protected unwrap method so the shape tests can call it without a network round
// trip.
class Exposed : public TkvoCTe {
public:
    using TkvoCTe::Cte_DesenveloparSOAP;
};

// A program folder with cteConfig.ini, the homologation server list pointing at the local service, the test
// certificates and the schema mapping of the official distribution schema.
class CTeDistribuicaoTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString prog = folder.path();
    taxservice::TaxService service;
    // The log that most component failures write to; tests count its lines after each failure.
    QString errLog = prog + QStringLiteral("LogErro/cte_exception.log");
    const QByteArray sample = testenv::readBytes(testenv::sharedPath(
        QStringLiteral("samples/cte_retDistDFeInt_138_header-real_docZip-placeholder_wmixvideo-test.xml")));

    void SetUp() override
    {
        // Validation is switched on for every test that keeps this config; later calls to
        // `writeConfig` replace the whole file and so drop it.
        writeConfig("ValidarEsquema=1\n");
        // Both lists hold the same `SP` address, so production and homologation both hit the local
        // service. `RJ` has no `CTeDistribuicaoDFe` key, which gives the missing-server case.
        for (const char16_t* list : {u"cteServidoresHom.ini", u"cteServidoresProd.ini"})
            testenv::writeBytes(prog + QString::fromUtf16(list),
                                "[SP]\nCTeDistribuicaoDFe=" + service.url(kPath).toUtf8() + "\n[RJ]\nOutro=x\n");
        const QString versionFolder = prog + QStringLiteral("Esquemas/3.00/");
        QDir().mkpath(versionFolder);
        // The schema is named relative to the version folder, which the `MappingCTe.txt` file sits
        // in.
        const QString xsd = QDir(versionFolder)
                                .relativeFilePath(testenv::sharedPath(
                                    QStringLiteral("schemas/PL_CTeDistDFe_100/distDFeInt_v1.00.xsd")));
        testenv::writeBytes(versionFolder + QStringLiteral("MappingCTe.txt"),
                            "[ValidarXML]\r\nCONSULTADFE=" + xsd.toUtf8() + "\r\n");
        service.setAnswer(kPath, serviceAnswer(sample));
    }

    void writeConfig(const QByteArray& extra)
    {
        // Certificate path, password and CA chain come from the shared test PKI, so the client
        // certificate is presented over TLS.
        const testpki::Files& pki = testpki::files();
        testenv::writeBytes(prog + QStringLiteral("cteConfig.ini"),
                            "[CTE]\nCaminhoCertificado=" + pki.companyPfx.toUtf8() +
                                "\nSenhaCertificado=" + pki.password.toUtf8() +
                                "\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() + "\n" + extra);
    }

    // Any load failure escapes as an exception and fails the calling test.
    std::unique_ptr<TkvoCTe> loaded()
    {
        auto c = std::make_unique<TkvoCTe>();
        c->LoadConfig(QString());
        return c;
    }

    QString postedRequest()
    {
        // Only the last request counts; an empty result means nothing was posted.
        const auto requests = service.requests();
        if (requests.isEmpty())
            return {};
        QString body = QString::fromUtf8(requests.last().body);
        EXPECT_TRUE(body.startsWith(kEnvelopeHead));
        EXPECT_TRUE(body.endsWith(kEnvelopeTail));
        // Removes the head and tail by length, leaving only the `distDFeInt` text.
        return body.mid(kEnvelopeHead.size()).chopped(kEnvelopeTail.size());
    }

    // The sample's retDistDFeInt, as an element that declares the CT-e namespace itself.
    void expectSampleAnswer(const QString& answer)
    {
        EXPECT_TRUE(answer.startsWith(QStringLiteral("<retDistDFeInt "))) << answer.toStdString();
        EXPECT_TRUE(answer.endsWith(QStringLiteral("</retDistDFeInt>")));
        corvix::TkvoGovUtils utils;
        // The namespace must sit on the returned element itself, not only on an ancestor the
        // unwrap removed.
        EXPECT_EQ(utils.GetXMLNamespace(answer), QStringLiteral("http://www.portalfiscal.inf.br/cte"));
        const QString cte = QStringLiteral("xmlns:cte=\"http://www.portalfiscal.inf.br/cte\"");
        for (const auto& [xpath, value] :
             {std::pair{u"/cte:retDistDFeInt/cte:cStat", u"138"},
              std::pair{u"/cte:retDistDFeInt/cte:ultNSU", u"000000000000001"},
              std::pair{u"/cte:retDistDFeInt/cte:maxNSU", u"000000000000001"},
              std::pair{u"/cte:retDistDFeInt/cte:dhResp", u"2017-09-26T18:15:01"},
              std::pair{u"//cte:docZip", u"xXxXxXxX"}, std::pair{u"//cte:docZip/@schema", u"procCTe_v2.00.xsd"}}) {
            QString found;
            // The `cte` prefix is declared for the query so that prefixed paths resolve in the
            // default namespace.
            EXPECT_TRUE(utils.XPathSelectSingleNode(answer, QString::fromUtf16(xpath), found, cte, true));
            EXPECT_EQ(found, QString::fromUtf16(value)) << QString::fromUtf16(xpath).toStdString();
        }
    }

    // Names are sorted, so results do not depend on directory order.
    QStringList files(const QString& sub) { return QDir(prog + sub).entryList(QDir::Files, QDir::Name); }
};

TEST_F(CTeDistribuicaoTest, RequestsBuiltAsTheServiceExpects)
{
    const QString nsu = QStringLiteral("000000000000123");
    const struct {
        const char16_t* document;
        QString nsu;
        TNSUKind kind;
        bool producao;
        QString body; // after the head
    } cases[] = {
        {u"12345678000195", nsu, TNSUKind::nkUltimo, false,
         QStringLiteral("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CNPJ>12345678000195</CNPJ><distNSU><ultNSU>"
                        "000000000000123</ultNSU></distNSU></distDFeInt>")},
        {u"12345678000195", nsu, TNSUKind::nkEspecifico, true,
         QStringLiteral("<tpAmb>1</tpAmb><cUFAutor>35</cUFAutor><CNPJ>12345678000195</CNPJ><consNSU><NSU>"
                        "000000000000123</NSU></consNSU></distDFeInt>")},
        {u"12345678909", nsu, TNSUKind::nkUltimo, false,
         QStringLiteral("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CPF>12345678909</CPF><distNSU><ultNSU>"
                        "000000000000123</ultNSU></distNSU></distDFeInt>")},
        {u"1234567890", QString(), TNSUKind::nkEspecifico, false,
         QStringLiteral("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor></distDFeInt>")},
        {u"1<x/>345678901", QString(), TNSUKind::nkUltimo, false,
         QStringLiteral("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CNPJ>1&lt;x/&gt;345678901</CNPJ></distDFeInt>")},
    };
    for (const auto& t : cases) {
        // The rewritten config has no `ValidarEsquema`, so the incomplete requests of the last two
        // cases are sent unvalidated.
        writeConfig(t.producao ? "Ambiente=1\n" : "");
        auto c = loaded();
        const QString answer =
            c->ConsultarDistribuicaoDFe(QStringLiteral("35"), QString::fromUtf16(t.document), t.nsu, t.kind);
        // `tpAmb` is 1 only where `Ambiente=1` was written, and `cUFAutor` copies the first
        // argument.
        EXPECT_EQ(postedRequest(), kRequestHead + t.body);
        expectSampleAnswer(answer);
    }
}

TEST_F(CTeDistribuicaoTest, ValidRequestPassesTheOfficialSchemaAndTheAnswerKeepsItsNamespace)
{
    // Uses the `SetUp` config, so the request is validated before sending.
    auto c = loaded();
    ASSERT_TRUE(c->GetValidarEsquemaAntesEnvio());
    const QString answer =
        c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QStringLiteral("000000000000000"), TNSUKind::nkUltimo);
    EXPECT_TRUE(c->GetErrosValidador().isEmpty());

    // SOAP 1.1 post with the client certificate.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    // The service saw the company certificate's common name, so the client certificate was used
    // for TLS.
    EXPECT_EQ(requests[0].clientCommonName, testpki::files().companyCommonName);
    EXPECT_EQ(requests[0].header(QStringLiteral("Content-Type")), QStringLiteral("text/xml; charset=\"utf-8\""));
    // Quotes around the action are removed before comparing, so quoted and bare forms both pass.
    EXPECT_EQ(requests[0].header(QStringLiteral("SOAPAction")).remove(u'"'), QString::fromLatin1(kAction));

    // The retDistDFeInt document with the CT-e namespace on it: the document intake finds //cte:docZip.
    expectSampleAnswer(answer);
    // The unwrapped answer is itself valid against the response schema.
    EXPECT_TRUE(c->GetGovUtils().ValidateSchema(
        answer, c->GetURIEsquema(),
        testenv::sharedPath(QStringLiteral("schemas/PL_CTeDistDFe_100/retDistDFeInt_v1.00.xsd"))));

    // Both logs: the request as sent (before signing), the answer as returned.
    const QStringList logs = files(QStringLiteral("Log"));
    // One request log and one answer log, told apart by `envi-dfe` and `ret-dfe` in their names.
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(c->GetUltimoLogEnvio(), prog + QStringLiteral("Log/") + logs.filter(QStringLiteral("envi-dfe")).value(0));
    EXPECT_EQ(c->GetUltimoLogRetorno(),
              prog + QStringLiteral("Log/") + logs.filter(QStringLiteral("ret-dfe")).value(0));
    // The request log holds the posted body, envelope included, after a UTF-8 BOM and followed by
    // CRLF.
    EXPECT_EQ(testenv::readBytes(c->GetUltimoLogEnvio()), "\xEF\xBB\xBF" + requests[0].body + "\r\n");
    EXPECT_EQ(testenv::readBytes(c->GetUltimoLogRetorno()), "\xEF\xBB\xBF" + answer.toUtf8() + "\r\n");
    // A successful query creates no error log at all.
    EXPECT_FALSE(QFile::exists(errLog));
}

TEST_F(CTeDistribuicaoTest, UnwrapsEnvelopesAndKeepsOtherAnswers)
{
    Exposed c;
    const QString bare = QString::fromUtf8(sample);
    // Text without an envelope comes back unchanged.
    EXPECT_EQ(c.Cte_DesenveloparSOAP(bare), bare);
    expectSampleAnswer(c.Cte_DesenveloparSOAP(QString::fromUtf8(serviceAnswer(sample).body)));
    const QString fault = QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                         "<soap:Body><soap:Fault><faultstring>x</faultstring></soap:Fault></soap:Body>"
                                         "</soap:Envelope>");
    // A fault matches no answer shape, so the whole envelope is returned.
    EXPECT_EQ(c.Cte_DesenveloparSOAP(fault), fault);
    const QString broken = QStringLiteral("<a><b></a>");
    const QString message =
        raisedMessage<platform::Exception>([&] { (void)c.Cte_DesenveloparSOAP(broken); }, QStringLiteral("Exception"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível desenvelopar o XML. Erro: ")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("  XML: <a><b></a>")));
}

// Every answer shape of the CT-e services gives its document; where two shapes are in one answer, the earlier
// probe wins.
TEST_F(CTeDistribuicaoTest, EachAnswerShapeUnwrapsToItsDocument)
{
    // Builds a `pai` element holding either the document named `filho`, or `filho` wrapping a
    // document named `tag`. The document's `cStat` carries `marca`, so each shape yields a
    // distinct expected result; the pair returned is the wrapper and that document.
    const auto part = [](const QString& pai, const QString& filho, const QString& tag, int marca) {
        const QString documento = QStringLiteral("<%1 xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\">"
                                                 "<cStat>%2</cStat></%1>")
                                      .arg(tag.isEmpty() ? filho : tag)
                                      .arg(marca);
        const QString dentro =
            tag.isEmpty() ? documento : u'<' + filho + u'>' + documento + QStringLiteral("</") + filho + u'>';
        return std::pair{u'<' + pai + QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/x\">") + dentro +
                             QStringLiteral("</") + pai + u'>',
                         documento};
    };
    // A SOAP 1.2 envelope, so unwrapping is not tied to the 1.1 namespace.
    const auto envelope = [](const QString& body) {
        return QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>") +
               body + QStringLiteral("</soap:Body></soap:Envelope>");
    };
    struct Shape {
        const char* pai;
        const char* filho;
        const char* tag;
    };
    // The table order is the probe order the test asserts. The status service appears with two
    // spellings of the child, and `retCTe` appears under two parents.
    const Shape shapes[] = {
        {"cteRetRecepcaoResult", "retConsReciCTe", ""},
        {"cteInutilizacaoCTResult", "retInutCTe", ""},
        {"cteRecepcaoLoteResult", "retEnviCte", ""},
        {"cteStatusServicoCTResult", "retConsStatServCte", ""},
        {"cteStatusServicoCTResult", "retConsStatServCTe", ""},
        {"cteConsultaCTResult", "retConsSitCTe", ""},
        {"cteDistDFeInteresse", "distDFeInt", ""},
        {"cteRecepcaoResult", "retCTe", ""},
        {"cteRecepcaoSincResult", "retCTe", ""},
        {"cteDistDFeInteresseResponse", "cteDistDFeInteresseResult", "retDistDFeInt"},
        {"cteRecepcaoResult", "retCTeSimp", ""},
    };
    Exposed c;
    for (int i = 0; i < int(std::size(shapes)); ++i) {
        SCOPED_TRACE(shapes[i].filho);
        const auto [corpo, documento] = part(QString::fromLatin1(shapes[i].pai), QString::fromLatin1(shapes[i].filho),
                                             QString::fromLatin1(shapes[i].tag), i);
        // Compared as standard strings so a mismatch prints both texts.
        EXPECT_EQ(c.Cte_DesenveloparSOAP(envelope(corpo)).toStdString(), documento.toStdString());
        // Behind every later shape in the same answer, this one still wins.
        for (int later = i + 1; later < int(std::size(shapes)); ++later) {
            const auto [outro, ignorado] =
                part(QString::fromLatin1(shapes[later].pai), QString::fromLatin1(shapes[later].filho),
                     QString::fromLatin1(shapes[later].tag), later);
            // The later shape is placed first in the body, so the earlier probe wins by probe
            // order, not by position in the document.
            EXPECT_EQ(c.Cte_DesenveloparSOAP(envelope(outro + corpo)).toStdString(), documento.toStdString())
                << shapes[later].filho;
        }
    }
    // Outside a SOAP body, no shape is read.
    const auto [solto, ignorado] = part(QStringLiteral("cteRecepcaoResult"), QStringLiteral("retCTe"), QString(), 0);
    // Without a SOAP body, even a known shape is returned unchanged.
    EXPECT_EQ(c.Cte_DesenveloparSOAP(solto), solto);
}

TEST_F(CTeDistribuicaoTest, SchemaStep)
{
    // Validation on: every error listed, the first in the message; nothing sent.
    auto c = loaded();
    // Both UF 99 and NSU `12` break the schema, so at least two errors are listed and the message
    // carries only the first.
    const QString message = raisedMessage<EkvoCTeSchemaValidationException>(
        [&] {
            (void)c->ConsultarDistribuicaoDFe(QStringLiteral("99"), kCnpj, QStringLiteral("12"), TNSUKind::nkUltimo);
        },
        QStringLiteral("EkvoCTeSchemaValidationException"));
    const QStringList errors = c->GetErrosValidador();
    ASSERT_GE(errors.size(), 2);
    EXPECT_EQ(message, QStringLiteral("O arquivo contém 1 ou mais erros no de validação de esquema ") + errors.first());
    EXPECT_TRUE(errors.join(u' ').contains(QStringLiteral("cUFAutor")));
    EXPECT_TRUE(errors.join(u' ').contains(QStringLiteral("ultNSU")));
    EXPECT_TRUE(service.requests().isEmpty());
    // One failure writes one line to `errLog`.
    EXPECT_EQ(logTails(errLog), QStringList{QStringLiteral("EkvoCTeSchemaValidationException : ") + message});

    // The empty NSU of a first query is refused by the schema too.
    const QString emptyNsu = raisedMessage<EkvoCTeSchemaValidationException>(
        [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QString(), TNSUKind::nkUltimo); },
        QStringLiteral("EkvoCTeSchemaValidationException"));
    EXPECT_EQ(emptyNsu, QStringLiteral("O arquivo contém 1 ou mais erros no de validação de esquema ") +
                            c->GetErrosValidador().value(0));

    // Validation off: the lookup still runs, errors are cleared and the request goes out.
    c->SetValidarEsquemaAntesEnvio(false);
    (void)c->ConsultarDistribuicaoDFe(QStringLiteral("99"), kCnpj, QStringLiteral("12"), TNSUKind::nkUltimo);
    EXPECT_TRUE(c->GetErrosValidador().isEmpty());
    EXPECT_EQ(service.requests().size(), 1);

    // Mapping missing for the command, then the whole mapping file: both before anything is sent, each one line.
    const QString mapping = prog + QStringLiteral("Esquemas/3.00/MappingCTe.txt");
    // The file exists but lacks `CONSULTADFE`, which raises a different class than a missing file.
    testenv::writeBytes(mapping, "[ValidarXML]\nENVIOEVENTO=x.xsd\n");
    EXPECT_EQ(
        raisedMessage<EkvoCTeCheckParams>(
            [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QString(), TNSUKind::nkUltimo); },
            QStringLiteral("EkvoCTeCheckParams")),
        QStringLiteral("Não foi encontrado mapeamento de esquema XML para o comando CONSULTADFE"));
    QFile::remove(mapping);
    EXPECT_EQ(
        raisedMessage<EkvoCTeFileNotFoundException>(
            [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QString(), TNSUKind::nkUltimo); },
            QStringLiteral("EkvoCTeFileNotFoundException")),
        QStringLiteral("Arquivo ") + mapping +
            QStringLiteral(" utilizado na validação de esquema, não foi encontrado"));
    EXPECT_EQ(service.requests().size(), 1);
    // The four lines are one from each schema failure and one from each mapping failure; the
    // request sent without validation logged nothing.
    EXPECT_EQ(logTails(errLog).size(), 4);
}

TEST_F(CTeDistribuicaoTest, ConcurrentSchemaChecksEachReportTheirOwnErrors)
{
    // Validations run one at a time under the process-wide lock, and their failures log under the exception-log
    // lock inside it: several threads at once neither deadlock nor mix their error lists.
    constexpr int kThreads = 6;
    std::vector<std::unique_ptr<TkvoCTe>> components;
    // Components are loaded before any thread starts, so only validation runs concurrently.
    for (int i = 0; i < kThreads; ++i)
        components.push_back(loaded());
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const QString nsu = i % 2 ? QStringLiteral("12") : QStringLiteral("000000000000001");
            const QString request = kRequestHead + QStringLiteral("<tpAmb>2</tpAmb><cUFAutor>35</cUFAutor><CNPJ>") +
                                    kCnpj + QStringLiteral("</CNPJ><distNSU><ultNSU>") + nsu +
                                    QStringLiteral("</ultNSU></distNSU></distDFeInt>");
            try {
                components[i]->ValidarXMLCTe(request, QStringLiteral("CONSULTADFE"), false);
            } catch (const EkvoCTeSchemaValidationException&) {
                ++refused;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The counter is atomic because the refusals are counted from several threads at once.
    EXPECT_EQ(refused, kThreads / 2);
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(components[i]->GetErrosValidador().isEmpty(), i % 2 == 0) << i;
    EXPECT_EQ(logTails(errLog).size(), kThreads / 2);
}

TEST_F(CTeDistribuicaoTest, FailuresAndTheirClasses)
{
    const QString nsu = QStringLiteral("000000000000001");

    // The service does not know the path: a plain component failure; the request log exists, no response log.
    service.setAnswer(kPath, taxservice::Answer::http(404, "<html>404</html>"));
    auto c = loaded();
    const QString notFound = raisedMessage<EkvoCTeException>(
        [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, nsu, TNSUKind::nkUltimo); },
        QStringLiteral("EkvoCTeException"));
    EXPECT_TRUE(notFound.contains(QStringLiteral("Not Found (404)"))) << notFound.toStdString();
    // The request log is written before sending, while the answer log needs an answer.
    EXPECT_EQ(files(QStringLiteral("Log")).filter(QStringLiteral("envi-dfe")).size(), 1);
    EXPECT_EQ(files(QStringLiteral("Log")).filter(QStringLiteral("ret-dfe")).size(), 0);
    EXPECT_EQ(logTails(errLog), QStringList{QStringLiteral("EkvoCTeException : ") + notFound});

    // A SOAP fault and an answer that is not XML: plain component failures too, each one line.
    service.setAnswer(kPath, taxservice::Answer::fault11("Rejeicao: consumo indevido"));
    EXPECT_TRUE(raisedMessage<EkvoCTeException>(
                    [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, nsu, TNSUKind::nkUltimo); },
                    QStringLiteral("EkvoCTeException"))
                    .contains(QStringLiteral("Rejeicao: consumo indevido")));
    service.setAnswer(kPath, taxservice::Answer::garbage());
    (void)raisedMessage<EkvoCTeException>(
        [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, nsu, TNSUKind::nkUltimo); },
        QStringLiteral("EkvoCTeException"));
    EXPECT_EQ(files(QStringLiteral("Log")).filter(QStringLiteral("ret-dfe")).size(), 0);
    // Three failures so far, one line each.
    EXPECT_EQ(logTails(errLog).size(), 3);

    // No address for the state: the address failure re-raised with its message.
    c->SetUF(QStringLiteral("RJ"));
    EXPECT_EQ(raisedMessage<EkvoCTeException>(
                  [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("33"), kCnpj, nsu, TNSUKind::nkUltimo); },
                  QStringLiteral("EkvoCTeException")),
              QStringLiteral("Servidor para CTeDistribuicaoDFe não definido no arquivo: ") + prog +
                  QStringLiteral("cteServidoresHom.ini"));
    // This failure adds two lines, taking the count from 3 to 5.
    EXPECT_EQ(logTails(errLog).size(), 5);

    // A server the configured chain does not vouch for is refused, whatever it answers.
    service.setAnswer(kPath, serviceAnswer(sample));
    c->SetUF(QStringLiteral("SP"));
    // A chain from a different CA fails the TLS handshake, so the service records no request.
    c->SetArquivoCadeiaCertificados(testpki::files().otherCaCertPem);
    const qsizetype served = service.requests().size();
    (void)raisedMessage<EkvoCTeException>(
        [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, nsu, TNSUKind::nkUltimo); },
        QStringLiteral("EkvoCTeException"));
    EXPECT_EQ(service.requests().size(), served);
    EXPECT_EQ(logTails(errLog).size(), 6);

    // The company certificate is checked first: its own class, in the events log, and nothing is built or sent.
    c->SetArquivoCadeiaCertificados(testpki::files().caCertPem);
    // An expired company certificate is rejected before any request is built.
    c->SetCaminhoCertificado(testpki::files().expiredPfx);
    const QString expired = raisedMessage<EkvoCTeChecaCertificadoException>(
        [&] { (void)c->ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, nsu, TNSUKind::nkUltimo); },
        QStringLiteral("EkvoCTeChecaCertificadoException"));
    EXPECT_FALSE(expired.contains(testpki::files().password));
    // This class logs to `cteeventos_exception.log`, so `errLog` stays at 6 lines.
    EXPECT_EQ(logTails(prog + QStringLiteral("LogErro/cteeventos_exception.log")),
              QStringList{QStringLiteral("EkvoCTeChecaCertificadoException : ") + expired});
    EXPECT_EQ(service.requests().size(), served);
    EXPECT_EQ(logTails(errLog).size(), 6);
}

TEST_F(CTeDistribuicaoTest, DocZipUnpacks)
{
    TkvoCTe c;
    const QByteArray document =
        "<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><CTe><infCte Id=\"CTe1\">"
        "<ide><cUF>35</cUF><xMunIni>S\xC3\xA3o Paulo</xMunIni></ide></infCte></CTe></cteProc>";
    // Surrounding CR, LF and spaces around the base64 text are tolerated.
    const QString docZip =
        QStringLiteral("\r\n  ") + QString::fromLatin1(testenv::gzip(document).toBase64()) + QStringLiteral("\n");
    // The decompressed bytes are read as UTF-8, so the accented town name survives.
    EXPECT_EQ(c.DescompactarXMLZip(docZip), QString::fromUtf8(document));

    const QString errLogFile = prog + QStringLiteral("LogErro/cte_exception.log");
    // One byte over the inflation cap, so a valid gzip stream is still refused.
    const QString bomb = QString::fromLatin1(
        testenv::gzip(QByteArray(corvix::kMaxInflatedDocumentBytes + 1, ' ')).toBase64()); // inflates past the cap
    // Non-base64 text, base64 that is not gzip, empty input and the oversized stream all produce
    // the same message.
    for (const QString& garbage :
         {QStringLiteral("xXxXxXxX"), QString::fromLatin1(QByteArray("not gzip").toBase64()), QString(), bomb}) {
        EXPECT_EQ(raisedMessage<EkvoCteDescompactarXMLException>([&] { (void)c.DescompactarXMLZip(garbage); },
                                                                 QStringLiteral("EkvoCteDescompactarXMLException")),
                  QStringLiteral("Ocorreu um erro ao descompactar o XML: Verifique se o conteúdo informado é um xml "
                                 "compactado válido"));
    }
    // Four failures leave eight lines, so each decompression failure logs two.
    EXPECT_EQ(logTails(errLogFile).size(), 8);
}

} // namespace
