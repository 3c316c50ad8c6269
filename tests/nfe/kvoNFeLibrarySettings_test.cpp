/*
 * Checks how the component hands its settings to the library object it wraps. A small subclass
 * exposes the protected GetGov, GetGovUtils and VersaoEmVigor, and each test builds a component
 * inside a fresh program folder. The tests show that a call to GetGov pushes the component's
 * values into the HTTP, signer and email settings, and that empty certificate values are not
 * pushed. The first hand-out settles the certificate kind and the layout version. The certificate
 * name list and the log flag stay linked without further hand-outs.
 */
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace nfe;

namespace {

// Opens the component's library hand-over to the test.
class Componente : public TkvoNFe {
public:
    using TkvoCustomNFe::GetGov;
    using TkvoCustomNFe::GetGovUtils;
    using TkvoCustomNFe::VersaoEmVigor;
};

class NFeLibrarySettingsTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString p = folder.path();
};

} // namespace

TEST_F(NFeLibrarySettingsTest, EveryHandOutPushesTheSettingsInOrder)
{
    // A Templates/vm60 folder exists before the first hand-out; VersaoEmVigor has no value until
    // GetGov and is vm60 after it.
    QDir().mkpath(p + QStringLiteral("Templates/vm60"));
    Componente nfe;
    nfe.SetPinCode(QStringLiteral("pin"));
    nfe.SetProxy(QStringLiteral("proxy:3128"));
    nfe.SetIgnoreInvalidCertificates(false);
    // A relative path with a backslash; further down it is expected resolved against the program
    // folder, with a forward slash.
    nfe.SetArquivoCadeiaCertificados(QStringLiteral("certs\\icp.pem"));
    nfe.SetConexaoSegura(true);
    nfe.SetTimeOut(30000);
    nfe.SetSenha(QStringLiteral("proxy-senha"));
    nfe.SetUsuario(QStringLiteral("proxy-usuario"));
    nfe.EmailSettings().SetEmailRemetente(QStringLiteral("nfe@empresa"));
    nfe.EmailSettings().SetUseTLS(utUseExplicitTLS);
    nfe.EmailSettings().SetTenantId(QStringLiteral("tenant"));

    EXPECT_FALSE(nfe.VersaoEmVigor().has_value());
    corvix::TkvoCorvix& gov = nfe.GetGov();
    EXPECT_EQ(gov.SignerSettings().AllowedTransformations(), corvix::atBoth);
    // After the first hand-out the certificate kind reads as file and the HTTP libraries as the
    // fixed pair shown.
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
    EXPECT_EQ(nfe.HttpLibs(), QStringLiteral("wininet,sbb"));
    EXPECT_EQ(nfe.VersaoEmVigor(), vm60);
    EXPECT_FALSE(gov.DiagnosticMode());

    // Values set after a hand-out are not seen by the library yet, as the empty path just below
    // shows. The next GetGov pushes them.
    nfe.SetCaminhoCertificado(QStringLiteral("/certs/empresa.pfx"));
    nfe.SetSenhaCertificado(QStringLiteral("senha-pfx"));
    EXPECT_EQ(gov.HttpSettings().CertificatePath(), QString());
    (void)nfe.GetGov();

    const corvix::IEmailSettings& email = gov.EmailSettings();
    EXPECT_EQ(email.SenderEmail(), QStringLiteral("nfe@empresa"));
    // The explicit TLS choice utUseExplicitTLS arrives in the library as the integer 3.
    EXPECT_EQ(email.UseTLS(), 3);
    EXPECT_EQ(email.TenantId(), QStringLiteral("tenant"));
    const corvix::IHttpSettings& http = gov.HttpSettings();
    const corvix::ISignerSettings& signer = gov.SignerSettings();
    EXPECT_EQ(http.Pincode(), QStringLiteral("pin"));
    EXPECT_EQ(signer.Pincode(), QStringLiteral("pin"));
    EXPECT_EQ(http.Proxy(), QStringLiteral("proxy:3128"));
    EXPECT_EQ(signer.CertificateType(), 2);
    EXPECT_EQ(http.CertificateType(), 2);
    // The expected path keeps a doubled slash after Templates, so the joining is compared exactly
    // as produced.
    EXPECT_EQ(signer.AllowedElementsFile(), p + QStringLiteral("Templates//elementospermitidos.bin"));
    EXPECT_FALSE(http.IgnoreInvalidCertificates());
    EXPECT_EQ(http.CaBundle(), p + QStringLiteral("certs/icp.pem"));
    EXPECT_TRUE(http.SecuredConnection());
    EXPECT_EQ(http.Timeout(), 30000);
    EXPECT_EQ(http.ProxyPassword(), QStringLiteral("proxy-senha"));
    EXPECT_EQ(http.ProxyUser(), QStringLiteral("proxy-usuario"));
    EXPECT_EQ(http.CertificatePath(), QStringLiteral("/certs/empresa.pfx"));
    EXPECT_EQ(signer.CertificatePath(), QStringLiteral("/certs/empresa.pfx"));
    EXPECT_EQ(http.CertificatePassword(), QStringLiteral("senha-pfx"));
    EXPECT_EQ(signer.CertificatePassword(), QStringLiteral("senha-pfx"));
}

