#pragma once

// A local stand-in of the tax services' SOAP endpoints: an HTTPS server on 127.0.0.1 (random port) that requires a
// client certificate issued by the test CA, answers what a test scripts for each path, and records every request.
//
//     taxservice::TaxService service;                       // test PKI server certificate, client CA = test CA
//     service.setAnswer("/ws/NFeDistribuicaoDFe.asmx", taxservice::Answer::soap12(retDistDFeIntXml));
//     corvix::TkvoCorvix corvix;
//     corvix.HttpSettings().SetCaBundle(testpki::files().caCertPem);   // trust the test CA
//     corvix.HttpSettings().SetCertificatePath(testpki::files().companyPfx);
//     corvix.HttpSettings().SetCertificatePassword(testpki::files().password);
//     QString result = corvix.PostSOAP(service.url("/ws/NFeDistribuicaoDFe.asmx"), envelope, action, "...Result", ns);
//     ASSERT_EQ(service.requests().size(), 1);
//     EXPECT_EQ(service.requests()[0].clientCommonName, testpki::files().companyCommonName);
//
// A path without a scripted answer gets HTTP 404. The server stops (and releases any slow answer at once) when the
// object is destroyed. All members may be called from any thread while requests are served.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace taxservice {

struct Answer {
    int status = 200;
    QByteArray contentType = "application/soap+xml; charset=utf-8";
    QByteArray body;
    int delayMs = 0; // the answer is held back this long (a slow service)

    // The body document wrapped in a SOAP 1.2 envelope / SOAP 1.1 envelope, inside <resultElement> (in namespace
    // `serviceNamespace` as the default namespace) when one is given, as the real services answer.
    static Answer soap12(const QByteArray& document, const QByteArray& resultElement = {},
                         const QByteArray& serviceNamespace = {});
    static Answer soap11(const QByteArray& document, const QByteArray& resultElement = {},
                         const QByteArray& serviceNamespace = {});
    // A SOAP Fault (HTTP 500) with the reason text, in the SOAP 1.2 or 1.1 form.
    static Answer fault12(const QByteArray& reason);
    static Answer fault11(const QByteArray& reason);
    static Answer http(int httpStatus, const QByteArray& body = {});
    static Answer garbage();
    // The same answer, held back.
    [[nodiscard]] Answer delayed(int milliseconds) const;
};

struct RecordedRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers; // in the order received, names as sent
    QByteArray body;
    QString clientCommonName;     // subject CN of the client certificate the connection presented
    QStringList offeredProtocols; // the protocols the client offered by ALPN, in its order
    // First value of the header (name compared without case); empty when absent.
    [[nodiscard]] QString header(const QString& name) const;
};

// Answer files, as the stand-in program serves them. The file is sent with HTTP 200 and the content type of its
// envelope's SOAP version. A placeholder {{name}} in it stands for the text of the first element of that local name
// in the request (escaped; empty when the request has none), so that one file answers every request about its own
// document: an event answer written with {{chNFe}}, {{tpEvento}} and {{nSeqEvento}} carries the key, type and
// sequence of the event it answers. False when the file cannot be read.
bool answerFromFile(const QString& file, const RecordedRequest& request, Answer& answer);
// The file folder/<last segment of the request's path>.xml; false when there is none (or the name starts with ".").
bool answerFromFolder(const QString& folder, const RecordedRequest& request, Answer& answer);

// A port of 127.0.0.1 held without listening while the object lives: every connection to it is refused, and no
// other server can take it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // "https://127.0.0.1:<port>" + path.
    [[nodiscard]] QString url(const QString& path) const;

private:
    int m_socket = -1;
    int m_port = 0;
};

class TaxService {
public:
    struct Options {
        QString certificatePem; // server certificate; empty: the test PKI's 127.0.0.1 certificate
        QString keyPem;         // its key
        QString clientCaPem;    // CA the client certificates must come from; empty: the test CA
        bool requireClientCertificate = true;
        int port = 0; // 0: a free port chosen by the system
    };

    TaxService();
    explicit TaxService(const Options& options);
    ~TaxService();
    TaxService(const TaxService&) = delete;
    TaxService& operator=(const TaxService&) = delete;

    [[nodiscard]] int port() const;
    // "https://127.0.0.1:<port>" + path.
    [[nodiscard]] QString url(const QString& path) const;

    void setAnswer(const QString& path, const Answer& answer);
    // Consulted for paths without a scripted answer; returning false gives 404. Used by the stand-in program to
    // serve answer files.
    void setFallback(std::function<bool(const RecordedRequest&, Answer&)> fallback);

    // From now on, with no earlier answer remembered, the path follows the distribution services' sequence rule: a
    // query by distNSU whose ultNSU is below the last ultNSU answered to its CNPJ (or CPF) gets status 656 (misuse)
    // carrying that last ultNSU and no documents, in the envelope of the answer the path would otherwise give.
    void followDistributionSequence(const QString& path);

    [[nodiscard]] QList<RecordedRequest> requests() const;
    void clearRequests();

    // Blocks serving until stop() is called from another thread (the stand-in program).
    void wait();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace taxservice
