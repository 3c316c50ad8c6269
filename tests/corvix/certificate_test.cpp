/*
 * Tests the certificate check of TkvoCorvix against the files from testpki. Good PKCS#12 files in
 * each of their forms must pass and report the company's common name. Each fault must raise
 * ECorvixException with a known opening wording, and no message may show the right or the wrong
 * password. checkMessage turns the throw-or-return of CheckCertificate into one string, so the
 * faults can be listed as a table of cases.
 */
#include "corvix/kvoCorvix.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <gtest/gtest.h>

using corvix::ECorvixException;
using corvix::TkvoCorvix;

namespace {

// The message of CheckCertificate with the signer configured for that file and password; "" when it passes.
QString checkMessage(const QString& path, const QString& password)
{
    // A fresh instance per call, so a path or password set for one case cannot carry into the
    // next.
    TkvoCorvix corvix;
    corvix.SignerSettings().SetCertificatePath(path);
    corvix.SignerSettings().SetCertificatePassword(password);
    // Only ECorvixException becomes a message; any other exception escapes and fails the test
    // instead of passing as a fault.
    try {
        corvix.CheckCertificate();
        return {};
    } catch (const ECorvixException& e) {
        return e.message();
    }
}

} // namespace

TEST(Certificate, EveryFormOfAGoodFileLoads)
{
    const testpki::Files& pki = testpki::files();
    // Each of the three files must pass the check and yield the same common name through
    // CertificateNameByPath.
    for (const QString& file : {pki.companyPfx, pki.companyLegacyPfx, pki.companyChainPfx}) {
        EXPECT_EQ(checkMessage(file, pki.password), QString()) << file.toStdString();
        TkvoCorvix corvix;
        EXPECT_EQ(corvix.CertificateNameByPath(file, pki.password), pki.companyCommonName);
    }
    // Here the certificate is set on HttpSettings rather than SignerSettings, and the check must
    // still pass and report the name through OnCheckCertificate.
    TkvoCorvix corvix;
    corvix.HttpSettings().SetCertificatePath(pki.companyLegacyPfx);
    corvix.HttpSettings().SetCertificatePassword(pki.password);
    QString told;
    corvix.OnCheckCertificate = [&](const QString& name) { told = name; };
    corvix.CheckCertificate();
    EXPECT_EQ(told, pki.companyCommonName);
    // With an empty path and password, CertificateNameByPath is expected to give the name of the
    // certificate already configured on the instance.
    EXPECT_EQ(corvix.CertificateNameByPath(QString(), QString()), pki.companyCommonName);
}

TEST(Certificate, EveryFaultHasItsMessageAndNoneShowsThePassword)
{
    const testpki::Files& pki = testpki::files();
    testenv::ProgramFolder program;
    testenv::writeBytes(program.file(QStringLiteral("lixo.pfx")), "not a certificate");
    testenv::writeBytes(program.file(QStringLiteral("certs/empresa.pfx")), testenv::readBytes(pki.companyPfx));
    const QString wrong = QStringLiteral("senha-errada-987");
    struct Case {
        QString path;
        QString password;
        QString expectedStart;
    };
    // The bare "falta.pfx" case compares the whole message. It shows that a relative path is
    // resolved below the program folder before being reported as missing.
    const Case cases[] = {
        {QString(), pki.password, QStringLiteral("Nenhum arquivo de certificado configurado")},
        {program.file(QStringLiteral("falta.pfx")), pki.password,
         QStringLiteral("Arquivo do certificado não encontrado: ")},
        {QStringLiteral("falta.pfx"), pki.password,
         QStringLiteral("Arquivo do certificado não encontrado: ") + program.file(QStringLiteral("falta.pfx"))},
        {program.file(QStringLiteral("lixo.pfx")), pki.password, QStringLiteral("O arquivo ")},
        {pki.companyPfx, wrong, QStringLiteral("Senha do certificado incorreta: ")},
        {pki.companyLegacyPfx, wrong, QStringLiteral("Senha do certificado incorreta: ")},
        {pki.companyPfx, QString(), QStringLiteral("Senha do certificado incorreta: ")},
        {pki.noKeyPfx, pki.password, QStringLiteral("O certificado ")},
        {pki.expiredPfx, pki.password, QStringLiteral("O certificado \"")},
        {pki.notYetValidPfx, pki.password, QStringLiteral("O certificado \"")},
    };
    // Every case checks the message's opening words and that neither password appears in it.
    for (const Case& c : cases) {
        const QString message = checkMessage(c.path, c.password);
        EXPECT_TRUE(message.startsWith(c.expectedStart)) << c.path.toStdString() << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(pki.password)) << message.toStdString();
        EXPECT_FALSE(message.contains(wrong)) << message.toStdString();
    }
    // Three cases share the opening "O certificado ", so these lines tell the missing key, expired
    // and not-yet-valid faults apart by their own wording.
    EXPECT_TRUE(checkMessage(pki.noKeyPfx, pki.password).contains(QStringLiteral("não contém a chave privada")));
    EXPECT_TRUE(checkMessage(pki.expiredPfx, pki.password).contains(QStringLiteral("está vencido desde")));
    EXPECT_TRUE(checkMessage(pki.notYetValidPfx, pki.password).contains(QStringLiteral("só é válido a partir de")));
    // A relative path with Windows separators is found below the program folder.
    EXPECT_EQ(checkMessage(QStringLiteral("certs\\empresa.pfx"), pki.password), QString());

    // A certificate chosen by name from the machine store is refused. FAIL() marks the case where
    // no exception is raised.
    TkvoCorvix named;
    named.SignerSettings().SetCertificateType(corvix::ctLocalMachine);
    named.SignerSettings().SetCertificateName(QStringLiteral("EMPRESA"));
    try {
        named.CheckCertificate();
        FAIL();
    } catch (const ECorvixException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("somente certificados em arquivo PKCS#12")))
            << e.message().toStdString();
    }
}
