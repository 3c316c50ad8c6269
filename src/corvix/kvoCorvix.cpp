// TkvoCorvix: settings, compatibility switches and the certificate checks.
#include "corvix/corvix_p.h"
#include "corvix/corvixerror.h"

#include <QFileInfo>

#include <exception>

namespace corvix {

// Private is complete only in this file's headers, so the destructor is defaulted here, where
// unique_ptr can delete it.
TkvoCorvix::TkvoCorvix()
    : d(std::make_unique<Private>())
{
}

TkvoCorvix::~TkvoCorvix() = default;

bool TkvoCorvix::Configure(const QString& /*name*/, const QString& /*value*/)
{
    // The original chose among HTTP back-ends here; there is one transport, so every choice is accepted.
    return true;
}

const LoadedCertificate& TkvoCorvix::Private::load(const QString& path, const QString& password)
{
    const QDateTime stamp = QFileInfo(path).lastModified();
    // The file is reused only when path, password and modification time all match; a missing file
    // gives an invalid time and never matches.
    if (certificate && certificateFile == path && certificatePassword == password && certificateStamp == stamp &&
        stamp.isValid())
        return *certificate;
    // Cleared before loading so that if loadCertificate raises, the old certificate is not left
    // paired with the old path and password.
    certificate.reset();
    certificateFile.clear();
    certificatePassword.clear();
    certificate.emplace(loadCertificate(path, password));
    certificateFile = path;
    certificatePassword = password;
    certificateStamp = stamp;
    return *certificate;
}

void TkvoCorvix::CheckCertificate()
{
    const CertificateSetting setting = configuredCertificate(m_signer, m_http);
    const LoadedCertificate& certificate = d->load(certificateFilePath(setting.path, setting.name), setting.password);
    checkValidity(certificate);
    if (OnCheckCertificate)
        OnCheckCertificate(certificate.commonName);
}

QString TkvoCorvix::CertificateNameByPath(const QString& path, const QString& password)
{
    if (path.isEmpty()) {
        const CertificateSetting setting = configuredCertificate(m_signer, m_http);
        return d->load(certificateFilePath(setting.path, setting.name), setting.password).commonName;
    }
    return d->load(certificateFilePath(path, {}), password).commonName;
}

bool isTransportFailure(const std::exception& e)
{
    if (dynamic_cast<const ECorvixTransportException*>(&e))
        return true;
    // nested_exception is a separate base, so the cast reaches it across the hierarchy; the
    // recursion follows the chain to any depth.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    if (!nested || !nested->nested_ptr())
        return false;
    try {
        std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& cause) {
        return isTransportFailure(cause);
    } catch (...) {
        // A cause not derived from std::exception is never counted as a transport failure.
        return false;
    }
}

} // namespace corvix
