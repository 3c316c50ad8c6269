/*
 * Turns the configured certificate setting into a file path, opens that PKCS#12 file with OpenSSL
 * into a LoadedCertificate, and checks its validity window. loadCertificate parses the file,
 * verifies the password against the MAC, moves key, leaf and chain into owning handles, then fills
 * the common name and dates through subjectCommonName and toDateTime. Every failure leaves through
 * errors::raise or raiseOpenSsl with a message naming the path. OpenSSL's error queue is cleared
 * before raising, so old reasons do not show up in later messages.
 */
#include "corvix/certificate.h"

#include "corvix/corvixerror.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <ctime>

namespace corvix {

namespace {

QDateTime toDateTime(const ASN1_TIME* time)
{
    // An unreadable or missing time yields an invalid QDateTime, which checkValidity treats as no
    // bound.
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, hence the offsets; the result is marked
    // UTC so toLocalTime converts it for display.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

QString shownDate(const QDateTime& utc)
{
    return utc.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Holds the password's UTF-8 bytes and wipes them when done.
class PasswordBytes {
public:
    explicit PasswordBytes(const QString& password)
        : m_bytes(password.toUtf8())
    {
    }
    // Overwrites the password bytes before the QByteArray releases them.
    ~PasswordBytes() { OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size())); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    [[nodiscard]] const char* data() const { return m_bytes.constData(); }
    [[nodiscard]] int size() const { return int(m_bytes.size()); }
    [[nodiscard]] bool empty() const { return m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
};

} // namespace

QString certificateFilePath(const QString& configuredPath, const QString& certificateName)
{
    if (configuredPath.trimmed().isEmpty()) {
        // raise never returns, so the second message is reached only when no certificate name is
        // configured either.
        if (!certificateName.trimmed().isEmpty())
            errors::raise(QStringLiteral("O certificado \"%1\" não pode ser usado: somente certificados em arquivo "
                                         "PKCS#12 (.pfx) são suportados; informe o arquivo do certificado.")
                              .arg(certificateName));
        errors::raise(QStringLiteral("Nenhum arquivo de certificado configurado: somente certificados em arquivo "
                                     "PKCS#12 (.pfx) são suportados."));
    }
    if (platform::isRootedPath(configuredPath))
        return platform::toSlashes(configuredPath);
    QString relative = platform::toSlashes(configuredPath);
    // A setting such as "certs\a.pfx" becomes programFolder() followed by "certs/a.pfx"; leading
    // slashes left after isRootedPath said no are removed first, so none sits between the two.
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    return platform::programFolder() + relative;
}

LoadedCertificate loadCertificate(const QString& path, const QString& password)
{
    if (!QFileInfo(path).isFile())
        errors::raise(QStringLiteral("Arquivo do certificado não encontrado: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        errors::raise(
            QStringLiteral("Não foi possível ler o arquivo do certificado %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();

    // Clears reasons left by earlier calls so only this parse's failures are examined.
    ERR_clear_error();
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.constData());
    handles::Pkcs12 p12(d2i_PKCS12(nullptr, &cursor, long(bytes.size())));
    // The file's contents are wiped right after parsing, before any step that can raise.
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    if (!p12) {
        ERR_clear_error();
        errors::raise(QStringLiteral("O arquivo %1 não é um certificado PKCS#12 (.pfx) válido.").arg(path));
    }

    const PasswordBytes secret(password);
    // A file without a MAC skips this check, and the password is then tested only by PKCS12_parse.
    if (PKCS12_mac_present(p12.get())) {
        // An empty password is also tried as absent (null, length 0), since a file may be
        // protected with either form.
        const bool matches = PKCS12_verify_mac(p12.get(), secret.data(), secret.size()) == 1 ||
                             (secret.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1);
        if (!matches) {
            ERR_clear_error();
            errors::raise(QStringLiteral("Senha do certificado incorreta: %1").arg(path));
        }
    }

    EVP_PKEY* key = nullptr;
    X509* leaf = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (PKCS12_parse(p12.get(), secret.data(), &key, &leaf, &chain) != 1)
        errors::raiseOpenSsl(QStringLiteral("Não foi possível abrir o certificado %1").arg(path));

    LoadedCertificate result;
    // Ownership passes to the handles at once, so every raise below frees what was parsed.
    result.key.reset(key);
    result.certificate.reset(leaf);
    result.chain.reset(chain);
    result.path = path;
    // Without a key, OpenSSL hands the file's certificates over as the chain.
    if (!result.key && (result.certificate || (result.chain && sk_X509_num(result.chain.get()) > 0)))
        errors::raise(QStringLiteral("O certificado %1 não contém a chave privada.").arg(path));
    if (!result.certificate)
        errors::raise(QStringLiteral("O arquivo %1 não contém um certificado.").arg(path));
    // Confirms the key belongs to the certificate; a file pairing it with some other key is
    // reported as lacking its private key.
    if (X509_check_private_key(result.certificate.get(), result.key.get()) != 1) {
        ERR_clear_error();
        errors::raise(QStringLiteral("O certificado %1 não contém a chave privada.").arg(path));
    }
    result.commonName = subjectCommonName(result.certificate.get());
    result.notBefore = toDateTime(X509_get0_notBefore(result.certificate.get()));
    result.notAfter = toDateTime(X509_get0_notAfter(result.certificate.get()));
    return result;
}

void checkValidity(const LoadedCertificate& certificate, const QDateTime& now)
{
    // Each bound is skipped when its date could not be read.
    if (certificate.notAfter.isValid() && now > certificate.notAfter)
        errors::raise(QStringLiteral("O certificado \"%1\" (%2) está vencido desde %3.")
                          .arg(certificate.commonName, certificate.path, shownDate(certificate.notAfter)));
    if (certificate.notBefore.isValid() && now < certificate.notBefore)
        errors::raise(QStringLiteral("O certificado \"%1\" (%2) só é válido a partir de %3.")
                          .arg(certificate.commonName, certificate.path, shownDate(certificate.notBefore)));
}

QString subjectCommonName(X509* certificate)
{
    X509_NAME* subject = X509_get_subject_name(certificate);
    // Takes the first commonName entry of the subject; -1 starts the search at the beginning.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return {};
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    // The entry may use any ASN.1 string type; it is converted to UTF-8 in a buffer OpenSSL
    // allocates, freed once QString has its text.
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return name;
}

} // namespace corvix
