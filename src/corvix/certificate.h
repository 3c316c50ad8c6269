#pragma once

// The company's certificate: a PKCS#12 file (modern or legacy RC2/3DES encryption) with its password.

#include "corvix/handles.h"

#include <QDateTime>
#include <QString>

namespace corvix {

struct LoadedCertificate {
    handles::EvpKey key;
    handles::X509Cert certificate;
    handles::X509Stack chain; // the other certificates of the file (may be empty)
    QString path;
    QString commonName;
    QDateTime notBefore;
    QDateTime notAfter;
};

// The configured path as a file path: '\' becomes '/', a path that does not stand on its own is relative to the
// program folder. Raises when nothing is configured (only certificate files exist here).
[[nodiscard]] QString certificateFilePath(const QString& configuredPath, const QString& certificateName);

// Reads and opens the file. Raises with a clear message for a missing or unreadable file, a file that is not
// PKCS#12, a wrong password and a file without the private key of its certificate. The password never appears in a
// message. Validity dates are not checked here.
[[nodiscard]] LoadedCertificate loadCertificate(const QString& path, const QString& password);

// Raises when the certificate has expired or is not valid yet at `now`.
void checkValidity(const LoadedCertificate& certificate, const QDateTime& now = QDateTime::currentDateTimeUtc());

[[nodiscard]] QString subjectCommonName(X509* certificate);

} // namespace corvix
