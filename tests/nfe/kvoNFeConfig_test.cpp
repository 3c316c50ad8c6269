/*
 * Tests of TkvoNFe::LoadConfig against an nfeConfig.ini written into a temporary program folder.
 * The cases cover a missing file, the defaults of an empty section, values in any letter case,
 * keys present but empty, bad values with their messages, and what the exception log holds. They
 * also cover when the load rewrites PinCode, loading from a read-only file as an unprivileged
 * user, and how GetINIFilePath resolves a given location. The fixture helpers write the [NFE]
 * section, read logs as Windows-1252, and turn a load failure into its message.
 */
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "platform/inifile.h"
#include "platform/text.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nfe;

namespace {

class NFeConfigTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString p = folder.path();
    QString configFile = p + QStringLiteral("nfeConfig.ini");

    // nfeSection goes right after the header and rest after it, so rest can add other sections.
    // Callers end every line with CR LF.
    void writeConfig(const QByteArray& nfeSection, const QByteArray& rest = {}) const
    {
        testenv::writeBytes(configFile, "[NFE]\r\n" + nfeSection + rest);
    }
    [[nodiscard]] QString log(const QString& relative) const
    {
        const QString path = p + relative;
        return QFile::exists(path) ? platform::decodeWindows1252(testenv::readBytes(path)) : QString();
    }
    // The message of the load's failure; empty when it loads.
    [[nodiscard]] static QString loadFailure(TkvoNFe& nfe)
    {
        try {
            nfe.LoadConfig(QString());
        } catch (const EkvoNFeConfigException& e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

TEST_F(NFeConfigTest, MissingFileFailsAndKeepsTheConstructorValues)
{
    TkvoNFe nfe;
    try {
        // A missing file raises EkvoConfigINIException rather than the configuration exception.
        nfe.LoadConfig(QString());
        ADD_FAILURE() << "no exception";
    } catch (const EkvoConfigINIException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo ") + configFile + QStringLiteral(" não foi encontrado"));
    }
    // The failed load leaves the constructor's values in place.
    EXPECT_EQ(nfe.SectionINI(), QStringLiteral("NFE"));
    EXPECT_TRUE(nfe.UF().isEmpty());
    EXPECT_EQ(nfe.TipoCertificado(), ckMemory);
}

TEST_F(NFeConfigTest, EmptySectionGivesEveryDefaultAndWritesTheEmptyPin)
{
    // The [NFE] section holds only a comment, and a later section checks that the rest of the file
    // is preserved.
    writeConfig("; kept\r\n", "[OUTRA]\r\nChave=1\r\n");
    TkvoNFe nfe;
    nfe.LoadConfig(QString());

    EXPECT_EQ(nfe.UF(), QStringLiteral("SP"));
    EXPECT_EQ(nfe.Ambiente(), akHomologacao);
    EXPECT_EQ(nfe.VersaoManual(), vm60);
    EXPECT_EQ(nfe.ModoOperacao(), moNormal);
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
    EXPECT_TRUE(nfe.PinCode().isEmpty());
    EXPECT_TRUE(nfe.ConexaoSegura());
    EXPECT_FALSE(nfe.IgnoreInvalidCertificates());
    EXPECT_FALSE(nfe.ValidarEsquemaAntesEnvio());
    EXPECT_TRUE(nfe.DiagnosticMode());
    EXPECT_TRUE(nfe.SalvarLogsEmDisco());
    EXPECT_EQ(nfe.TimeOut(), 0);
    EXPECT_EQ(nfe.MaxSizeLoteEnvio(), 500);
    EXPECT_TRUE(nfe.HttpLibs().isEmpty());
    EXPECT_TRUE(nfe.ArquivoCadeiaCertificados().isEmpty());
    EXPECT_EQ(nfe.ArquivoServidoresHom(), p + QStringLiteral("nfeServidoresHom.ini"));
    EXPECT_EQ(nfe.ArquivoServidoresProd(), p + QStringLiteral("nfeServidoresProd.ini"));
    EXPECT_EQ(nfe.DiretorioLogErro(), p + QStringLiteral("LogErro/"));
    EXPECT_EQ(nfe.DiretorioLog(), p + QStringLiteral("Log/"));
    EXPECT_EQ(nfe.DiretorioXmlDestinatario(), p + QStringLiteral("XmlDestinatario/"));
    EXPECT_EQ(nfe.DiretorioDownloads(), p + QStringLiteral("Downloads/"));
    // Only these three folders are checked as created by the load.
    for (const QString& created :
         {QStringLiteral("LogErro"), QStringLiteral("XmlDestinatario"), QStringLiteral("Downloads")})
        EXPECT_TRUE(QDir(p + created).exists()) << created.toStdString();

    // The e-mail and print holders take the loader's defaults, which are not always the holders' own.
    EXPECT_EQ(nfe.EmailSettings().TimeOut(), 30000);
    EXPECT_EQ(nfe.EmailSettings().QtdeTentativas(), 3);
    EXPECT_EQ(nfe.EmailSettings().UseTLS(), utUseRequireTLS);
    EXPECT_TRUE(nfe.DanfeSettings().MensagemPartilhaAutomatica());
    EXPECT_TRUE(nfe.DanfeSettings().ImprimirObsCont());
    EXPECT_FALSE(nfe.DanfeSettings().ImprimirLocalRetiradaEntrega());

    // The one write: "PinCode=" in the section, the rest of the file as it was.
    EXPECT_EQ(testenv::readBytes(configFile), QByteArray("[NFE]\r\n; kept\r\nPinCode=\r\n[OUTRA]\r\nChave=1\r\n"));
    // An empty or absent log means no exception was recorded during the load.
    EXPECT_TRUE(log(QStringLiteral("LogErro/nfe_exception.log")).isEmpty());
}

TEST_F(NFeConfigTest, ValuesInAnyLetterCase)
{
    // Enum values are given in lower case. Ambiente=1 selects production, and TimeOut=$10 is
    // hexadecimal.
    writeConfig("TipoCertificado=memory\r\nPinCode=cifrado\r\nUF=sp\r\nModoOperacao=svcrs\r\nAmbiente=1\r\n"
                "VersaoManual=5.0a\r\nIgnoreInvalidCertificates=1\r\nConexaoSegura=0\r\nTimeOut=$10\r\n"
                "ArquivoCadeiaCertificados=certs\\icp-brasil.pem\r\nHttpLibs=curl\r\n",
                "[MAIL]\r\nUseTLS=useimplicittls\r\nTimeOut=5\r\n[DANFE]\r\nImprimirFrenteVerso=horizontal\r\n");
    const QByteArray before = testenv::readBytes(configFile);
    TkvoNFe nfe;
    nfe.LoadConfig(QString());
    EXPECT_EQ(nfe.TipoCertificado(), ckMemory);
    EXPECT_EQ(nfe.PinCode(), QStringLiteral("cifrado"));
    EXPECT_EQ(nfe.UF(), QStringLiteral("SP"));
    EXPECT_EQ(nfe.ModoOperacao(), moSVCRS);
    EXPECT_EQ(nfe.Ambiente(), akProducao);
    EXPECT_EQ(nfe.VersaoManual(), vm50a);
    EXPECT_TRUE(nfe.IgnoreInvalidCertificates());
    EXPECT_FALSE(nfe.ConexaoSegura());
    // "$10" read as hexadecimal is 16.
    EXPECT_EQ(nfe.TimeOut(), 16);
    EXPECT_EQ(nfe.ArquivoCadeiaCertificados(), QStringLiteral("certs\\icp-brasil.pem"));
    EXPECT_EQ(nfe.HttpLibs(), QStringLiteral("curl"));
    EXPECT_EQ(nfe.EmailSettings().UseTLS(), utUseImplicitTLS);
    EXPECT_EQ(nfe.EmailSettings().TimeOut(), 5);
    EXPECT_EQ(nfe.DanfeSettings().ImprimirFrenteVerso(), fvHorizontal);
    EXPECT_EQ(testenv::readBytes(configFile), before); // not a file certificate: nothing written
}

TEST_F(NFeConfigTest, PresentButEmptyKeys)
{
    writeConfig("DiretorioLog=\r\nAmbiente=\r\nConexaoSegura=\r\nCaracteresRemoverAcentos=\r\nDiretorioTemplates=\r\n"
                "TipoCertificado=\r\nPinCode=\r\nUF=AN\r\n");
    TkvoNFe nfe;
    nfe.LoadConfig(QString());
    EXPECT_EQ(nfe.DiretorioLog(), p + QStringLiteral("Log/")); // empty text, then the getter's fall-back
    EXPECT_EQ(nfe.Ambiente(), akHomologacao);                  // an empty integer takes the default
    EXPECT_TRUE(nfe.ConexaoSegura());
    EXPECT_TRUE(nfe.CaracteresRemoverAcentos().isEmpty()); // an empty text is not the default
    EXPECT_EQ(nfe.DiretorioTemplates(), p + QStringLiteral("Templates/vm60/"));
    EXPECT_EQ(nfe.TipoCertificado(), ckFile);
    EXPECT_EQ(nfe.UF(), QStringLiteral("AN"));
    // With UF=AN the local code is "91".
    EXPECT_EQ(nfe.GetLocalCode(), QStringLiteral("91"));
}

TEST_F(NFeConfigTest, BadValuesFailTheLoadWithTheConvertersMessage)
{
    const QString prefix = QStringLiteral("Erro ao carregar configurações: ");
    const QString versaoUse = QStringLiteral(" não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0, 5.0, 5.0a ou 6.0");
    struct Case {
        QByteArray section;
        QByteArray rest;
        QString message;
    };
    // Version text is matched exactly, so "5.0A" fails although "5.0a" loads. An empty UF fails,
    // whereas an absent UF defaults to SP. Ambiente accepts only 1 and 2, and the message for
    // Ambiente has no "\r".
    const Case cases[] = {
        {"VersaoManual=6\r\n", {}, prefix + QStringLiteral("Versão do Manual informada: 6") + versaoUse},
        {"VersaoManual=5.0A\r\n", {}, prefix + QStringLiteral("Versão do Manual informada: 5.0A") + versaoUse},
        {"UF=XX\r\n", {}, prefix + QStringLiteral("a sigla da UF XX, é inválida.")},
        {"UF=\r\n", {}, prefix + QStringLiteral("a sigla da UF , é inválida.")},
        {"ModoOperacao=\r\n",
         {},
         prefix + QStringLiteral("Modo Operação informado:  não é suportado. \rUtilize: Normal, EPEC, SVCAN ou SVCRS")},
        {"Ambiente=3\r\n",
         {},
         prefix + QStringLiteral("Ambiente informado: 3 não é suportado. Utilize: 1 (Produção) ou 2 (Homologação)")},
        {"Ambiente=0\r\n",
         {},
         prefix + QStringLiteral("Ambiente informado: 0 não é suportado. Utilize: 1 (Produção) ou 2 (Homologação)")},
        {{},
         "[MAIL]\r\nUseTLS=SSL\r\n",
         prefix + QStringLiteral("UseTLS informado: SSL não é suportado. \rUtilize: NoTLSSupport, UseImplicitTLS, "
                                 "UseRequireTLS ou UseExplicitTLS")},
    };
    for (const Case& c : cases) {
        writeConfig(c.section, c.rest);
        TkvoNFe nfe;
        // A fresh component per case keeps values from earlier cases out of the check.
        EXPECT_EQ(loadFailure(nfe), c.message) << c.section.constData() << c.rest.constData();
    }
}

TEST_F(NFeConfigTest, WrappedFailureLeavesTwoLinesAndNoSecret)
{
    // Secrets sit in several keys of both sections. UF=XX fails the load before ModoOperacao is
    // read.
    writeConfig("SenhaCertificado=Cert-S3nha\r\nSenha=Proxy-S3nha\r\nTipoCertificado=SMARTCARD\r\nPinCode=P1n-9876\r\n"
                "Usuario=operador\r\nUF=XX\r\nModoOperacao=EPEC\r\n",
                "[MAIL]\r\nSenha=Mail-S3nha\r\nAccessToken=Tok-3n\r\n");
    TkvoNFe nfe;
    EXPECT_FALSE(loadFailure(nfe).isEmpty());
    const QStringList lines =
        log(QStringLiteral("LogErro/nfe_exception.log")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The two lines are the inner EkvoCheckParams failure and then the wrapping exception. Only
    // each line's end is compared.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("EkvoCheckParams : a sigla da UF XX, é inválida.")));
    EXPECT_TRUE(lines.at(1).endsWith(
        QStringLiteral("EkvoNFeConfigException : Erro ao carregar configurações: a sigla da UF XX, é inválida.")));
    // Keys read before the failure keep their new values, later ones their previous values.
    EXPECT_EQ(nfe.SenhaCertificado(), QStringLiteral("Cert-S3nha"));
    EXPECT_EQ(nfe.ModoOperacao(), moNormal);

    // "S3nha" covers the certificate, proxy and mail passwords in one search.
    for (const QString& secret : {QStringLiteral("S3nha"), QStringLiteral("P1n-9876"), QStringLiteral("Tok-3n")})
        EXPECT_FALSE(lines.join(u'\n').contains(secret)) << secret.toStdString();
}

TEST_F(NFeConfigTest, AnAlreadyEmptyPinIsNotWrittenAgain)
{
    writeConfig("UF=RS\r\nPinCode=\r\n");
    // The modification time is moved three days back, so any rewrite would show as a newer time.
    const QDateTime past = QDateTime::currentDateTime().addDays(-3);
    {
        QFile file(configFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // The inode catches a replace-by-rename, which could keep the same time. It returns 0 if stat
    // fails.
    auto inode = [this] {
        struct stat info {};
        return ::stat(QFile::encodeName(configFile).constData(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const ino_t before = inode();
    TkvoNFe nfe;
    nfe.LoadConfig(QString());
    EXPECT_EQ(nfe.UF(), QStringLiteral("RS"));
    // The times are compared in whole seconds.
    EXPECT_EQ(QFileInfo(configFile).lastModified().toSecsSinceEpoch(), past.toSecsSinceEpoch());
    EXPECT_EQ(inode(), before);
}

// Root writes read-only files, so the loads run in a child that has given up root, as the program's users have.
TEST_F(NFeConfigTest, ReadOnlyFileLoadsOnlyWhenNothingNeedsWriting)
{
    // The child gives up root for uid 65534 when running as root. It exits 10 if that fails, 0
    // when the load succeeds, 1 for a configuration failure and 2 for any other message. -1 means
    // the child did not exit normally.
    const auto loadsAsUnprivilegedUser = [this] {
        const pid_t child = fork();
        if (child == 0) {
            if (::geteuid() == 0 && ::setuid(65534) != 0)
                _exit(10);
            TkvoNFe nfe;
            const QString failure = loadFailure(nfe);
            if (failure.isEmpty())
                _exit(0);
            _exit(failure.startsWith(QStringLiteral("Erro ao carregar configurações: ")) ? 1 : 2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The folder and the file readable by the unprivileged user, neither writable.
    const QByteArray folderPath = QFile::encodeName(p);
    const QByteArray filePath = QFile::encodeName(configFile);

    writeConfig("PinCode=\r\n");
    // The file and folder are readable but not writable, so neither an in-place write nor a new
    // file can succeed.
    ASSERT_EQ(::chmod(filePath.constData(), 0444), 0);
    ASSERT_EQ(::chmod(folderPath.constData(), 0555), 0);
    // An already empty PinCode needs no write, so the load succeeds.
    EXPECT_EQ(loadsAsUnprivilegedUser(), 0);
    // Permissions are restored so that the next writeConfig can overwrite the file.
    ASSERT_EQ(::chmod(folderPath.constData(), 0755), 0);
    ASSERT_EQ(::chmod(filePath.constData(), 0644), 0);

    // With the default file certificate a stored pin must be rewritten as empty, which the
    // read-only file refuses, so the load fails with exit code 1.
    writeConfig("PinCode=velho\r\n");
    ASSERT_EQ(::chmod(filePath.constData(), 0444), 0);
    ASSERT_EQ(::chmod(folderPath.constData(), 0555), 0);
    EXPECT_EQ(loadsAsUnprivilegedUser(), 1);
    ASSERT_EQ(::chmod(folderPath.constData(), 0755), 0);
}

TEST_F(NFeConfigTest, ConfigurationFileLocation)
{
    QDir().mkpath(p + QStringLiteral("cfg"));
    testenv::writeBytes(p + QStringLiteral("cfg/outro.ini"), "[NFE]\r\n");
    testenv::writeBytes(p + QStringLiteral("local.ini"), "[NFE]\r\n");
    TkvoNFe nfe;
    // "/faltando/local.ini" falls back to the same name beside the program because that file
    // exists. "/faltando/novo.ini" exists in neither place, so it gives the default nfeConfig.ini.
    const std::pair<QString, QString> cases[] = {
        {QString(), p + QStringLiteral("nfeConfig.ini")},
        {p + QStringLiteral("cfg"), p + QStringLiteral("nfeConfig.ini")}, // a folder without '/': its parent
        {p + QStringLiteral("cfg/"), p + QStringLiteral("cfg/nfeConfig.ini")},
        {p + QStringLiteral("cfg/outro.ini"), p + QStringLiteral("cfg/outro.ini")}, // an existing file
        {p + QStringLiteral("cfg/novo.ini"), p + QStringLiteral("cfg/novo.ini")},   // in an existing folder
        {QStringLiteral("/faltando/local.ini"), p + QStringLiteral("local.ini")},   // found beside the program
        {QStringLiteral("novo.ini"), p + QStringLiteral("novo.ini")},
        {QStringLiteral("/faltando/novo.ini"), p + QStringLiteral("nfeConfig.ini")},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(nfe.GetINIFilePath(given), expected) << given.toStdString();

    // An explicit existing path is used as given, and ConfigINI then refers to that file.
    nfe.LoadConfig(p + QStringLiteral("cfg/outro.ini"));
    EXPECT_EQ(nfe.ConfigINI().fileName(), p + QStringLiteral("cfg/outro.ini"));
}
