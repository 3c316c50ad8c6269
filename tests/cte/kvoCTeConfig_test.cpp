/*
 * Tests `TkvoCTe::LoadConfig` against a `cteConfig.ini` written into a temporary program folder,
 * covering defaults, key-by-key parsing, rejected values and a reload on the same object. Each
 * test writes the file with `writeConfig`, then calls `load`, which turns a thrown
 * `EkvoCTeException` into its message. It then reads the getters, or counts the lines each failure
 * left in the three `cte_exception.log` files found through `logTails`.
 */
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "ctetest.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace cte;
using ctetest::logTails;

namespace {

class CTeConfigTest : public ::testing::Test {
protected:
    // `prog` is declared after `folder`, so it is initialised from an existing folder. The
    // concatenations below show that its path ends in a separator.
    testenv::ProgramFolder folder;
    QString prog = folder.path();

    // The body is written byte for byte, so tests can choose `\r\n` or `\n` endings and odd
    // section or key spellings.
    void writeConfig(const QByteArray& body) { testenv::writeBytes(prog + QStringLiteral("cteConfig.ini"), body); }

    // Loads and returns the failure's message, or an empty text when loading succeeded.
    QString load(TkvoCTe& c)
    {
        try {
            // With an empty argument the file is looked up as `prog` + `cteConfig.ini`, as the
            // `MissingFile` message shows.
            c.LoadConfig(QString());
        } catch (const EkvoCTeException& e) {
            // The exception that reaches the caller reports the base class name, while the log
            // line names `EkvoCTeConfigINIException`.
            EXPECT_EQ(e.className(), QStringLiteral("EkvoCTeException"));
            return e.message();
        }
        return {};
    }

