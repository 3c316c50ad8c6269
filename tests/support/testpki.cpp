/*
 * Builds a throwaway PKI with OpenSSL and writes it as PEM and PKCS#12 files. makeCert fills in
 * one certificate, using addExtension for its X509v3 extensions, and signs it either with its own
 * key or with an issuer's key. writePem and writePfx then serialise the results. writeTo drives
 * all of them for one folder, and files() runs writeTo once per process into a temporary folder
 * held in static storage. Every OpenSSL failure is turned into a std::runtime_error by check, and
 * unique_ptr deleters free keys and certificates on those paths.
 */
#include "support/testpki.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace testpki {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CertFree {
    void operator()(X509* p) const { X509_free(p); }
};
struct P12Free {
    void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what);
}

Key newKey()
{
    Key key(EVP_RSA_gen(2048));
    check(key != nullptr, "RSA key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    // Without a config database, values such as "hash" and "keyid" take what they need from the
    // issuer and subject set in this context.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores its own copy, so the built extension is freed here either way.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Aggregate order matters to writeTo: name, start and end in days relative to now, then ca, server
// and altNames.
struct CertOptions {
    const char* commonName;
    long notBeforeDays;
    long notAfterDays;
    bool ca = false;
    bool server = false;
    const char* altNames = "IP:127.0.0.1,DNS:localhost";
};

Cert makeCert(const CertOptions& options, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    // Shared by every call, so certificates made in one process get distinct serials, starting at
    // 1001.
    static long serial = 1000;
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Offsets are days times 86400 seconds: -1 means one day ago and 3650 means about ten years
    // ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfterDays * 86400L);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Tavorim Testes"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(options.commonName),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (options.ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The keyid authority identifier of certificates this CA signs is taken from this subject
        // key identifier.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment,nonRepudiation");
        addExtension(cert.get(), signer, NID_ext_key_usage,
                     options.server ? "serverAuth" : "clientAuth,emailProtection");
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        if (options.server)
            addExtension(cert.get(), signer, NID_subject_alt_name, options.altNames);
    }
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign certificate");
    return cert;
}

void writePem(const QString& path, X509* cert, EVP_PKEY* key)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    check(f != nullptr, "open PEM file");
    // With a certificate given, only the certificate is written; otherwise the key is written
    // unencrypted, since no cipher is passed.
    bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "write PEM");
}

void writePfx(const QString& path, const QByteArray& password, EVP_PKEY* key, X509* cert, X509* ca, bool legacy)
{
    // The chain takes its own reference to ca, so sk_X509_pop_free below releases only that
    // reference and not the caller's Cert.
    STACK_OF(X509)* chain = nullptr;
    if (ca) {
        chain = sk_X509_new_null();
        X509_up_ref(ca);
        sk_X509_push(chain, ca);
    }
    // A NID of 0 selects OpenSSL's defaults; the RC2-40 certificate encryption can only be read
    // with the legacy provider loaded.
    const int keyNid = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    // Old Windows exports: RC2-40 certificates, 3DES key, SHA-1 MAC. Modern: OpenSSL's defaults (AES-256, SHA-256).
    std::unique_ptr<PKCS12, P12Free> p12(
        PKCS12_create(password.constData(), "empresa", key, cert, chain, keyNid, certNid, 0, legacy ? -1 : 0, 0));
    // For legacy files PKCS12_create was given a mac_iter of -1, which leaves out the MAC; this
    // adds a SHA-1 MAC with one iteration instead.
    if (p12 && legacy)
        check(PKCS12_set_mac(p12.get(), password.constData(), -1, nullptr, 0, 1, EVP_sha1()) == 1, "SHA-1 MAC");
    // Released before the creation check, so nothing leaks when creation failed; chain is null
    // when no CA was given.
    sk_X509_pop_free(chain, X509_free);
    check(p12 != nullptr, "PKCS12_create");
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    check(f != nullptr, "open PKCS#12 file");
    const bool ok = i2d_PKCS12_fp(f, p12.get()) == 1;
    std::fclose(f);
    check(ok, "write PKCS#12");
}

} // namespace

