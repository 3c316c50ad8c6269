/*
 * Tests TkvoCorvix::PostSOAP against a local TaxService. The service records every request it
 * receives and replies with the Answer set for the request's path. Each test configures the
 * transport from the test PKI files, posts through the helpers below, and then checks one of three
 * things: the unwrapped result, the ECorvixException message, or the requests the server saw.
 * transportFailure separates failures that corvix::isTransportFailure classifies as "service not
 * reached" from other errors, and nested exceptions are included in that check. The tests cover
 * SOAP 1.2 and 1.1 headers, namespace-preserving unwrapping, both sides of certificate checking,
 * HTTP, fault and timeout errors, and parallel use with one object per thread.
 */
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "support/taxservice.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using corvix::ECorvixException;
using corvix::TkvoCorvix;
using taxservice::Answer;
using taxservice::TaxService;

namespace {

// Every post goes to service.url(kPath), so setAnswer must use this same path for the canned
// answer to be served.
const QString kPath = QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx");
// Used twice per post: as the SOAP action and as the namespace of the result element that PostSOAP
// unwraps.
const QString kWsdlNs = QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe");
// The payload that canned answers wrap inside the result element; a successful post must return
// exactly these bytes decoded as UTF-8.
const QByteArray kDocument =
    "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><tpAmb>2</tpAmb>"
    "<cStat>137</cStat><xMotivo>Nenhum documento localizado</xMotivo></retDistDFeInt>";

// The SOAP 1.2 request body; the first test checks that the server receives these exact bytes as
// UTF-8.
QString envelope12()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
        "<nfeDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\"><nfeDadosMsg>"
        "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35</cUFAutor>"
        "<CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU></distDFeInt>"
        "</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>");
}

QString envelope11()
{
    // Derived from the SOAP 1.2 envelope so both versions carry the same payload.
    QString e = envelope12();
    e.replace(QStringLiteral("http://www.w3.org/2003/05/soap-envelope"),
              QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
    // Replacing "soap12:" renames the element prefixes but not the declaration "xmlns:soap12=",
    // which has no colon after the prefix; the chained second replace handles that.
    e.replace(QStringLiteral("soap12:"), QStringLiteral("soap:"))
        .replace(QStringLiteral("xmlns:soap12"), QStringLiteral("xmlns:soap"));
    return e;
}

// A transport trusting the test CA, with the company's certificate.
void configure(TkvoCorvix& corvix, const QString& pfx = testpki::files().companyPfx)
{
    // The password applies to this PFX; callers may pass another PFX from the same test files,
    // which shares the password.
    corvix.HttpSettings().SetCertificatePath(pfx);
    corvix.HttpSettings().SetCertificatePassword(testpki::files().password);
    // Without this bundle the test server's certificate is not trusted; later tests clear or swap
    // it to provoke exactly that failure.
    corvix.HttpSettings().SetCaBundle(testpki::files().caCertPem);
    // In milliseconds, as the timeout test's "300 ms" message shows.
    corvix.HttpSettings().SetTimeout(10000);
}

QString post(TkvoCorvix& corvix, const TaxService& service, const QString& envelope = envelope12(),
             const QString& result = QStringLiteral("nfeDistDFeInteresseResult"))
{
    // Arguments in order: URL, envelope, action, name of the result element, and that element's
    // namespace.
    return corvix.PostSOAP(service.url(kPath), envelope, kWsdlNs, result, kWsdlNs);
}

QString failure(TkvoCorvix& corvix, const TaxService& service, const QString& envelope = envelope12())
{
    // Only ECorvixException is caught; any other exception propagates and fails the test.
    try {
        (void)post(corvix, service, envelope);
    } catch (const ECorvixException& e) {
        return e.message();
    }
    // A sentinel string, so a contains() or startsWith() check on the message fails visibly when
    // nothing was raised.
    return QStringLiteral("<no exception>");
}

// Whether the call fails, and fails as a service that could not be reached.
bool transportFailure(const std::function<void()>& call)
{
    try {
        // Any std::exception is handed to isTransportFailure; a call that returns normally counts
        // as no transport failure.
        call();
    } catch (const std::exception& e) {
        return corvix::isTransportFailure(e);
    }
    return false;
}

} // namespace

