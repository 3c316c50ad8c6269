#include "support/taxservice.h"

#include "support/testpki.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace taxservice {

namespace {

const QByteArray kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const QByteArray kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// With resultElement "R" and serviceNamespace "urn:x", the body becomes <R
// xmlns="urn:x">document</R>; with an empty resultElement the document goes into soap:Body as it
// is. Nothing is escaped, so the document must already be well-formed XML.
QByteArray envelope(const QByteArray& soapNs, const QByteArray& document, const QByteArray& resultElement,
                    const QByteArray& serviceNamespace)
{
    QByteArray body = document;
    if (!resultElement.isEmpty()) {
        const QByteArray ns = serviceNamespace.isEmpty() ? QByteArray() : " xmlns=\"" + serviceNamespace + '"';
        body = '<' + resultElement + ns + '>' + document + "</" + resultElement + '>';
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + soapNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

// Empty when there is no TLS session or the client presented no certificate.
QString commonNameOf(const SSL* ssl)
{
    if (!ssl)
        return {};
    // SSL_get1_peer_certificate takes a reference, which is why X509_free follows once the name
    // has been read.
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer)
        return {};
    // The zeroed buffer gives an empty string when the subject has no CN; a longer CN is cut to
    // fit the 512 bytes.
    char buffer[512] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, buffer, sizeof buffer);
    X509_free(peer);
    return QString::fromUtf8(buffer);
}

// Free callback of the ex-data index: OpenSSL calls it when a connection's SSL object is freed,
// deleting the list that recordOfferedProtocols attached.
void freeOfferedProtocols(void* /*parent*/, void* list, CRYPTO_EX_DATA* /*data*/, int /*index*/, long /*argl*/,
                          void* /*argp*/)
{
    delete static_cast<QStringList*>(list);
}

// Where a connection keeps the protocols its client offered by ALPN.
int offeredProtocolsIndex()
{
    // A static local, so the index is allocated once per process and its initialisation is
    // thread-safe.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeOfferedProtocols);
    return index;
}

// Records the client's ALPN list and selects none of it: the stand-in speaks HTTP/1.1 only.
int recordOfferedProtocols(SSL* ssl, const unsigned char** /*out*/, unsigned char* /*outlen*/, const unsigned char* in,
                           unsigned int inlen, void* /*arg*/)
{
    // The ALPN list is a run of entries, each a length byte followed by that many bytes:
    // "\x02h2\x08http/1.1" yields ["h2", "http/1.1"]. qMin clamps a truncated last entry to the
    // bytes that remain, so nothing past inlen is read.
    auto* offered = new QStringList;
    for (unsigned int at = 0; at < inlen; at += 1 + in[at])
        offered->append(
            QString::fromLatin1(reinterpret_cast<const char*>(in + at + 1), qMin<qsizetype>(in[at], inlen - at - 1)));
    // A list already attached is deleted before the new one replaces it, so a connection owns at
    // most one list.
    delete static_cast<QStringList*>(SSL_get_ex_data(ssl, offeredProtocolsIndex()));
    SSL_set_ex_data(ssl, offeredProtocolsIndex(), offered);
    // NOACK selects no protocol and lets the handshake continue without ALPN.
    return SSL_TLSEXT_ERR_NOACK;
}

QStringList offeredProtocolsOf(const SSL* ssl)
{
    // No session, or no list attached, yields an empty list.
    const auto* offered =
        ssl ? static_cast<const QStringList*>(SSL_get_ex_data(ssl, offeredProtocolsIndex())) : nullptr;
    return offered ? *offered : QStringList();
}

// The distribution query's CNPJ (or CPF) and the ultNSU of its distNSU; none for other requests.
std::optional<std::pair<QString, qint64>> distributionQuery(const QByteArray& body)
{
    // The back-reference makes the closing tag match the opening one, as in <CNPJ>123</CNPJ>. The
    // first match in the body is used. Both patterns must match, so requests without a distNSU
    // block give nullopt and are left alone by the sequence rule.
    static const QRegularExpression party(QStringLiteral("<(CNPJ|CPF)>(\\d+)</\\1>"));
    static const QRegularExpression distNsu(QStringLiteral("<distNSU>\\s*<ultNSU>(\\d+)</ultNSU>"));
    const QString text = QString::fromUtf8(body);
    const QRegularExpressionMatch who = party.match(text);
    const QRegularExpressionMatch asked = distNsu.match(text);
    if (!who.hasMatch() || !asked.hasMatch())
        return std::nullopt;
    // toLongLong gives 0 when the digits overflow a qint64.
    return std::pair{who.captured(2), asked.captured(1).toLongLong()};
}

// The answer's ultNSU as text; empty when it has none.
QString ultNsuOf(const QByteArray& body)
{
    // Only the first ultNSU in the body is taken.
    static const QRegularExpression ultNsu(QStringLiteral("<ultNSU>(\\d+)</ultNSU>"));
    return ultNsu.match(QString::fromUtf8(body)).captured(1);
}

// The service's refusal of a query that does not follow on from the last ultNSU it returned, built from the answer
// the path gives so envelope and namespaces stay those of the service.
QByteArray misuseAnswer(const QByteArray& body, const QString& lastUltNsu)
{
    // Every cStat, xMotivo and ultNSU in the answer is replaced, not just the first. The greedy
    // dot-all pattern removes everything from the first <loteDistDFeInt> to the last
    // </loteDistDFeInt>, which drops every document the answer carried.
    QString text = QString::fromUtf8(body);
    text.replace(QRegularExpression(QStringLiteral("<cStat>\\d*</cStat>")), QStringLiteral("<cStat>656</cStat>"));
    text.replace(QRegularExpression(QStringLiteral("<xMotivo>[^<]*</xMotivo>")),
                 QStringLiteral("<xMotivo>Rejeicao: Consumo Indevido (Deve ser utilizado o ultNSU nas solicitacoes "
                                "subsequentes. Tente apos 1 hora)</xMotivo>"));
    text.replace(QRegularExpression(QStringLiteral("<ultNSU>\\d*</ultNSU>")),
                 QStringLiteral("<ultNSU>%1</ultNSU>").arg(lastUltNsu));
    text.replace(QRegularExpression(QStringLiteral("<loteDistDFeInt>.*</loteDistDFeInt>"),
                                    QRegularExpression::DotMatchesEverythingOption),
                 QString());
    return text.toUtf8();
}

// The text of the first element with that local name, or empty.
QString firstElementText(const QByteArray& xml, QStringView localName)
{
    // Names are compared without their prefix, so <ns:chNFe> also matches "chNFe". Malformed XML
    // makes atEnd() true, which ends the loop with an empty result.
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == localName)
            return reader.readElementText(QXmlStreamReader::SkipChildElements);
    }
    return {};
}

} // namespace

