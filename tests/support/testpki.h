#pragma once

// Test certificates, made with OpenSSL when first asked for and kept in a temporary folder until the process ends:
// a test CA, a server certificate for 127.0.0.1/localhost, and company certificates as PKCS#12 files in every form
// the library must handle. Nothing here is trusted by the system store.

#include <QString>

namespace testpki {

struct Files {
    QString folder;            // where everything below lives (ends with '/')
    QString password;          // the password of every PKCS#12 file
    QString companyCommonName; // subject CN of the company certificates
    QString companyCnpj;

    QString caCertPem;      // the test CA (signs the server and the company certificates)
    QString otherCaCertPem; // a CA that signed nothing used here
    QString serverCertPem;  // 127.0.0.1 and localhost, signed by the test CA
    QString serverKeyPem;
    QString otherHostCertPem; // for "outro.example" only, signed by the test CA (same key as the server's)
    QString companyCertPem;   // the company's certificate alone (to check signatures)

    QString companyPfx;       // modern encryption (AES-256, PBKDF2), certificate and key only
    QString companyLegacyPfx; // RC2-40 certificates and 3DES key, as old Windows exports are
    QString companyChainPfx;  // certificate, key and the CA certificate
    QString expiredPfx;       // expired yesterday
    QString notYetValidPfx;   // valid from tomorrow
    QString noKeyPfx;         // certificate without its private key
    QString strangerPfx;      // a valid certificate from the other CA (the server refuses it)
};

// Made once per process; thread-safe.
[[nodiscard]] const Files& files();

// Writes a fresh set of the same files into the folder (for the stand-in program and the demo).
Files writeTo(const QString& folder);

} // namespace testpki