TEST(Transport, Soap12And11AnswersUnwrapWithTheClientCertificatePresented)
{
    TaxService service;
    TkvoCorvix corvix;
    // The legacy PFX is used here; the first request must still present the company's common name.
    configure(corvix, testpki::files().companyLegacyPfx);

    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    // Both posts share one answer slot per path, so each setAnswer replaces the previous answer
    // before the matching post.
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));
    service.setAnswer(kPath, Answer::soap11(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    EXPECT_EQ(post(corvix, service, envelope11()), QString::fromUtf8(kDocument));

    // The list accumulates across the whole test: two entries here, four after the later posts.
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[0].path, kPath);
    EXPECT_EQ(requests[0].clientCommonName, testpki::files().companyCommonName);
    // Only HTTP/1.1 is offered in the handshake's protocol list.
    EXPECT_EQ(requests[0].offeredProtocols.join(u','), QStringLiteral("http/1.1")); // no HTTP/2 offered
    EXPECT_EQ(requests[0].body, envelope12().toUtf8());
    // SOAP 1.2 carries the action inside the Content-Type parameter and sends no SOAPAction
    // header; SOAP 1.1, checked next, uses text/xml and a quoted SOAPAction header.
    EXPECT_EQ(requests[0].header(QStringLiteral("Content-Type")),
              QStringLiteral("application/soap+xml; charset=utf-8; action=\"") + kWsdlNs + u'"');
    EXPECT_EQ(requests[0].header(QStringLiteral("SOAPAction")), QString());
    EXPECT_EQ(requests[1].header(QStringLiteral("Content-Type")), QStringLiteral("text/xml; charset=utf-8"));
    EXPECT_EQ(requests[1].header(QStringLiteral("SOAPAction")), u'"' + kWsdlNs + u'"');
    EXPECT_EQ(requests[1].clientCommonName, testpki::files().companyCommonName);

    // The configured content type is the one a SOAP 1.1 post carries; SOAP 1.2 keeps its own with the action.
    corvix.HttpSettings().SetContentTypeUTF8(QStringLiteral("text/xml; charset=\"utf-8\""));
    // The SOAP 1.1 answer set earlier is still in place, so this post needs no new setAnswer.
    EXPECT_EQ(post(corvix, service, envelope11()), QString::fromUtf8(kDocument));
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));
    const auto later = service.requests();
    // The two new requests are indexes 2 and 3, after the first two.
    ASSERT_EQ(later.size(), 4);
    EXPECT_EQ(later[2].header(QStringLiteral("Content-Type")), QStringLiteral("text/xml; charset=\"utf-8\""));
    EXPECT_EQ(later[3].header(QStringLiteral("Content-Type")),
              QStringLiteral("application/soap+xml; charset=utf-8; action=\"") + kWsdlNs + u'"');
}

TEST(Transport, ResultKeepsTheNamespacesItUses)
{
    TaxService service;
    TkvoCorvix corvix;
    configure(corvix);
    // The prefix of the document is declared on the envelope, far above the result element.
    Answer answer = Answer::soap12({});
    answer.body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"><soap:Body><r:nfeDistDFeInteresseResponse xmlns:r=\"" +
        kWsdlNs.toUtf8() +
        "\"><r:nfeDistDFeInteresseResult><nfe:retDistDFeInt versao=\"1.01\"><nfe:cStat>138</nfe:cStat>"
        "</nfe:retDistDFeInt></r:nfeDistDFeInteresseResult></r:nfeDistDFeInteresseResponse></soap:Body></"
        "soap:Envelope>";
    service.setAnswer(kPath, answer);
    const QString result = post(corvix, service);
    // The nfe prefix, declared only on the envelope, must be re-declared on the extracted root.
    // The r: wrapper namespace, which the result does not use, does not appear.
    EXPECT_EQ(result,
              QStringLiteral("<nfe:retDistDFeInt xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                             "<nfe:cStat>138</nfe:cStat></nfe:retDistDFeInt>"));

    // A result that holds the document as escaped text gives that text.
    QByteArray escaped = kDocument;
    // '&' is escaped first; otherwise the '&' of each "&lt;" and "&gt;" would be escaped again
    // into "&amp;lt;".
    escaped.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    service.setAnswer(kPath, Answer::soap12(escaped, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));

    // The real 50-document answer unwraps to its retDistDFeInt, which still validates against the official schema.
    answer.body = testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml")));
    service.setAnswer(kPath, answer);
    const QString real = post(corvix, service);
    // Only the start is checked; the first 100 characters are printed if it fails.
    EXPECT_TRUE(real.startsWith(QStringLiteral("<retDistDFeInt"))) << real.left(100).toStdString();
    corvix::TkvoGovUtils utils;
    const QStringList errors = utils.ValidateSchemaErrors(
        real, testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/retDistDFeInt_v1.01.xsd")));
    // Every schema error is joined into the failure message.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // The real event service answers in an element the caller does not name: the whole answer comes back.
    const QByteArray eventAnswer = testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml")));
    answer.body = eventAnswer;
    service.setAnswer(kPath, answer);
    // The answer bytes come back unchanged, compared byte for byte after UTF-8 decoding.
    EXPECT_EQ(post(corvix, service, envelope12(), QStringLiteral("nfeRecepcaoEventoResult")),
              QString::fromUtf8(eventAnswer));
}

TEST(Transport, ServerCertificateIsVerifiedUnlessTheConfigurationSaysOtherwise)
{
    TaxService service;
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));

    TkvoCorvix corvix;
    configure(corvix);
    // With no bundle the test CA is not trusted. The expression calls failure twice only to print
    // the message on failure.
    corvix.HttpSettings().SetCaBundle(QString());
    EXPECT_TRUE(failure(corvix, service).contains(QStringLiteral("não é confiável")))
        << failure(corvix, service).toStdString();
    corvix.HttpSettings().SetCaBundle(testpki::files().otherCaCertPem);
    EXPECT_TRUE(failure(corvix, service).contains(QStringLiteral("não é confiável")));
    // Neither untrusted attempt reached the request stage, so the server recorded nothing.
    EXPECT_TRUE(service.requests().isEmpty());

    corvix.HttpSettings().SetCaBundle(testpki::files().caCertPem);
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));
    // The server certificate names 127.0.0.1 and localhost; both pass host verification.
    EXPECT_EQ(corvix.PostSOAP(QStringLiteral("https://localhost:%1%2").arg(service.port()).arg(kPath), envelope12(),
                              kWsdlNs, QStringLiteral("nfeDistDFeInteresseResult"), kWsdlNs),
              QString::fromUtf8(kDocument));

    corvix.HttpSettings().SetCaBundle(QString());
    corvix.HttpSettings().SetIgnoreInvalidCertificates(true);
    // With the bundle cleared, only the ignore flag lets this post through.
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));

    // The flag is reset first so the bad bundle path is actually used; the message names the
    // unreadable file.
    corvix.HttpSettings().SetIgnoreInvalidCertificates(false);
    corvix.HttpSettings().SetCaBundle(testpki::files().folder + QStringLiteral("missing.pem"));
    EXPECT_TRUE(failure(corvix, service).contains(QStringLiteral("missing.pem")));
}

