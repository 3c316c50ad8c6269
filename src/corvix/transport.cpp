// TkvoCorvix::PostSOAP: the envelope over HTTPS with the company's certificate.
#include "corvix/corvix_p.h"
#include "corvix/corvixerror.h"
#include "corvix/httpclient.h"
#include "corvix/soap.h"

namespace corvix {

QString TkvoCorvix::PostSOAP(const QString& url, const QString& envelope, const QString& soapAction,
                             const QString& resultElement, const QString& targetNamespace)
{
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        errors::raise(QStringLiteral("Endereço do serviço inválido: %1").arg(url));

    // The transport's certificate, or the signer's when the transport names none.
    CertificateSetting setting{m_http.CertificatePath(), m_http.CertificateName(), m_http.CertificatePassword()};
    // A path made only of white space counts as none.
    if (setting.path.trimmed().isEmpty())
        setting = configuredCertificate(m_signer, m_http);
    const LoadedCertificate& certificate = d->load(certificateFilePath(setting.path, setting.name), setting.password);

    HttpPost post;
    post.url = url;
    post.body = envelope.toUtf8();
    // The envelope's root namespace picks the SOAP version; ContentTypeUTF8 is used only for SOAP
    // 1.1.
    post.headers = soap::requestHeaders(envelope, soapAction, m_http.ContentTypeUTF8());
    post.clientCertificate = &certificate;
    // An empty setting leaves caBundle empty rather than resolving a file path.
    post.caBundle = m_http.CaBundle().isEmpty() ? QString() : certificateFilePath(m_http.CaBundle(), {});
    post.verifyServer = !m_http.IgnoreInvalidCertificates();
    post.timeoutMs = m_http.Timeout();
    post.proxy = m_http.Proxy();
    post.proxyUser = m_http.ProxyUser();
    post.proxyPassword = m_http.ProxyPassword();
    const HttpAnswer answer = postHttps(post);
    // Faults, HTTP failures and non-envelope answers raise here instead of being returned.
    return soap::unwrapAnswer(answer.status, answer.body, url, resultElement, targetNamespace);
}

} // namespace corvix