    // A log file that was never written counts as zero lines; the case table relies on this for
    // its default counts.
    int lines(const QString& relative) { return static_cast<int>(logTails(prog + relative).size()); }
};

TEST_F(CTeConfigTest, MissingFile)
{
    TkvoCTe c;
    EXPECT_EQ(load(c), QStringLiteral("Arquivo ") + prog + QStringLiteral("cteConfig.ini não foi encontrado"));
    // A missing file leaves one line in the program folder's log and one in `LogErro`, with the
    // same text.
    EXPECT_EQ(logTails(prog + QStringLiteral("cte_exception.log")),
              QStringList{QStringLiteral("EkvoCTeConfigINIException : Arquivo ") + prog +
                          QStringLiteral("cteConfig.ini não foi encontrado")});
    EXPECT_EQ(lines(QStringLiteral("LogErro/cte_exception.log")), 1);
}

TEST_F(CTeConfigTest, EmptySectionGivesDefaultsAndCreatesFolders)
{
    // The header alone gives a valid file in which every key takes its default.
    writeConfig("[CTE]\r\n");
    TkvoCTe c;
    ASSERT_EQ(load(c), QString());
    EXPECT_EQ(c.GetAmbiente(), TAmbienteKind::akHomologacao);
    EXPECT_EQ(c.GetUF(), QStringLiteral("SP"));
    EXPECT_EQ(c.GetVersaoManual(), TVersaoManualCTe::vm300);
    EXPECT_EQ(c.GetModoOperacao(), TModoOperacao::moNormal);
    EXPECT_EQ(c.GetSectionINI(), QStringLiteral("CTE"));
    EXPECT_EQ(c.GetMaxSizeLoteEnvio(), 500);
    EXPECT_EQ(c.GetTimeOut(), 0);
    EXPECT_FALSE(c.GetValidarEsquemaAntesEnvio());
    EXPECT_FALSE(c.GetIgnoreInvalidCertificates());
    EXPECT_EQ(c.GetArquivoCadeiaCertificados(), QString());
    EXPECT_EQ(c.GetPinCode(), QString());
    // Log paths are rooted at the program folder and end with a slash, while the schema and
    // template folders default to the program folder itself.
    EXPECT_EQ(c.GetDiretorioLog(), prog + QStringLiteral("Log/"));
    EXPECT_EQ(c.GetDiretorioEsquemas(), prog);
    EXPECT_EQ(c.GetDiretorioTemplates(), prog);
    EXPECT_EQ(c.GetArquivoServidoresHom(), prog + QStringLiteral("cteServidoresHom.ini"));
    EXPECT_EQ(c.GetArquivoServidoresProd(), prog + QStringLiteral("cteServidoresProd.ini"));
    EXPECT_EQ(c.GetDiretorioTemporario(), QStringLiteral("/var/tmp/"));
    EXPECT_EQ(c.GetDacteSettings().LineDelimiter, QStringLiteral("|"));
    EXPECT_EQ(c.GetEmailSettings().TimeOut, 30000);
    EXPECT_EQ(c.GetEmailSettings().QtdeTentativas, 3);
    EXPECT_EQ(c.GetEmailSettings().UseTLS, TUseTLS::utUseRequireTLS);
    // Loading creates these folders even though the file names none of them.
    for (const char16_t* made : {u"Log", u"XmlTomadorServico"})
        EXPECT_TRUE(QFileInfo(prog + QString::fromUtf16(made)).isDir());
    // No certificate name: no signing object made while loading, and nothing logged.
    EXPECT_FALSE(QFile::exists(prog + QStringLiteral("LogErro/cte_exception.log")));
}

TEST_F(CTeConfigTest, KeyByKey)
{
    using Check = std::function<void(TkvoCTe&)>;
    const QString inner = QStringLiteral("Erro ao carregar configurações: ");
    // Each case writes a body, expects either a failure text or a passing `check`, and then
    // expects line counts in three logs. For example, an invalid `Ambiente` leaves 3 lines in
    // `LogErro` and none elsewhere, while `VersaoManual=4` leaves 2 there and 1 in `Log/`.
    const struct {
        QByteArray body;
        QString failure;   // empty: loading succeeds
        Check check;       // run after a successful load
        int errLines = 0;  // lines in LogErro/cte_exception.log
        int progLines = 0; // lines in the program folder's cte_exception.log
        int logLines = 0;  // lines in Log/cte_exception.log
    } cases[] = {
        {"[CTE]\nAmbiente=1\n", {}, [](TkvoCTe& c) { EXPECT_EQ(c.GetAmbiente(), TAmbienteKind::akProducao); }},
        {"[CTE]\nAmbiente=2\n", {}, [](TkvoCTe& c) { EXPECT_EQ(c.GetAmbiente(), TAmbienteKind::akHomologacao); }},
        {"[CTE]\nAmbiente=3\n",
         inner + QStringLiteral("Valor inválido para Ambiente: 3. Utilize: 1 (Produção) ou 2 (Homologação)"),
         {},
         3},
        {"[CTE]\nUF=sp\n", {}, [](TkvoCTe& c) { EXPECT_EQ(c.GetUF(), QStringLiteral("sp")); }},
        {"[CTE]\nUF=AN\n", inner + QStringLiteral("Valor inválido para Local: AN"), {}, 3},
        {"[CTE]\nUF=\n", inner + QStringLiteral("Valor inválido para Local: "), {}, 3},
        {"[CTE]\nVersaoManual=4.00\n", {}, [](TkvoCTe& c) { EXPECT_EQ(c.GetVersaoManual(), TVersaoManualCTe::vm400); }},
        {"[CTE]\nVersaoManual=4\n",
         inner + QStringLiteral("Versão do Manual informada: 4 não é suportada. \rUtilize: 3.00 ou 3.00a ou 4.00"),
         {},
         2,
         0,
         1},
        {"[CTE]\nVersaoManual=3.00A\n",
         inner + QStringLiteral("Versão do Manual informada: 3.00A não é suportada. \rUtilize: 3.00 ou 3.00a ou 4.00"),
         {},
         2,
         0,
         1},
        {"[CTE]\nModoOperacao=svcsp\n", {}, [](TkvoCTe& c) { EXPECT_EQ(c.GetModoOperacao(), TModoOperacao::moSVCSP); }},
        {"[CTE]\nModoOperacao=SVC\n",
         inner +
             QStringLiteral("Modo de Operação informado: SVC não é suportado. \rUtilize: NORMAL, FSDA, SVCRS, SVCSP "
                            "ou EPEC"),
         {},
         2,
         1},
        {"[MAIL]\nUseTLS=tls\n",
         inner + QStringLiteral("UseTLS informado: tls não é suportado. \rUtilize: NoTLSSupport, UseImplicitTLS, "
                                "UseRequireTLS ou UseExplicitTLS"),
         {},
         2,
         1},
        {"[CTE]\nValidarEsquema=1\nConexaoSegura=-1\n",
         {},
         [](TkvoCTe& c) {
             // Both `1` and `-1` read as true.
             EXPECT_TRUE(c.GetValidarEsquemaAntesEnvio());
             EXPECT_TRUE(c.GetConexaoSegura());
         }},
        {"[CTE]\nValidarEsquema=True\nDiagnosticMode=False\n",
         {},
         [](TkvoCTe& c) {
             // Here the word `True` reads as false for `ValidarEsquema`, and `False` reads as true
             // for `DiagnosticMode`.
             EXPECT_FALSE(c.GetValidarEsquemaAntesEnvio());
             EXPECT_TRUE(c.GetDiagnosticMode());
         }},
        {"[CTE]\nTimeOut=0x1F\nMaxSizeLoteEnvio=$1F\n[DACTE]\nQtdeCopias= 3 \n",
         {},
         [](TkvoCTe& c) {
             // `0x1F` and `$1F` are both read as hex 31, and the spaces around 3 are trimmed.
             EXPECT_EQ(c.GetTimeOut(), 31);
             EXPECT_EQ(c.GetMaxSizeLoteEnvio(), 31);
             EXPECT_EQ(c.GetDacteSettings().QtdeCopias, 3);
         }},
        {"[cte]\nproxy=\"http://p:3128\"\nUsuario=u\nSenha=s\nArquivoCadeiaCertificados=icp\\chain.pem\n"
         "IgnoreInvalidCertificates=1\nHttpLibs=curl\nPinCode=\n",
         {},
         [](TkvoCTe& c) {
             // A lowercase section name still matches, surrounding quotes are stripped from the
             // proxy, and the backslash in the path is kept.
             EXPECT_EQ(c.GetProxy(), QStringLiteral("http://p:3128"));
             EXPECT_EQ(c.GetUsuario(), QStringLiteral("u"));
             EXPECT_EQ(c.GetSenha(), QStringLiteral("s"));
             EXPECT_EQ(c.GetArquivoCadeiaCertificados(), QStringLiteral("icp\\chain.pem"));
             EXPECT_TRUE(c.GetIgnoreInvalidCertificates());
             EXPECT_EQ(c.GetHttpLibs(), QStringLiteral("curl"));
         }},
        {"[CTE]\nAnexarDactePDF=0\n[DACTE]\nModeloRetrato=r.rtm\nLineDelimiter=\n[MAIL]\nServidor=smtp\nCC=cc@x\n"
         "UseTLS=useexplicittls\n",
         {},
         [](TkvoCTe& c) {
             EXPECT_FALSE(c.GetAnexarDactePDF());
             EXPECT_EQ(c.GetDacteSettings().ModeloRetrato, QStringLiteral("r.rtm"));
             // A key absent from `[DACTE]` keeps its default, while an empty `LineDelimiter` stays
             // empty instead of falling back to the default `|`.
             EXPECT_EQ(c.GetDacteSettings().ModeloPaisagem, QStringLiteral("paisagem.rtm"));
             EXPECT_EQ(c.GetDacteSettings().LineDelimiter, QString());
             EXPECT_EQ(c.GetEmailSettings().ServidorSmtp, QStringLiteral("smtp"));
             EXPECT_EQ(c.GetEmailSettings().CC, QStringLiteral("cc@x"));
             // `UseTLS` is matched without regard to case.
             EXPECT_EQ(c.GetEmailSettings().UseTLS, TUseTLS::utUseExplicitTLS);
         }},
    };
    for (const auto& t : cases) {
        // Each case gets a fresh folder and `prog` is pointed at it, so `writeConfig` and `lines`
        // see only this case's file and logs.
        const testenv::ProgramFolder own;
        prog = own.path();
        writeConfig(t.body);
        TkvoCTe c;
        const QString failure = load(c);
        // The trace is set after loading but before the checks, so every failed expectation prints
        // the body that caused it.
        SCOPED_TRACE(t.body.toStdString());
        EXPECT_EQ(failure, t.failure);
        // `check` runs only after a successful load; a missing `check` is allowed.
        if (failure.isEmpty() && t.check)
            t.check(c);
        EXPECT_EQ(lines(QStringLiteral("LogErro/cte_exception.log")), t.errLines);
        EXPECT_EQ(lines(QStringLiteral("cte_exception.log")), t.progLines);
        EXPECT_EQ(lines(QStringLiteral("Log/cte_exception.log")), t.logLines);
    }
}

TEST_F(CTeConfigTest, RejectedCertificateNameFailsTheLoad)
{
    // A certificate name makes loading build the signing object. Its failure aborts the load, and
    // the password must stay out of the message.
    writeConfig("[CTE]\nCaminhoCertificado=nada.pfx\nSenhaCertificado=segredo\nNomeCertificado=Empresa\n");
    TkvoCTe c;
    const QString failure = load(c);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Erro ao carregar configurações: "))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("segredo")));
    const QStringList logged = logTails(prog + QStringLiteral("LogErro/cte_exception.log"));
    // The certificate store failure is logged first and the wrapping config failure second.
    ASSERT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("EkvoCTeCertStoreException : ")));
    EXPECT_TRUE(logged[1].startsWith(QStringLiteral("EkvoCTeConfigINIException : Erro ao carregar configurações: ")));
    // The name is kept even though the load failed.
    EXPECT_EQ(c.GetSignerCertificateName(), QStringLiteral("Empresa"));
}