TEST_F(NFeLibrarySettingsTest, EmptyCertificateValuesAreNotPushed)
{
    Componente nfe;
    // Values are set straight on the library. A hand-out with nothing set on the component must
    // then leave the certificate path, name and password untouched on both settings objects.
    corvix::TkvoCorvix& gov = nfe.GetGov();
    gov.HttpSettings().SetCertificatePath(QStringLiteral("anterior.pfx"));
    gov.HttpSettings().SetCertificateName(QStringLiteral("anterior"));
    gov.HttpSettings().SetCertificatePassword(QStringLiteral("anterior"));
    gov.HttpSettings().SetProxyUser(QStringLiteral("anterior"));
    gov.SignerSettings().SetCertificatePath(QStringLiteral("anterior.pfx"));
    gov.SignerSettings().SetCertificateName(QStringLiteral("anterior"));
    gov.SignerSettings().SetCertificatePassword(QStringLiteral("anterior"));
    (void)nfe.GetGov();
    EXPECT_EQ(gov.HttpSettings().CertificatePath(), QStringLiteral("anterior.pfx"));
    EXPECT_EQ(gov.HttpSettings().CertificateName(), QStringLiteral("anterior"));
    EXPECT_EQ(gov.HttpSettings().CertificatePassword(), QStringLiteral("anterior"));
    EXPECT_EQ(gov.SignerSettings().CertificatePath(), QStringLiteral("anterior.pfx"));
    EXPECT_EQ(gov.SignerSettings().CertificateName(), QStringLiteral("anterior"));
    EXPECT_EQ(gov.SignerSettings().CertificatePassword(), QStringLiteral("anterior"));
    // The last value pushed is the proxy user, empty ones included.
    EXPECT_EQ(gov.HttpSettings().ProxyUser(), QString());
}

TEST_F(NFeLibrarySettingsTest, ConfiguredKindAndPeerCheckAfterTheFirstHandOut)
{
    // The config asks for a MEMORY certificate; LoadConfig with an empty path reads nfeConfig.ini
    // from the program folder.
    testenv::writeBytes(p + QStringLiteral("nfeConfig.ini"), "[NFE]\r\nTipoCertificado=MEMORY\r\nUF=SP\r\n");
    Componente nfe;
    nfe.LoadConfig(QString());
    EXPECT_EQ(nfe.TipoCertificado(), ckMemory);
    corvix::TkvoCorvix& gov = nfe.GetGov();
    // The first hand-out replaces the configured kind with file, so TipoCertificado changes as a
    // side effect of GetGov.
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
    EXPECT_EQ(gov.HttpSettings().CertificateType(), 2);
    EXPECT_EQ(gov.SignerSettings().CertificateType(), 2);
    // The servers' certificates stay checked: the configured False holds.
    EXPECT_FALSE(nfe.IgnoreInvalidCertificates());
    EXPECT_FALSE(gov.HttpSettings().IgnoreInvalidCertificates());
}

TEST_F(NFeLibrarySettingsTest, CertificateNameListIsConnectedByTheFirstHandOut)
{
    Componente nfe;
    // Text set before the first hand-out arrives with a CRLF after the line.
    nfe.GetNomeCertificado().SetText(QStringLiteral("antes"));
    corvix::TkvoCorvix& gov = nfe.GetGov();
    EXPECT_EQ(gov.HttpSettings().CertificateName(), QStringLiteral("antes\r\n"));

    EXPECT_EQ(gov.SignerSettings().CertificateName(), QStringLiteral("antes\r\n"));

    // After the hand-out, a change to the list reaches both settings objects without another
    // GetGov; clearing it clears both.
    nfe.GetNomeCertificado().SetText(QString());
    EXPECT_EQ(gov.SignerSettings().CertificateName(), QString());
    EXPECT_EQ(gov.HttpSettings().CertificateName(), QString());
}

TEST_F(NFeLibrarySettingsTest, FailedCertificateCheckKeepsTheLibrarysMessage)
{
    Componente nfe;
    nfe.SetDiretorioLogErro(QString());
    nfe.SetCaminhoCertificado(p + QStringLiteral("faltando.pfx"));
    nfe.SetSenhaCertificado(QStringLiteral("segredo-pfx"));
    QString libraryMessage;
    try {
        // The library's own check runs first, to capture the message it gives for the missing
        // file.
        nfe.GetGov().CheckCertificate();
    } catch (const corvix::ECorvixException& e) {
        libraryMessage = e.message();
    }
    ASSERT_FALSE(libraryMessage.isEmpty());
    try {
        // The component's check must raise EkvoCertStoreException with exactly that message, and
        // the certificate password must not appear in it.
        nfe.CheckCertificate();
        ADD_FAILURE() << "no exception";
    } catch (const EkvoCertStoreException& e) {
        EXPECT_EQ(e.message(), libraryMessage);
        EXPECT_FALSE(e.message().contains(QStringLiteral("segredo-pfx")));
    }
}

TEST_F(NFeLibrarySettingsTest, UtilityObjectFollowsTheLogFlag)
{
    Componente nfe;
    // Each set updates the utility object at once, not only on hand-out, and a later GetGov keeps
    // the last value.
    nfe.SetSalvarLogsEmDisco(false);
    EXPECT_FALSE(nfe.GetGovUtils().SaveLogToFile);
    nfe.SetSalvarLogsEmDisco(true);
    EXPECT_TRUE(nfe.GetGovUtils().SaveLogToFile);
    nfe.SetSalvarLogsEmDisco(false);
    (void)nfe.GetGov();
    EXPECT_FALSE(nfe.GetGovUtils().SaveLogToFile);
}