bool answerFromFile(const QString& file, const RecordedRequest& request, Answer& answer)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QString body = QString::fromUtf8(source.readAll());
    // A placeholder is {{identifier}}. The loop copies the text between matches and substitutes
    // each one: a file containing <chNFe>{{chNFe}}</chNFe>, answering a request whose first chNFe
    // holds K, yields <chNFe>K</chNFe>.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Za-z_][A-Za-z0-9_]*)\\}\\}"));
    QString filled;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(body)) {
        filled += QStringView(body).mid(copied, match.capturedStart() - copied);
        // toHtmlEscaped escapes &, <, > and " so a request value cannot break the markup of the
        // answer.
        filled += firstElementText(request.body, match.capturedView(1)).toHtmlEscaped();
        copied = match.capturedEnd();
    }
    filled += QStringView(body).mid(copied);
    // soap12({}) supplies status 200 and the SOAP 1.2 content type before the body is replaced;
    // the SOAP 1.1 namespace anywhere in the file switches the content type.
    answer = Answer::soap12({});
    answer.body = filled.toUtf8();
    if (answer.body.contains(kSoap11))
        answer.contentType = "text/xml; charset=utf-8";
    return true;
}

bool answerFromFolder(const QString& folder, const RecordedRequest& request, Answer& answer)
{
    // "/ws/NFeDistribuicaoDFe.asmx" looks up NFeDistribuicaoDFe.asmx.xml. A trailing slash gives
    // an empty name; rejecting a leading dot keeps "." and ".." from being used as names.
    const QString name = request.path.section(u'/', -1);
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    return answerFromFile(QDir(folder).filePath(name + QStringLiteral(".xml")), request, answer);
}