TEST_F(CTeConfigTest, SecondLoadAndOwnSection)
{
    writeConfig("[CTE]\nDiretorioLogErro=\\Erros\nUF=RJ\nAmbiente=1\nTimeOut=9\nCaracteresRemoverAcentos=ao\n");
    TkvoCTe c;
    ASSERT_EQ(load(c), QString());
    // A leading backslash is resolved under the program folder, with a trailing slash added.
    EXPECT_EQ(c.GetDiretorioLogErro(), prog + QStringLiteral("Erros/"));
    EXPECT_EQ(c.GetCaracteresRemoverAcentos(), QStringLiteral("ao"));
    // A second load on the same object resets `UF`, `Ambiente` and the accent characters to their
    // defaults when the new file omits them. The `LogErro` folder keeps its earlier value.
    writeConfig("[CTE]\nTimeOut=5\n");
    ASSERT_EQ(load(c), QString());
    EXPECT_EQ(c.GetUF(), QStringLiteral("SP"));
    EXPECT_EQ(c.GetAmbiente(), TAmbienteKind::akHomologacao);
    EXPECT_EQ(c.GetTimeOut(), 5);
    EXPECT_EQ(c.GetCaracteresRemoverAcentos(), TkvoCustomCTe::DefaultCaracteresRemoverAcentos());
    EXPECT_EQ(c.GetDiretorioLogErro(), prog + QStringLiteral("Erros/"));

    writeConfig("[CTE]\nUF=MG\nAnexarDactePDF=0\n[CTE2]\nUF=BA\nAnexarDactePDF=1\n[DACTE]\nQtdeCopias=2\n");
    TkvoCTe own;
    // Setting the section before loading reads `[CTE2]` instead of `[CTE]`, while `[DACTE]` is
    // still read under its own name.
    own.SetSectionINI(QStringLiteral("CTE2"));
    ASSERT_EQ(load(own), QString());
    EXPECT_EQ(own.GetUF(), QStringLiteral("BA"));
    EXPECT_TRUE(own.GetAnexarDactePDF());
    EXPECT_EQ(own.GetDacteSettings().QtdeCopias, 2);
}

} // namespace