Files writeTo(const QString& folderPath)
{
    QDir().mkpath(folderPath);
    Files f;
    f.folder = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    f.password = QStringLiteral("senha-de-teste-1234");
    f.companyCnpj = QStringLiteral("11222333000181");
    // E.g. "EMPRESA TESTE LTDA:11222333000181".
    f.companyCommonName = QStringLiteral("EMPRESA TESTE LTDA:") + f.companyCnpj;
    // These byte arrays keep the pointers passed to makeCert and writePfx valid until the function
    // returns.
    const QByteArray password = f.password.toUtf8();
    const QByteArray companyName = f.companyCommonName.toUtf8();

    const Key caKey = newKey();
    const Key otherCaKey = newKey();
    const Key serverKey = newKey();
    const Key companyKey = newKey();
    // Starting a day in the past keeps a fresh certificate from being not yet valid because of
    // clock differences.
    const Cert ca = makeCert({"Tavorim AC de Testes", -1, 3650, true}, caKey.get(), nullptr, nullptr);
    const Cert otherCa = makeCert({"Outra AC de Testes", -1, 3650, true}, otherCaKey.get(), nullptr, nullptr);
    const Cert server = makeCert({"127.0.0.1", -1, 365, false, true}, serverKey.get(), ca.get(), caKey.get());
    // Signed by the test CA and using the server's key, but naming only outro.example.
    const Cert otherHost =
        makeCert({"outro.example", -1, 365, false, true, "DNS:outro.example"}, serverKey.get(), ca.get(), caKey.get());
    const Cert company = makeCert({companyName.constData(), -1, 365}, companyKey.get(), ca.get(), caKey.get());
    // Valid from 30 days ago until one day ago, and the next one only from tomorrow, both with the
    // company key.
    const Cert expired = makeCert({companyName.constData(), -30, -1}, companyKey.get(), ca.get(), caKey.get());
    const Cert future = makeCert({companyName.constData(), 1, 365}, companyKey.get(), ca.get(), caKey.get());
    // Uses the company key but is signed by the other CA.
    const Cert stranger =
        makeCert({"ESTRANHA LTDA:99999999000191", -1, 365}, companyKey.get(), otherCa.get(), otherCaKey.get());

    f.caCertPem = f.folder + QStringLiteral("ca.pem");
    f.otherCaCertPem = f.folder + QStringLiteral("outra-ca.pem");
    f.serverCertPem = f.folder + QStringLiteral("servidor.pem");
    f.serverKeyPem = f.folder + QStringLiteral("servidor.key");
    f.companyCertPem = f.folder + QStringLiteral("empresa.pem");
    f.otherHostCertPem = f.folder + QStringLiteral("outro-servidor.pem");
    writePem(f.caCertPem, ca.get(), nullptr);
    writePem(f.otherCaCertPem, otherCa.get(), nullptr);
    writePem(f.serverCertPem, server.get(), nullptr);
    writePem(f.serverKeyPem, nullptr, serverKey.get());
    writePem(f.companyCertPem, company.get(), nullptr);
    writePem(f.otherHostCertPem, otherHost.get(), nullptr);

    f.companyPfx = f.folder + QStringLiteral("empresa.pfx");
    f.companyLegacyPfx = f.folder + QStringLiteral("empresa-legado.pfx");
    f.companyChainPfx = f.folder + QStringLiteral("empresa-cadeia.pfx");
    f.expiredPfx = f.folder + QStringLiteral("empresa-vencido.pfx");
    f.notYetValidPfx = f.folder + QStringLiteral("empresa-futuro.pfx");
    f.noKeyPfx = f.folder + QStringLiteral("empresa-sem-chave.pfx");
    f.strangerPfx = f.folder + QStringLiteral("estranha.pfx");
    writePfx(f.companyPfx, password, companyKey.get(), company.get(), nullptr, false);
    writePfx(f.companyLegacyPfx, password, companyKey.get(), company.get(), nullptr, true);
    writePfx(f.companyChainPfx, password, companyKey.get(), company.get(), ca.get(), false);
    writePfx(f.expiredPfx, password, companyKey.get(), expired.get(), nullptr, false);
    writePfx(f.notYetValidPfx, password, companyKey.get(), future.get(), nullptr, false);
    // A null key yields a PKCS#12 file holding only the certificate.
    writePfx(f.noKeyPfx, password, nullptr, company.get(), nullptr, false);
    writePfx(f.strangerPfx, password, companyKey.get(), stranger.get(), nullptr, false);
    return f;
}

const Files& files()
{
    static std::once_flag once;
    static std::unique_ptr<QTemporaryDir> dir;
    static Files made;
    // Concurrent first callers wait for one run. If writeTo throws, the flag stays unset and a
    // later call tries again.
    std::call_once(once, [] {
        // Held in static storage so the folder lasts until the process ends, when the
        // QTemporaryDir destructor removes it.
        dir = std::make_unique<QTemporaryDir>();
        check(dir->isValid(), "temporary folder");
        made = writeTo(dir->path());
    });
    return made;
}

} // namespace testpki
