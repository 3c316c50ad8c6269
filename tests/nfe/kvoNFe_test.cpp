/*
 * Checks TkvoNFe's construction defaults, UF validation, the version folder appended to the
 * template and schema folders, the log and data folders, and which servers file each environment
 * opens. Each test owns a temporary program folder. Relative settings resolve below it, and
 * folders created beforehand decide whether a trailing "/" appears. Failures raise exceptions and
 * append a line to LogErro/nfe_exception.log. The log() helper reads that file back, or returns
 * empty when it is absent.
 */
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "platform/text.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace nfe;

namespace {

class NFeComponentTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString p = folder.path();

    // p ends with a separator, so relative is appended as given. mkpath also creates any missing
    // parent folders.
    void mkdir(const QString& relative) const { QDir().mkpath(p + relative); }
    [[nodiscard]] QString log(const QString& relative) const
    {
        const QString path = p + relative;
        return QFile::exists(path) ? platform::decodeWindows1252(testenv::readBytes(path)) : QString();
    }
};

} // namespace

// A new TkvoNFe starts in homologation on manual vm60, with no UF or certificate names set. The
// accented-character list and the version text are compared exactly.
TEST_F(NFeComponentTest, ValuesAfterConstruction)
{
    TkvoNFe nfe;
    EXPECT_EQ(nfe.Ambiente(), akHomologacao);
    EXPECT_EQ(nfe.VersaoManual(), vm60);
    EXPECT_EQ(nfe.ModoOperacao(), moNormal);
    EXPECT_EQ(nfe.TipoCertificado(), ckMemory);
    EXPECT_TRUE(nfe.SalvarLogsEmDisco());
    EXPECT_FALSE(nfe.IgnoreInvalidCertificates());
    EXPECT_FALSE(nfe.ConexaoSegura());
    EXPECT_TRUE(nfe.AnexarDanfePDF());
    EXPECT_TRUE(nfe.AtualizarArquivoServidores());
    EXPECT_TRUE(nfe.DiagnosticMode());
    EXPECT_EQ(nfe.MaxSizeLoteEnvio(), 500);
    EXPECT_EQ(nfe.TimeOut(), 0);
    EXPECT_TRUE(nfe.UF().isEmpty());
    EXPECT_TRUE(nfe.GetLocalCode().isEmpty());
    EXPECT_TRUE(nfe.SectionINI().isEmpty());
    EXPECT_EQ(nfe.GetNomeCertificado().Count(), 0);
    EXPECT_EQ(TkvoNFe::Versao(), QStringLiteral("14.1.2.21"));
    EXPECT_EQ(nfe.CaracteresRemoverAcentos(), QStringLiteral("áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª"));

    // The base class alone leaves the flags its derived class turns on.
    TkvoCustomNFe base;
    // The base class leaves these flags false, so true values on TkvoNFe come from the derived
    // class.
    EXPECT_FALSE(base.AnexarDanfePDF());
    EXPECT_FALSE(base.DiagnosticMode());
}

// SetUF stores the text in upper case and sets the matching local code. It accepts "AN" even
// though the 27-entry UF table does not list it.
TEST_F(NFeComponentTest, UfListAcceptsTheNationalEnvironmentButTheCodeTableDoesNot)
{
    mkdir(QStringLiteral("LogErro"));
    TkvoNFe nfe;
    const std::pair<QString, QString> accepted[] = {
        {QStringLiteral("sp"), QStringLiteral("35")},
        {QStringLiteral("AN"), QStringLiteral("91")},
        {QStringLiteral("Rs"), QStringLiteral("43")},
        {QStringLiteral("TO"), QStringLiteral("17")},
    };
    for (const auto& [uf, code] : accepted) {
        nfe.SetUF(uf);
        EXPECT_EQ(nfe.UF(), platform::asciiUpper(uf));
        EXPECT_EQ(nfe.GetLocalCode(), code);
    }
    // UF_SIGLA and UF_CODIGO are parallel: the same index gives a state and its code, as SP and 35
    // at index 24.
    EXPECT_EQ(UF_SIGLA.size(), 27U);
    EXPECT_EQ(std::find(UF_SIGLA.begin(), UF_SIGLA.end(), QStringLiteral("AN")), UF_SIGLA.end());
    EXPECT_EQ(UF_SIGLA.at(24), QStringLiteral("SP"));
    EXPECT_EQ(UF_CODIGO.at(24), QStringLiteral("35"));

    // Each rejected value throws EkvoCheckParams and leaves the previous UF in place, so "TO" from
    // the last accepted case remains.
    for (const QString& rejected : {QStringLiteral("XX"), QString(), QStringLiteral(" SP")}) {
        try {
            nfe.SetUF(rejected);
            ADD_FAILURE() << "accepted " << rejected.toStdString();
        } catch (const EkvoCheckParams& e) {
            EXPECT_EQ(e.message(), QStringLiteral("a sigla da UF ") + rejected + QStringLiteral(", é inválida."));
        }
    }
    EXPECT_EQ(nfe.UF(), QStringLiteral("TO"));
    EXPECT_TRUE(log(QStringLiteral("LogErro/nfe_exception.log"))
                    .contains(QStringLiteral("EkvoCheckParams : a sigla da UF XX")));
}

