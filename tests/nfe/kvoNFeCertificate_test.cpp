/*
 * Tests how TkvoNFe handles its certificate. It asks the signing library for the certificate name
 * when only a path and password are set, builds the signing object when a loaded config names a
 * PFX, and fails the load for an expired certificate or a wrong password. In the failing cases the
 * password must appear in neither the exception message nor the exception log. Componente lifts
 * two protected members to public so the tests can see whether the signing object exists.
 */
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "platform/text.h"
#include "qstringprint.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <gtest/gtest.h>

using namespace nfe;

namespace {

// The using-declarations make GetGov and VersaoEmVigor public without changing their behaviour.
class Componente : public TkvoNFe {
public:
    using TkvoCustomNFe::GetGov;
    using TkvoCustomNFe::VersaoEmVigor;
};

class NFeCertificateTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString p = folder.path();
    const testpki::Files& pki = testpki::files();

    // The whole file is rewritten each time, so each loop case starts from its own configuration.
    void writeConfig(const QString& pfx, const QString& password) const
    {
        testenv::writeBytes(p + QStringLiteral("nfeConfig.ini"),
                            "[NFE]\r\nUF=SP\r\nCaminhoCertificado=" + pfx.toUtf8() +
                                "\r\nSenhaCertificado=" + password.toUtf8() + "\r\n");
    }
    [[nodiscard]] QString errorLog() const
    {
        // The exception log is decoded as Windows-1252.
        return platform::decodeWindows1252(testenv::readBytes(p + QStringLiteral("LogErro/nfe_exception.log")));
    }
};

} // namespace

TEST_F(NFeCertificateTest, NameIsAskedFromTheLibraryWhenOnlyThePathIsSet)
{
    Componente nfe;
    nfe.SetCaminhoCertificado(pki.companyPfx);
    nfe.SetSenhaCertificado(pki.password);
    EXPECT_FALSE(nfe.VersaoEmVigor().has_value());

    // Text() carries a trailing CR LF, while Lines() below gives the bare name.
    EXPECT_EQ(nfe.GetNomeCertificado().Text(), pki.companyCommonName + QStringLiteral("\r\n"));
    EXPECT_TRUE(nfe.VersaoEmVigor().has_value()); // the signing object was made on the way
    EXPECT_EQ(nfe.GetGov().SignerSettings().CertificateName(), pki.companyCommonName + QStringLiteral("\r\n"));
    EXPECT_EQ(nfe.GetGov().HttpSettings().CertificatePath(), pki.companyPfx);
}

TEST_F(NFeCertificateTest, LoadingWithACertificatePathMakesTheSigningObject)
{
    writeConfig(pki.companyPfx, pki.password);
    Componente nfe;
    nfe.LoadConfig(QString());
    EXPECT_TRUE(nfe.VersaoEmVigor().has_value());
    EXPECT_EQ(nfe.GetNomeCertificado().Lines(), QStringList{pki.companyCommonName});
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
}

TEST_F(NFeCertificateTest, UnusableCertificateFailsTheLoadWithoutShowingThePassword)
{
    struct Case {
        QString pfx;
        QString password;
    };
    const Case cases[] = {
        {pki.expiredPfx, pki.password},
        {pki.companyPfx, QStringLiteral("Errada-S3nha")},
    };
    for (const Case& c : cases) {
        writeConfig(c.pfx, c.password);
        Componente nfe;
        try {
            nfe.LoadConfig(QString());
            ADD_FAILURE() << "loaded " << c.pfx.toStdString();
        } catch (const EkvoNFeConfigException& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erro ao carregar configurações: ")));
            // The prefix alone is 32 characters, so a longer message means the reason was appended
            // after it.
            EXPECT_GT(e.message().size(), 40);
            EXPECT_FALSE(e.message().contains(c.password));
        }
        // The log is shared across cases and grows, so each pass rechecks everything written so
        // far.
        EXPECT_FALSE(errorLog().contains(c.password));
    }
}
