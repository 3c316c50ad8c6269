#pragma once

// Private state of TkvoCorvix shared by its implementation files.

#include "corvix/certificate.h"
#include "corvix/kvoCorvix.h"

#include <QDateTime>

#include <optional>

namespace corvix {

struct TkvoCorvix::Private {
    // The certificate file opened with the password, from the cache when nothing changed since the last call.
    const LoadedCertificate& load(const QString& path, const QString& password);

    // The last certificate loaded, reused while the path, the password and the file's time stamp stay the same.
    std::optional<LoadedCertificate> certificate;
    QString certificateFile;
    QString certificatePassword;
    QDateTime certificateStamp;
};

struct CertificateSetting {
    QString path;
    QString name;
    QString password;
};

// The signer's certificate, or the transport's when the signer names none (the components write both alike).
inline CertificateSetting configuredCertificate(const ISignerSettings& signer, const IHttpSettings& http)
{
    if (!signer.CertificatePath().trimmed().isEmpty() || http.CertificatePath().trimmed().isEmpty())
        return {signer.CertificatePath(), signer.CertificateName(), signer.CertificatePassword()};
    return {http.CertificatePath(), http.CertificateName(), http.CertificatePassword()};
}

} // namespace corvix