TEST(Transport, AServerCertificateForAnotherHostIsRefused)
{
    TaxService::Options options;
    // The server presents a certificate for another host while reusing the normal server key.
    options.certificatePem = testpki::files().otherHostCertPem;
    options.keyPem = testpki::files().serverKeyPem;
    TaxService service(options);
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    TkvoCorvix corvix;
    configure(corvix);
    EXPECT_TRUE(failure(corvix, service).contains(QStringLiteral("não é confiável")))
        << failure(corvix, service).toStdString();
    // The ignore flag also bypasses the host-name check.
    corvix.HttpSettings().SetIgnoreInvalidCertificates(true);
    EXPECT_EQ(post(corvix, service), QString::fromUtf8(kDocument));
}

TEST(Transport, TheServerRefusesAnUnknownClientCertificate)
{
    TaxService service;
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    TkvoCorvix corvix;
    // The server rejects the stranger's client certificate during the handshake, so no request is
    // ever recorded.
    configure(corvix, testpki::files().strangerPfx);
    EXPECT_TRUE(failure(corvix, service).startsWith(QStringLiteral("Falha na comunicação com o serviço")));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST(Transport, FailuresOfTheServiceRaiseTheirMessages)
{
    TaxService service;
    TkvoCorvix corvix;
    configure(corvix);
    // An HTTP error without a fault means the service was not reached; a fault or a page did come from the other end.
    struct Case {
        Answer answer;
        QString expected;
        bool transport;
    };
    // HTTP statuses without a SOAP body are transport failures. SOAP faults, unparsable bodies and
    // non-SOAP 200 pages come from the other end, so they are not.
    const Case cases[] = {
        {Answer::http(404, "<html>nothing</html>"), QStringLiteral("Not Found (404)"), true},
        {Answer::fault12("Server was unable to process request. ---> Rejeicao: Certificado Transmissor invalido"),
         QStringLiteral("Rejeicao: Certificado Transmissor invalido"), false},
        {Answer::fault11("Formato da mensagem invalido"), QStringLiteral("Formato da mensagem invalido"), false},
        {Answer::http(503, "<html>down</html>"), QStringLiteral("erro HTTP 503"), true},
        {Answer::http(500, "Internal Server Error"), QStringLiteral("erro HTTP 500"), true},
        {Answer::garbage(), QStringLiteral("não é um XML válido"), false},
        // A proxy's page and an empty body with 200 are no answers of the service either.
        {Answer::http(200, "<html><body><h1>Acesso bloqueado</h1></body></html>"),
         QStringLiteral("não é um envelope SOAP (HTTP 200)"), false},
        {Answer::http(200, "<html><body>Erro<br></body></html>"), QStringLiteral("não é um XML válido"), false},
        {Answer::http(200, {}), QStringLiteral("não é um XML válido"), false},
    };
    // Each case posts twice, once for the message and once for the classification, against the
    // same answer.
    for (const Case& c : cases) {
        service.setAnswer(kPath, c.answer);
        const QString message = failure(corvix, service);
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        EXPECT_EQ(transportFailure([&] { (void)post(corvix, service); }), c.transport) << message.toStdString();
    }
    // A path nobody answers is a 404 as well.
    EXPECT_THROW(
        (void)corvix.PostSOAP(service.url(QStringLiteral("/outro")), envelope12(), {}, QStringLiteral("x"), {}),
        ECorvixException);

    // The answer is delayed 5000 ms while the timeout is 300 ms, so the client gives up first and
    // the message names the configured timeout.
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()).delayed(5000));
    corvix.HttpSettings().SetTimeout(300);
    EXPECT_TRUE(failure(corvix, service).startsWith(QStringLiteral("Tempo limite de 300 ms esgotado")));
    EXPECT_TRUE(transportFailure([&] { (void)post(corvix, service); }));

    // Nobody listens: refused.
    const taxservice::ClosedPort closed;
    // A connection refused on a port with no listener is also a transport failure.
    EXPECT_TRUE(transportFailure(
        [&] { (void)corvix.PostSOAP(closed.url(kPath), envelope12(), kWsdlNs, QStringLiteral("x"), kWsdlNs); }));

    // A non-HTTP scheme is rejected with an ECorvixException.
    EXPECT_THROW((void)corvix.PostSOAP(QStringLiteral("ftp://127.0.0.1/"), envelope12(), {}, {}, {}), ECorvixException);
    // A request that cannot be built never left: no transport failure.
    EXPECT_FALSE(
        transportFailure([&] { (void)corvix.PostSOAP(service.url(kPath), QStringLiteral("not xml"), {}, {}, {}); }));
}

