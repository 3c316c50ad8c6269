#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "support/testenv.h"
#include "qstringprint.h"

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

struct Escrita {
    QString interfaceName;
    QString property;
    QVariant value;
    bool operator==(const Escrita&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Escrita& w)
{
    return out << w.interfaceName.toStdString() << '.' << w.property.toStdString() << '='
               << w.value.toString().toStdString();
}

class NFeLibrarySettingsTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString p = folder.path();
    std::vector<Escrita> escritas;

    void gravar(corvix::TkvoCorvix& gov)
    {
        gov.setSettingsObserver([this](const QString& i, const QString& prop, const QVariant& v) {
            escritas.push_back({i, prop, v});
        });
    }
    // The writes after the 23 e-mail values, in order.
    [[nodiscard]] std::vector<Escrita> propriedades() const
    {
        return escritas.size() < 23 ? escritas : std::vector<Escrita>(escritas.begin() + 23, escritas.end());
    }
};

Escrita http(const char* property, const QVariant& value)
{
    return {QStringLiteral("IHttpSettings"), QLatin1String(property), value};
}
Escrita signer(const char* property, const QVariant& value)
{
    return {QStringLiteral("ISignerSettings"), QLatin1String(property), value};
}

} // namespace

TEST_F(NFeLibrarySettingsTest, EveryHandOutPushesTheSettingsInOrder)
{
    QDir().mkpath(p + QStringLiteral("Templates/vm60"));
    Componente nfe;
    nfe.SetPinCode(QStringLiteral("pin"));
    nfe.SetProxy(QStringLiteral("proxy:3128"));
    nfe.SetIgnoreInvalidCertificates(false);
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
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
    EXPECT_EQ(nfe.HttpLibs(), QStringLiteral("wininet,sbb"));
    EXPECT_EQ(nfe.VersaoEmVigor(), vm60);
    EXPECT_FALSE(gov.DiagnosticMode());

    gravar(gov);
    nfe.SetCaminhoCertificado(QStringLiteral("/certs/empresa.pfx"));
    nfe.SetSenhaCertificado(QStringLiteral("senha-pfx"));
    (void)nfe.GetGov();

    ASSERT_GE(escritas.size(), 23U);
    EXPECT_EQ(escritas.front(), (Escrita{QStringLiteral("IEmailSettings"), QStringLiteral("SenderEmail"),
                                         QStringLiteral("nfe@empresa")}));
    EXPECT_EQ(escritas.at(14), (Escrita{QStringLiteral("IEmailSettings"), QStringLiteral("UseTLS"), 3}));
    EXPECT_EQ(escritas.at(22),
              (Escrita{QStringLiteral("IEmailSettings"), QStringLiteral("TenantId"), QStringLiteral("tenant")}));
    const std::vector<Escrita> expected = {
        http("Pincode", QStringLiteral("pin")),
        signer("Pincode", QStringLiteral("pin")),
        http("Proxy", QStringLiteral("proxy:3128")),
        signer("CertificateType", 2),
        http("CertificateType", 2),
        signer("AllowedElementsFile", p + QStringLiteral("Templates//elementospermitidos.bin")),
        http("IgnoreInvalidCertificates", false),
        http("CaBundle", p + QStringLiteral("certs/icp.pem")),
        http("SecuredConnection", true),
        http("Timeout", 30000),
        http("ProxyPassword", QStringLiteral("proxy-senha")),
        http("ProxyUser", QStringLiteral("proxy-usuario")),
        http("CertificatePath", QStringLiteral("/certs/empresa.pfx")),
        signer("CertificatePath", QStringLiteral("/certs/empresa.pfx")),
        http("CertificatePassword", QStringLiteral("senha-pfx")),
        signer("CertificatePassword", QStringLiteral("senha-pfx")),
    };
    EXPECT_EQ(propriedades(), expected);
}

TEST_F(NFeLibrarySettingsTest, EmptyCertificateValuesAreNotPushed)
{
    Componente nfe;
    corvix::TkvoCorvix& gov = nfe.GetGov();
    gov.HttpSettings().setCertificatePassword(QStringLiteral("anterior"));
    gravar(gov);
    (void)nfe.GetGov();
    for (const Escrita& w : escritas) {
        EXPECT_NE(w.property, QStringLiteral("CertificatePath")) << w;
        EXPECT_NE(w.property, QStringLiteral("CertificateName")) << w;
        EXPECT_NE(w.property, QStringLiteral("CertificatePassword")) << w;
    }
    EXPECT_EQ(gov.HttpSettings().CertificatePassword(), QStringLiteral("anterior"));
    EXPECT_EQ(propriedades().back(), http("ProxyUser", QString()));
}

TEST_F(NFeLibrarySettingsTest, ConfiguredKindAndPeerCheckAfterTheFirstHandOut)
{
    testenv::writeBytes(p + QStringLiteral("nfeConfig.ini"), "[NFE]\r\nTipoCertificado=MEMORY\r\nUF=SP\r\n");
    Componente nfe;
    nfe.LoadConfig(QString());
    EXPECT_EQ(nfe.TipoCertificado(), ckMemory);
    corvix::TkvoCorvix& gov = nfe.GetGov();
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
    nfe.GetNomeCertificado().SetText(QStringLiteral("antes"));
    corvix::TkvoCorvix& gov = nfe.GetGov();
    EXPECT_EQ(gov.HttpSettings().CertificateName(), QStringLiteral("antes\r\n"));

    gravar(gov);
    nfe.GetNomeCertificado().SetText(QString());
    const std::vector<Escrita> nomes = [&] {
        std::vector<Escrita> r;
        for (const Escrita& w : escritas)
            if (w.property == QStringLiteral("CertificateName"))
                r.push_back(w);
        return r;
    }();
    EXPECT_EQ(nomes, (std::vector<Escrita>{signer("CertificateName", QString()), http("CertificateName", QString())}));
}

TEST_F(NFeLibrarySettingsTest, FailedCertificateCheckKeepsTheLibrarysMessage)
{
    Componente nfe;
    nfe.SetDiretorioLogErro(QString());
    nfe.SetCaminhoCertificado(p + QStringLiteral("faltando.pfx"));
    nfe.SetSenhaCertificado(QStringLiteral("segredo-pfx"));
    QString libraryMessage;
    try {
        nfe.GetGov().CheckCertificate();
    } catch (const corvix::ECorvixException& e) {
        libraryMessage = e.message();
    }
    ASSERT_FALSE(libraryMessage.isEmpty());
    try {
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
    nfe.SetSalvarLogsEmDisco(false);
    EXPECT_FALSE(nfe.GetGovUtils().SaveLogToFile);
    nfe.SetSalvarLogsEmDisco(true);
    EXPECT_TRUE(nfe.GetGovUtils().SaveLogToFile);
    nfe.SetSalvarLogsEmDisco(false);
    (void)nfe.GetGov();
    EXPECT_FALSE(nfe.GetGovUtils().SaveLogToFile);
}