// Any version marker in the configured path is stripped before "vm60/" is appended. Traced:
// "Templates\vm50a\" becomes p+"Templates/" and then p+"Templates/vm60/".
// "Modelos/vm30antigo/Templates/" is cut at vm30, leaving "Modelos", which then gets "vm60/".
TEST_F(NFeComponentTest, TemplateAndSchemaFoldersGetTheCurrentVersionFolder)
{
    mkdir(QStringLiteral("Templates"));
    mkdir(QStringLiteral("Modelos/vm40"));
    mkdir(QStringLiteral("Modelos/vm30antigo/Templates"));
    struct Case {
        QString configured;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("\\Templates"), p + QStringLiteral("Templates/vm60/")},
        {QStringLiteral("Templates\\vm50a\\"), p + QStringLiteral("Templates/vm60/")},
        {p + QStringLiteral("Modelos/vm40/"), p + QStringLiteral("Modelos/vm60/")},
        {p + QStringLiteral("Modelos/VM40"), p + QStringLiteral("Modelos/vm60/")},
        {p + QStringLiteral("Modelos/vm30antigo/Templates/"), p + QStringLiteral("Modelos/vm60/")},
        // A missing folder loses its last name before the version folder is added.
        {QStringLiteral("/X/Esquemas"), QStringLiteral("/X/vm60/")},
        {QStringLiteral("\\Faltando"), p + QStringLiteral("vm60/")},
        {QStringLiteral("/X/Esquemas/vm40/"), QStringLiteral("/X/Esquemas/vm60/")},
    };
    // A new component is made per case so that one case's folder cannot carry into the next.
    for (const Case& c : cases) {
        TkvoNFe nfe;
        nfe.SetDiretorioTemplates(c.configured);
        nfe.SetDiretorioEsquemas(c.configured);
        EXPECT_EQ(nfe.DiretorioTemplates(), c.expected) << c.configured.toStdString();
        EXPECT_EQ(nfe.DiretorioEsquemas(), c.expected) << c.configured.toStdString();
    }
    // Unset: "Templates" and "Esquemas" below the program folder, existing or not.
    TkvoNFe nfe;
    EXPECT_EQ(nfe.DiretorioTemplates(), p + QStringLiteral("Templates/vm60/"));
    EXPECT_EQ(nfe.DiretorioEsquemas(), p + QStringLiteral("Esquemas/vm60/"));
}

// vm202a shares the vm30 folder, and every other version has a folder of its own name.
TEST_F(NFeComponentTest, EachLayoutVersionHasItsFolder)
{
    mkdir(QStringLiteral("Templates"));
    const std::pair<TVersaoManual, QString> cases[] = {
        {vm202a, QStringLiteral("vm30/")}, {vm30, QStringLiteral("vm30/")},   {vm40, QStringLiteral("vm40/")},
        {vm50, QStringLiteral("vm50/")},   {vm50a, QStringLiteral("vm50a/")}, {vm60, QStringLiteral("vm60/")},
    };
    // One object is reused, so the folder read after each SetVersaoManual must reflect only that
    // version, never an earlier one.
    TkvoCustomNFe nfe;
    for (const auto& [versao, pasta] : cases) {
        nfe.SetVersaoManual(versao);
        EXPECT_EQ(nfe.DiretorioTemplates(), p + QStringLiteral("Templates/") + pasta);
    }
    // Out of range: refused with its own message.
    nfe.SetVersaoManual(static_cast<TVersaoManual>(6));
    try {
        (void)nfe.DiretorioTemplates();
        ADD_FAILURE() << "no exception";
    } catch (const EkvoNFeVersaoManualException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Não foi possível completar o processo. A versão do manual não é válida."));
    }
}