TEST(Transport, AnUntrustedServerIsATransportFailureAndStaysOneWhenWrapped)
{
    TaxService service;
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    TkvoCorvix corvix;
    configure(corvix);
    corvix.HttpSettings().SetCaBundle(testpki::files().otherCaCertPem);
    // An untrusted server certificate is classified as a transport failure, not as a service
    // error.
    EXPECT_TRUE(transportFailure([&] { (void)post(corvix, service); }));

    // A caller that wraps the failure keeps it as its nested cause, at any depth.
    const auto wrapped = [&] {
        try {
            try {
                (void)post(corvix, service);
            } catch (const std::exception&) {
                // Each level rethrows its own exception with the caught one nested inside;
                // isTransportFailure finds the cause two levels down.
                std::throw_with_nested(platform::Exception(QStringLiteral("envio")));
            }
        } catch (const std::exception&) {
            std::throw_with_nested(platform::Exception(QStringLiteral("manifestação")));
        }
    };
    EXPECT_TRUE(transportFailure(wrapped));
    // Wrapped without its cause, it is no longer recognisable.
    EXPECT_FALSE(transportFailure([&] {
        try {
            (void)post(corvix, service);
        } catch (const std::exception& e) {
            // Only the message text is carried over, so the original exception type is lost and
            // classification fails.
            throw platform::Exception(platform::messageOf(e));
        }
    }));
}

TEST(Transport, WorkersPostInParallelEachWithItsOwnObject)
{
    TaxService service;
    service.setAnswer(kPath, Answer::soap12(kDocument, "nfeDistDFeInteresseResult", kWsdlNs.toUtf8()));
    // 4 workers × 5 posts gives 20 expected successes and 20 recorded requests.
    constexpr int kWorkers = 4;
    constexpr int kPosts = 5;
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    // Each object is made here and used on its worker thread, as the application does.
    std::vector<std::unique_ptr<TkvoCorvix>> objects;
    for (int i = 0; i < kWorkers; ++i) {
        // Objects are created and configured on the main thread before any worker starts; each
        // worker then touches only its own object.
        objects.push_back(std::make_unique<TkvoCorvix>());
        // Odd-numbered objects use the legacy PFX and even-numbered ones the current PFX, so both
        // certificate kinds are used concurrently.
        configure(*objects.back(), i % 2 ? testpki::files().companyLegacyPfx : testpki::files().companyPfx);
    }
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            for (int n = 0; n < kPosts; ++n) {
                try {
                    // A failed post is swallowed rather than left to escape the thread, where it
                    // would terminate the process; the count at the end shows any shortfall
                    // instead.
                    if (post(*objects[i], service) == QString::fromUtf8(kDocument))
                        ++good;
                } catch (const ECorvixException&) {
                }
            }
        });
    }
    // Joining every worker before reading the counter makes the final load see all increments.
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(good.load(), kWorkers * kPosts);
    EXPECT_EQ(service.requests().size(), kWorkers * kPosts);
}
