#pragma once

#include "corvix/corvixsettings.h"
#include "platform/exception.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvix {

// Every failure of the library: the message is the library's text (never a password or PIN).
class ECorvixException : public platform::Exception {
public:
    using platform::Exception::Exception;
    [[nodiscard]] QString className() const override { return QStringLiteral("ECorvixException"); }
};

// The service could not be reached: no HTTP answer (refused connection, time-out, TLS failure) or an HTTP error
// status without a SOAP Fault. A SOAP Fault, or an answer that is not an envelope, did come from the other end and
// stays a plain ECorvixException.
class ECorvixTransportException : public ECorvixException {
public:
    using ECorvixException::ECorvixException;
    [[nodiscard]] QString className() const override { return QStringLiteral("ECorvixTransportException"); }
};

// Whether the failure, or one it was raised from (std::nested_exception, at any depth), is an
// ECorvixTransportException: callers that wrap the library's failures keep their cause nested.
[[nodiscard]] bool isTransportFailure(const std::exception& e);

// XML signer and SOAP-over-HTTPS transport with the company's certificate (a PKCS#12 file and its password).
// One object per component; used by one thread at a time, possibly a different one from the thread that made it.
class TkvoCorvix {
public:
    TkvoCorvix();
    ~TkvoCorvix();
    TkvoCorvix(const TkvoCorvix&) = delete;
    TkvoCorvix& operator=(const TkvoCorvix&) = delete;

    ISignerSettings& SignerSettings() { return m_signer; }
    IHttpSettings& HttpSettings() { return m_http; }
    IEmailSettings& EmailSettings() { return m_email; }

    // Called with the certificate's name whenever a certificate is checked.
    std::function<void(const QString& certificateName)> OnCheckCertificate;

    // Accepted for compatibility; no effect. Returns true.
    bool Configure(const QString& name, const QString& value);
    void setDiagnosticMode(bool on) { m_diagnosticMode = on; }
    [[nodiscard]] bool DiagnosticMode() const { return m_diagnosticMode; }

    // Throws ECorvixException with a clear message when the configured certificate cannot be used: no file named,
    // missing file, wrong password, no private key, expired or not yet valid. The signer's CertificatePath and
    // CertificatePassword are used, the transport's when the signer names no file; a path that does not stand on
    // its own is relative to the program folder. The opened file is reused while path, password and file are
    // unchanged.
    void CheckCertificate();
    // The subject's common name of the certificate file; empty arguments mean the configured path and password.
    [[nodiscard]] QString CertificateNameByPath(const QString& path, const QString& password);

    // The whole text with an enveloped XML Signature over the element named by SignerSettings().XmlElement() whose
    // Id attribute equals id. No line breaks anywhere in the result. When no element of that name carries an Id at
    // all there is nothing to reference and the text comes back unchanged; an Id that matches nothing throws.
    [[nodiscard]] QString SignXmlById(const QString& xml, const QString& id);

    // Posts the envelope (SOAP 1.2 or 1.1, from the envelope's namespace) and returns the content of the result
    // element, serialised with the namespace declarations it uses; the whole answer when there is no such element.
    // HTTP 404 throws with "Not Found (404)" in the message; a SOAP Fault throws with its reason; so do other HTTP
    // errors, an answer that is not XML, a time-out (IHttpSettings::Timeout, 120 s when 0) and a server certificate
    // that neither the system store nor IHttpSettings::CaBundle trusts (unless IgnoreInvalidCertificates). Failures
    // to reach the service (no HTTP answer, or an HTTP error without a SOAP Fault) are ECorvixTransportException.
    // The client certificate is the transport's CertificatePath/CertificatePassword (the signer's when empty).
    [[nodiscard]] QString PostSOAP(const QString& url, const QString& envelope, const QString& soapAction,
                                   const QString& resultElement, const QString& targetNamespace);

private:
    struct Private;
    std::unique_ptr<Private> d;
    ISignerSettings m_signer;
    IHttpSettings m_http;
    IEmailSettings m_email;
    bool m_diagnosticMode = false;
};

} // namespace corvix