ClosedPort::ClosedPort()
    : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
{
    // sin_port stays 0, so bind picks a free port and getsockname reads back which one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound but never listening: the system refuses every connection to the port.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A throwing constructor does not run the destructor, so the socket is closed here.
        if (m_socket >= 0)
            ::close(m_socket);
        throw std::runtime_error("closed port: cannot bind 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort()
{
    ::close(m_socket);
}

QString ClosedPort::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

Answer Answer::soap12(const QByteArray& document, const QByteArray& resultElement, const QByteArray& serviceNamespace)
{
    Answer a;
    a.body = envelope(kSoap12, document, resultElement, serviceNamespace);
    return a;
}

Answer Answer::soap11(const QByteArray& document, const QByteArray& resultElement, const QByteArray& serviceNamespace)
{
    Answer a;
    a.contentType = "text/xml; charset=utf-8";
    a.body = envelope(kSoap11, document, resultElement, serviceNamespace);
    return a;
}

// The reason is inserted without escaping, so it must not contain markup characters that break the
// envelope.
Answer Answer::fault12(const QByteArray& reason)
{
    Answer a;
    a.status = 500;
    a.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap12 +
             "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
             "<soap:Reason><soap:Text xml:lang=\"en\">" +
             reason + "</soap:Text></soap:Reason><soap:Detail/></soap:Fault></soap:Body></soap:Envelope>";
    return a;
}

Answer Answer::fault11(const QByteArray& reason)
{
    Answer a;
    a.status = 500;
    a.contentType = "text/xml; charset=utf-8";
    a.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap11 +
             "\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + reason +
             "</faultstring><detail/></soap:Fault></soap:Body></soap:Envelope>";
    return a;
}

Answer Answer::http(int httpStatus, const QByteArray& body)
{
    Answer a;
    a.status = httpStatus;
    a.contentType = "text/html; charset=utf-8";
    a.body = body;
    return a;
}

Answer Answer::garbage()
{
    Answer a;
    a.contentType = "application/octet-stream";
    // The explicit length takes exactly those bytes of the literal.
    a.body = QByteArray("\x1f\x8b<<<not xml at all & \xff\xfe", 24);
    return a;
}

// Returns a copy with the delay set; the original answer keeps its own delay.
Answer Answer::delayed(int milliseconds) const
{
    Answer a = *this;
    a.delayMs = milliseconds;
    return a;
}

QString RecordedRequest::header(const QString& name) const
{
    // A linear scan, so when a header appears more than once, the first occurrence wins.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

struct TaxService::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    // Guards answers, fallback, requests, lastUltNsu and stopping. loopEnded is atomic instead,
    // because the server thread sets it and the constructor polls it without the lock.
    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::atomic<bool> loopEnded{false};
    std::map<QString, Answer> answers;
    std::function<bool(const RecordedRequest&, Answer&)> fallback;
    QList<RecordedRequest> requests;
    // Paths that follow the distribution sequence rule, each with the last ultNSU answered per CNPJ.
    std::map<QString, std::map<QString, QString>> lastUltNsu;

    // The answer a path following the sequence rule gives instead, and what it remembers of it.
    void applySequenceRule(const RecordedRequest& record, Answer& answer)
    {
        // The regex work is done before the lock is taken. The rule applies only to a registered
        // path, a distNSU query and an HTTP 200 answer. If the last remembered ultNSU is "50",
        // asking 40 is refused with ultNSU 50, while asking 50 or 60 passes and stores the ultNSU
        // the answer returns. A refusal stores nothing, and CNPJ and CPF values share one map per
        // path.
        const auto query = distributionQuery(record.body);
        const std::lock_guard lock(mutex);
        const auto path = lastUltNsu.find(record.path);
        if (path == lastUltNsu.end() || !query || answer.status != 200)
            return;
        const auto& [party, asked] = *query;
        const auto last = path->second.find(party);
        if (last != path->second.end() && asked < last->second.toLongLong()) {
            answer.body = misuseAnswer(answer.body, last->second);
            return;
        }
        const QString returned = ultNsuOf(answer.body);
        if (!returned.isEmpty())
            path->second[party] = returned;
    }

    // Runs on the server's request threads, concurrently with the test thread.
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest record;
        record.method = QString::fromStdString(req.method);
        record.path = QString::fromStdString(req.path);
        for (const auto& [key, value] : req.headers)
            record.headers.append({QString::fromStdString(key), QString::fromStdString(value)});
        record.body = QByteArray::fromStdString(req.body);
        record.clientCommonName = commonNameOf(req.ssl);
        record.offeredProtocols = offeredProtocolsOf(req.ssl);

        Answer answer;
        bool found = false;
        // The fallback is copied under the lock and called outside it, so it can call TaxService
        // members that take the mutex without deadlocking, and slow file reads do not block other
        // requests.
        std::function<bool(const RecordedRequest&, Answer&)> fallbackCopy;
        {
            const std::lock_guard lock(mutex);
            // The request is recorded before it is answered, so 404s and delayed answers also
            // appear in requests().
            requests.append(record);
            const auto it = answers.find(record.path);
            if (it != answers.end()) {
                answer = it->second;
                found = true;
            }
            fallbackCopy = fallback;
        }
        if (!found && fallbackCopy)
            found = fallbackCopy(record, answer);
        // A missing answer skips the sequence rule.
        if (!found)
            answer = Answer::http(404, "<html><body>404 - Not Found</body></html>");
        else
            applySequenceRule(record, answer);
        if (answer.delayMs > 0) {
            std::unique_lock lock(mutex);
            // The predicate ends the wait early once stopping is set, and since stopping is never
            // reset, delays after stop() are skipped.
            released.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [this] { return stopping; });
        }
        res.status = answer.status;
        res.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    }
};

