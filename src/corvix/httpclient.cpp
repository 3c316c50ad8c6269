/*
 * Performs one HTTPS POST with libcurl and returns the status and body. postHttps sets up a curl
 * handle, a header list and a TlsSetup on its own stack and points curl at them. curl then calls
 * collectBody for each chunk of the body and setUpTls when it builds the TLS context. setUpTls
 * stores its reason in TlsSetup, so after curl_easy_perform that reason can be raised instead of
 * curl's generic code. All state lives for the one call.
 */
#include "corvix/httpclient.h"

#include "corvix/corvixerror.h"

#include <openssl/ssl.h>

namespace corvix {

namespace {

// Curl's write callback into answer.body; returning fewer bytes than it received would make curl
// abort the transfer, so it returns all size*count.
size_t collectBody(char* data, size_t size, size_t count, void* target)
{
    const size_t bytes = size * count;
    static_cast<QByteArray*>(target)->append(data, qsizetype(bytes));
    return bytes;
}

// Runs while curl sets up the TLS context: hands it the client certificate and key held in memory (the key never
// passes through a file or a PEM text) and adds the configured extra authorities to the trusted ones.
struct TlsSetup {
    // Not owned: the caller's LoadedCertificate must outlive the call. An empty failure means the
    // callback succeeded.
    const LoadedCertificate* certificate = nullptr;
    QByteArray caBundle;
    QString failure;
};

CURLcode setUpTls(CURL* /*curl*/, void* sslContext, void* user)
{
    auto* setup = static_cast<TlsSetup*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (setup->certificate) {
        const LoadedCertificate& c = *setup->certificate;
        // Both calls take their own reference, so the key and certificate stay owned by
        // LoadedCertificate.
        if (SSL_CTX_use_certificate(context, c.certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context, c.key.get()) != 1) {
            setup->failure =
                QStringLiteral("o certificado do cliente não pôde ser usado (%1)").arg(errors::takeOpenSslErrors());
            return CURLE_SSL_CERTPROBLEM;
        }
        // The chain pointer is checked on each pass, so a certificate without a chain adds
        // nothing; add1 takes a reference to each certificate.
        for (int i = 0; c.chain && i < sk_X509_num(c.chain.get()); ++i)
            SSL_CTX_add1_chain_cert(context, sk_X509_value(c.chain.get(), i));
    }
    if (!setup->caBundle.isEmpty()) {
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        // Loads into the store curl already set up, adding authorities rather than replacing them.
        if (!store || X509_STORE_load_file(store, setup->caBundle.constData()) != 1) {
            setup->failure = QStringLiteral("não foi possível ler as autoridades certificadoras de %1 (%2)")
                                 .arg(QString::fromUtf8(setup->caBundle), errors::takeOpenSslErrors());
            // A non-OK return makes curl abort the transfer with this code; the text in failure is
            // what postHttps raises.
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    return CURLE_OK;
}

} // namespace

HttpAnswer postHttps(const HttpPost& request)
{
    handles::Curl curl(curl_easy_init());
    if (!curl)
        errors::raise(QStringLiteral("Não foi possível iniciar a comunicação HTTP."));
    CURL* h = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpAnswer answer;
    TlsSetup tls;
    tls.certificate = request.clientCertificate;
    tls.caBundle = request.caBundle.toUtf8();

    handles::CurlHeaders headers;
    // curl_slist_append returns the list head, the same pointer once a list exists, so releasing
    // first stops reset from freeing the list it is handed back. On null the old list stays owned
    // and is freed when the raise unwinds.
    for (const QByteArray& header : request.headers) {
        curl_slist* next = curl_slist_append(headers.get(), header.constData());
        if (!next)
            errors::raise(QStringLiteral("Não foi possível montar os cabeçalhos HTTP."));
        (void)headers.release();
        headers.reset(next);
    }
    const QByteArray url = request.url.toUtf8();
    const QByteArray proxy = request.proxy.toUtf8();
    const QByteArray proxyUser = request.proxyUser.toUtf8();
    QByteArray proxyPassword = request.proxyPassword.toUtf8();
    // A timeout of 0 or less becomes kDefaultTimeoutMs; e.g. 0 gives 120000 ms for both the
    // connection and the whole transfer.
    const long timeout = request.timeoutMs > 0 ? request.timeoutMs : kDefaultTimeoutMs;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    // Keeps curl from using signals for its timeouts, which a program with several threads needs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The services speak SOAP over HTTP/1.1; client certificates over HTTP/2 are a known source of failures.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // curl does not copy POSTFIELDS, so request.body must stay unchanged until curl_easy_perform
    // returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    // TLS 1.2 is the minimum; later versions are still negotiated.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verifyServer ? 1L : 0L);
    // 2 checks the server name against the certificate; verifyServer false turns off both the name
    // and the chain checks.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verifyServer ? 2L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, setUpTls);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &tls);
    if (!proxy.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }

    const CURLcode code = curl_easy_perform(h);
    // Wiped right after the transfer, on success and failure alike, before any raise.
    OPENSSL_cleanse(proxyPassword.data(), size_t(proxyPassword.size()));
    if (code != CURLE_OK) {
        // The callback's reason comes first because it is more specific than the code it returned
        // to curl.
        if (!tls.failure.isEmpty())
            errors::raiseTransport(QStringLiteral("Falha na comunicação com %1: %2").arg(request.url, tls.failure));
        if (code == CURLE_OPERATION_TIMEDOUT)
            errors::raiseTransport(
                QStringLiteral("Tempo limite de %1 ms esgotado na comunicação com %2").arg(timeout).arg(request.url));
        if (code == CURLE_PEER_FAILED_VERIFICATION)
            errors::raiseTransport(QStringLiteral("O certificado do servidor %1 não é confiável: %2")
                                       .arg(request.url, QString::fromUtf8(errorBuffer)));
        errors::raiseCurl(code, errorBuffer);
    }
    // Any HTTP status, 4xx and 5xx included, comes back as an answer; only a missing answer
    // raises.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

} // namespace corvix