TEST_F(NFeComponentTest, LogFoldersAndTheFoldersTheSettersCreate)
{
    TkvoNFe nfe;
    // The default log folder reads back with "/" below the program folder. Absolute and relative
    // settings both come back with a trailing "/".
    EXPECT_EQ(nfe.DiretorioLog(), p + QStringLiteral("Log/"));
    nfe.SetDiretorioLog(QStringLiteral("/tmp"));
    EXPECT_EQ(nfe.DiretorioLog(), QStringLiteral("/tmp/"));
    nfe.SetDiretorioLog(QStringLiteral("Logs\\NFe"));
    EXPECT_EQ(nfe.DiretorioLog(), p + QStringLiteral("Logs/NFe/"));

    // The error-log folder: an unreadable setting falls back to the program's LogErro folder.
    EXPECT_EQ(nfe.DiretorioLogErro(), p + QStringLiteral("LogErro/"));
    // Reading the default error-log folder does not create it.
    EXPECT_FALSE(QDir(p + QStringLiteral("LogErro")).exists());
    nfe.SetDiretorioLogErro(QStringLiteral("Erros"));
    EXPECT_EQ(nfe.DiretorioLogErro(), p + QStringLiteral("Erros/"));
    // Setting the error-log folder creates it.
    EXPECT_TRUE(QDir(p + QStringLiteral("Erros")).exists());
    testenv::writeBytes(p + QStringLiteral("arquivo"), "x");
    // A folder below a plain file cannot be created, so the getter falls back to p+"LogErro/".
    nfe.SetDiretorioLogErro(p + QStringLiteral("arquivo/sub"));
    EXPECT_EQ(nfe.DiretorioLogErro(), p + QStringLiteral("LogErro/"));

    // An empty setting falls back to XmlDestinatario below the program folder. All three setters
    // create the folders they are given.
    nfe.SetDiretorioXmlDestinatario(QString());
    nfe.SetDiretorioDownloads(QStringLiteral("Baixados"));
    nfe.SetDiretorioTemporario(QStringLiteral("Temp\\NFe"));
    EXPECT_EQ(nfe.DiretorioXmlDestinatario(), p + QStringLiteral("XmlDestinatario/"));
    EXPECT_EQ(nfe.DiretorioDownloads(), p + QStringLiteral("Baixados/"));
    // Expanded when set, before the folder existed: no separator was added.
    EXPECT_EQ(nfe.DiretorioTemporario(), p + QStringLiteral("Temp/NFe"));
    for (const QString& created :
         {QStringLiteral("XmlDestinatario"), QStringLiteral("Baixados"), QStringLiteral("Temp/NFe")})
        EXPECT_TRUE(QDir(p + created).exists()) << created.toStdString();
}

// GetServersIni opens the servers file of the current Ambiente: homologation by default,
// production after SetAmbiente(akProducao). An empty error-log setting makes the failure below
// land in the fallback LogErro/ folder, which the test then reads.
TEST_F(NFeComponentTest, ServersListOfTheCurrentEnvironment)
{
    TkvoNFe nfe;
    nfe.SetDiretorioLogErro(QString());
    nfe.SetArquivoServidoresHom(QStringLiteral("nfeServidoresHom.ini"));
    nfe.SetArquivoServidoresProd(QStringLiteral("Servidores\\nfeServidoresProd.ini"));
    // The setter stores the expanded path even though the file does not exist yet.
    EXPECT_EQ(nfe.ArquivoServidoresHom(), p + QStringLiteral("nfeServidoresHom.ini"));
    try {
        (void)nfe.GetServersIni();
        ADD_FAILURE() << "no exception";
    } catch (const EkvoFileNotFoundException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O arquivo de servidores informado não existe: ") + p +
                                   QStringLiteral("nfeServidoresHom.ini"));
    }
    EXPECT_TRUE(log(QStringLiteral("LogErro/nfe_exception.log")).contains(QStringLiteral("EkvoFileNotFoundException")));

    // Files created after the setters are found on the next call, so existence is checked on each
    // read, not when the path is set.
    testenv::writeBytes(p + QStringLiteral("nfeServidoresHom.ini"), "[SP]\r\nnfeConsultaDFe=https://hom\r\n");
    testenv::writeBytes(p + QStringLiteral("Servidores/nfeServidoresProd.ini"),
                        "[SP]\r\nnfeConsultaDFe=https://prod\r\n");
    EXPECT_EQ(nfe.GetServersIni().readString(QStringLiteral("SP"), QStringLiteral("nfeConsultaDFe"), QString()),
              QStringLiteral("https://hom"));
    nfe.SetAmbiente(akProducao);
    EXPECT_EQ(nfe.GetServersIni().readString(QStringLiteral("SP"), QStringLiteral("nfeConsultaDFe"), QString()),
              QStringLiteral("https://prod"));
}