TaxService::TaxService()
    : TaxService(Options{})
{
}

TaxService::TaxService(const Options& options)
    : d(std::make_unique<Impl>())
{
    // The test PKI is looked up only when a certificate or client CA default is needed.
    const testpki::Files* pki = nullptr;
    if (options.certificatePem.isEmpty() || options.clientCaPem.isEmpty())
        pki = &testpki::files();
    // Names are converted with encodeName so the C calls get local 8-bit file names; the lambda
    // captures them by value.
    const QByteArray cert =
        QFile::encodeName(options.certificatePem.isEmpty() ? pki->serverCertPem : options.certificatePem);
    const QByteArray key = QFile::encodeName(options.keyPem.isEmpty() ? pki->serverKeyPem : options.keyPem);
    const QByteArray clientCa = QFile::encodeName(options.clientCaPem.isEmpty() ? pki->caCertPem : options.clientCaPem);
    const bool require = options.requireClientCertificate;

    d->server = std::make_unique<httplib::SSLServer>([=](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, cert.constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(&ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_locations(&ctx, clientCa.constData(), nullptr) != 1)
            return false;
        SSL_CTX_set_alpn_select_cb(&ctx, recordOfferedProtocols, nullptr);
        // The CA list is advertised in the certificate request, so the client offers a certificate
        // issued by that CA.
        SSL_CTX_set_client_CA_list(&ctx, SSL_load_client_CA_file(clientCa.constData()));
        // Without require, a presented certificate is still verified against the CA, but a client
        // presenting none is accepted.
        SSL_CTX_set_verify(&ctx, require ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT : SSL_VERIFY_PEER,
                           nullptr);
        return true;
    });
    if (!d->server->is_valid())
        throw std::runtime_error("tax service stand-in: TLS set-up failed");
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); };
    // Every POST and GET path reaches handle; the answer map and fallback decide what it returns.
    d->server->Post(".*", handler);
    d->server->Get(".*", handler);
    // A failed bind to a fixed port becomes -1, so the check below throws in both branches.
    if (options.port > 0)
        d->port = d->server->bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    else
        d->port = d->server->bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("tax service stand-in: cannot listen on 127.0.0.1");
    // The socket already listens, so connections made before the loop starts wait in its queue.
    d->thread = std::thread([this] {
        // listen_after_bind blocks until stop(). loopEnded is also set when it returns at once, so
        // the wait loop below cannot spin forever.
        d->server->listen_after_bind();
        d->loopEnded = true;
    });
    // stop() is a no-op until the loop has started; waiting here means a quick start/stop cannot leave the loop
    // running forever.
    while (!d->server->is_running() && !d->loopEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TaxService::~TaxService()
{
    // stop() ends the loop, which lets the join return.
    stop();
    if (d->thread.joinable())
        d->thread.join();
}

int TaxService::port() const
{
    return d->port;
}

QString TaxService::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(d->port).arg(path);
}

void TaxService::setAnswer(const QString& path, const Answer& answer)
{
    const std::lock_guard lock(d->mutex);
    // Replaces any earlier answer for the same path; the lookup in handle matches paths exactly.
    d->answers[path] = answer;
}

void TaxService::setFallback(std::function<bool(const RecordedRequest&, Answer&)> fallback)
{
    const std::lock_guard lock(d->mutex);
    d->fallback = std::move(fallback);
}

void TaxService::followDistributionSequence(const QString& path)
{
    const std::lock_guard lock(d->mutex);
    // Creates the path's entry or forgets what it remembered, so calling it again restarts the
    // rule for that path.
    d->lastUltNsu[path].clear();
}

QList<RecordedRequest> TaxService::requests() const
{
    const std::lock_guard lock(d->mutex);
    // Returns a copy taken under the lock.
    return d->requests;
}

void TaxService::clearRequests()
{
    const std::lock_guard lock(d->mutex);
    d->requests.clear();
}

void TaxService::wait()
{
    // After wait() has joined, the thread is no longer joinable, so the destructor skips its join.
    if (d->thread.joinable())
        d->thread.join();
}

void TaxService::stop()
{
    {
        const std::lock_guard lock(d->mutex);
        // Setting stopping under the lock before notifying ensures a handler about to wait sees
        // the flag instead of missing the wake-up.
        d->stopping = true;
    }
    d->released.notify_all();
    d->server->stop();
}

} // namespace taxservice
