/*
 * Exercises the kvoNFeUtils string converters, request-code lookups, the tag search and the path
 * helpers. Strict converters throw an exception that carries the rejected text and append a line
 * to nfe_exception.log in the log folder they are given. The fixture reads that log back as
 * Windows-1252 text. Tolerant converters never throw and fall back to a default. Path tests first
 * create folders under the fixture's temporary program folder, because the helpers add a trailing
 * separator only to paths that already exist.
 */
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/text.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace nfe;

namespace {

// Suffix shared by every rejected-version message. The message text itself contains a bare "\r"
// before the list of accepted values.
const QString kVersaoUse = QStringLiteral(" não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0, 5.0, 5.0a ou 6.0");
const QString kModoUse = QStringLiteral(" não é suportado. \rUtilize: Normal, EPEC, SVCAN ou SVCRS");
const QString kTlsUse =
    QStringLiteral(" não é suportado. \rUtilize: NoTLSSupport, UseImplicitTLS, UseRequireTLS ou UseExplicitTLS");

// Each test gets its own program folder. SetUp creates LogErro/ there so the converters can write
// their log before any test body runs.
class NFeUtilsTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    // This relies on folder being declared, and therefore constructed, before logDir. Reordering
    // the two members would call file() on an object that does not yet exist.
    QString logDir = folder.file(QStringLiteral("LogErro/"));
    void SetUp() override { QDir().mkpath(logDir); }

    // Decodes the log from Windows-1252 so that the accented messages compare equal as QStrings.
    [[nodiscard]] QString logText() const
    {
        return platform::decodeWindows1252(testenv::readBytes(logDir + QStringLiteral("nfe_exception.log")));
    }
};

} // namespace

// Accepted versions must match exactly and must convert back to the same text through
// VersaoManualToStr.
TEST_F(NFeUtilsTest, VersaoManualMatchesExactlyAndNamesTheRejectedText)
{
    const std::pair<QString, TVersaoManual> accepted[] = {
        {QStringLiteral("2.0.2a"), vm202a}, {QStringLiteral("3.0"), vm30},   {QStringLiteral("4.0"), vm40},
        {QStringLiteral("5.0"), vm50},      {QStringLiteral("5.0a"), vm50a}, {QStringLiteral("6.0"), vm60},
    };
    for (const auto& [text, versao] : accepted) {
        EXPECT_EQ(StrToVersaoManual(text, logDir), versao) << text.toStdString();
        EXPECT_EQ(VersaoManualToStr(versao), text);
    }
    // Each rejected text must throw: case differs in "5.0A", spaces surround the text, "6" is a
    // prefix, and the last is empty. Reaching ADD_FAILURE means the text was accepted.
    for (const QString& rejected :
         {QStringLiteral("5.0A"), QStringLiteral(" 6.0"), QStringLiteral("6.0 "), QStringLiteral("6"), QString()}) {
        try {
            (void)StrToVersaoManual(rejected, logDir);
            ADD_FAILURE() << "accepted " << rejected.toStdString();
        } catch (const EkvoNFeVersaoManualException& e) {
            // The message embeds the rejected text unchanged. For example, "6" gives "Versão do
            // Manual informada: 6" followed by kVersaoUse.
            EXPECT_EQ(e.message(), QStringLiteral("Versão do Manual informada: ") + rejected + kVersaoUse);
        }
    }
    // One rejection is enough to show that the exception was logged in logDir as "class name :
    // message".
    EXPECT_TRUE(logText().contains(QStringLiteral("EkvoNFeVersaoManualException : Versão do Manual informada: 5.0A")));
}

// Unlike the manual version, these two converters ignore case ("svcan", "USEEXPLICITTLS"). Spaces
// still count, so "Svc an" is rejected.
TEST_F(NFeUtilsTest, ModoOperacaoAndUseTlsIgnoreCaseAndKeepTheRejectedTextAsGiven)
{
    const std::pair<QString, TModoOperacao> modos[] = {
        {QStringLiteral("Normal"), moNormal},
        {QStringLiteral("svcan"), moSVCAN},
        {QStringLiteral("SvCrS"), moSVCRS},
        {QStringLiteral("EPEC"), moEPEC},
    };
    for (const auto& [text, modo] : modos)
        EXPECT_EQ(StrToModoOperacao(text, logDir), modo) << text.toStdString();

    const std::pair<QString, TUseTLS> tls[] = {
        {QStringLiteral("notlssupport"), utNoTLSSupport},
        {QStringLiteral("UseImplicitTLS"), utUseImplicitTLS},
        {QStringLiteral("UseRequireTLS"), utUseRequireTLS},
        {QStringLiteral("USEEXPLICITTLS"), utUseExplicitTLS},
    };
    for (const auto& [text, value] : tls)
        EXPECT_EQ(StrToUseTLS(text, logDir), value) << text.toStdString();

    // Each rejection is wrapped in a lambda so that one loop can check calls to both converters.
    struct Rejection {
        std::function<void()> call;
        QString message;
    };
    const Rejection rejections[] = {
        {[&] { (void)StrToModoOperacao(QString(), logDir); }, QStringLiteral("Modo Operação informado: ") + kModoUse},
        {[&] { (void)StrToModoOperacao(QStringLiteral("Svc an"), logDir); },
         QStringLiteral("Modo Operação informado: Svc an") + kModoUse},
        {[&] { (void)StrToUseTLS(QStringLiteral("tls"), logDir); }, QStringLiteral("UseTLS informado: tls") + kTlsUse},
    };
    for (const Rejection& r : rejections) {
        try {
            r.call();
            ADD_FAILURE() << "accepted, expected " << r.message.toStdString();
        } catch (const EkvoNFeModoOperacaoException& e) {
            EXPECT_EQ(e.message(), r.message);
            EXPECT_EQ(e.className(), QStringLiteral("EkvoNFeModoOperacaoException"));
        }
    }
}

// Tolerant converters ignore case and never throw. Unknown or empty text becomes ckFile for
// certificates and fvDesabilitado for duplex printing, including "ambos".
TEST(NFeUtilsConverters, TolerantConvertersFallBackToTheirDefault)
{
    const std::pair<QString, TCertificadoKind> certificados[] = {
        {QString(), ckFile},
        {QStringLiteral("file"), ckFile},
        {QStringLiteral("FiLe"), ckFile},
        {QStringLiteral("anything"), ckFile},
        {QStringLiteral("memory"), ckMemory},
        {QStringLiteral("LocalMachine"), ckLocalMachine},
        {QStringLiteral("activedirectory"), ckActiveDiretory},
        {QStringLiteral("SmartCard"), ckSmartCard},
    };
    for (const auto& [text, kind] : certificados)
        EXPECT_EQ(StrToTipoCertificado(text), kind) << text.toStdString();

    const std::pair<QString, TImprimirFrenteVersoKind> frenteVerso[] = {
        {QStringLiteral("horizontal"), fvHorizontal},
        {QStringLiteral("VERTICAL"), fvVertical},
        {QStringLiteral("Desabilitado"), fvDesabilitado},
        {QStringLiteral("ambos"), fvDesabilitado},
        {QString(), fvDesabilitado},
    };
    for (const auto& [text, kind] : frenteVerso)
        EXPECT_EQ(StrToImprimirFrenteVerso(text), kind) << text.toStdString();
}

// The environment maps to "1" for production and "2" for homologation. The UF lookup ignores case
// but not spaces, and it also knows "AN".
TEST(NFeUtilsConverters, RequestCodes)
{
    EXPECT_EQ(GetTipoAmbiente(akProducao), QStringLiteral("1"));
    EXPECT_EQ(GetTipoAmbiente(akHomologacao), QStringLiteral("2"));

    EXPECT_EQ(GetDescricaoManifestacao(tmdConfirmacaoOperacao), QStringLiteral("Confirmacao da Operacao"));
    EXPECT_EQ(GetDescricaoManifestacao(tmdCienciaOperacao), QStringLiteral("Ciencia da Operacao"));
    EXPECT_EQ(GetDescricaoManifestacao(tmdDesconhecimentoOperacao), QStringLiteral("Desconhecimento da Operacao"));
    EXPECT_EQ(GetDescricaoManifestacao(tmdOperacaoNaoRealizada), QStringLiteral("Operacao nao Realizada"));
    // A value that is none of the listed enumerators gets an empty description, not an exception.
    EXPECT_EQ(GetDescricaoManifestacao(static_cast<TTipoManifestacaoDestinatario>(210230)), QString());

    const std::pair<QString, QString> ufs[] = {
        {QStringLiteral("AN"), QStringLiteral("91")},
        {QStringLiteral("sp"), QStringLiteral("35")},
        {QStringLiteral("AC"), QStringLiteral("12")},
        {QStringLiteral("To"), QStringLiteral("17")},
        {QStringLiteral("DF"), QStringLiteral("53")},
        {QStringLiteral("XX"), QString()},
        {QString(), QString()},
        {QStringLiteral(" SP"), QString()},
    };
    for (const auto& [uf, code] : ufs)
        EXPECT_EQ(GetCodeUF(uf), code) << uf.toStdString();
}

// The search runs on plain text, with no XML parsing. It finds the opening tag even when that tag
// carries attributes, as infEvento does, and returns everything up to the next closing tag. With
// repeated tags only the first counts. An empty element and an absent tag both give an empty
// string.
TEST(NFeUtilsConverters, ValueTagIsATextSearch)
{
    const QString answer = QStringLiteral("<retEvento versao=\"1.00\"><infEvento xmlns=\"http://www.portalfiscal.inf."
                                          "br/nfe\"><cStat>135</cStat><chNFe>352401</chNFe></infEvento></retEvento>");
    struct Case {
        QString tag;
        QString text;
        QString value;
    };
    const Case cases[] = {
        {QStringLiteral("cStat"), answer, QStringLiteral("135")},
        {QStringLiteral("infEvento"), answer, QStringLiteral("<cStat>135</cStat><chNFe>352401</chNFe>")},
        {QStringLiteral("xMotivo"), answer, QString()},
        {QStringLiteral("a"), QStringLiteral("<a></a>"), QString()},
        {QStringLiteral("a"), QStringLiteral("<a>x</a><a>y</a>"), QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetValueTag(c.tag, c.text), c.value) << c.tag.toStdString() << " in " << c.text.toStdString();
}

// FixSlash appends "/" only when the path names an existing folder that has no trailing separator,
// and either "/" or "\" counts as already present. Files, missing paths and the empty string are
// left unchanged.
TEST_F(NFeUtilsTest, FixSlashAddsOneSeparatorToExistingFoldersOnly)
{
    QDir().mkpath(folder.file(QStringLiteral("Log")));
    testenv::writeBytes(folder.file(QStringLiteral("file.ini")), "x");
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {folder.file(QStringLiteral("Log")), folder.file(QStringLiteral("Log/"))},
        {folder.file(QStringLiteral("Log/")), folder.file(QStringLiteral("Log/"))},
        {folder.file(QStringLiteral("Log\\")), folder.file(QStringLiteral("Log\\"))},
        {folder.file(QStringLiteral("file.ini")), folder.file(QStringLiteral("file.ini"))},
        {folder.file(QStringLiteral("missing")), folder.file(QStringLiteral("missing"))},
    };
    for (const auto& [given, expected] : cases) {
        // FixSlash edits its argument in place, so each case works on a copy.
        QString path = given;
        FixSlash(path);
        EXPECT_EQ(path, expected);
    }
}

// Relative paths are joined to the program folder, even with a leading backslash, and backslashes
// become "/". The trailing "/" is added only when the result exists. A path starting with two
// separators counts as a network path and is not joined.
TEST_F(NFeUtilsTest, ExpandPathResolvesAgainstTheProgramFolder)
{
    const QString p = folder.path();
    // p already ends with a separator, so names are appended to it directly.
    QDir().mkpath(p + QStringLiteral("Templates"));
    testenv::writeBytes(p + QStringLiteral("nfeServidoresHom.ini"), "[SP]\r\n");
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("Log\\"), p + QStringLiteral("Log/")}, // missing: no separator added
        {QStringLiteral("Log"), p + QStringLiteral("Log")},
        {QStringLiteral("\\Templates"), p + QStringLiteral("Templates/")}, // leading '\': still relative
        {QStringLiteral("Templates"), p + QStringLiteral("Templates/")},
        {QStringLiteral("nfeServidoresHom.ini"), p + QStringLiteral("nfeServidoresHom.ini")},
        {p + QStringLiteral("Templates"), p + QStringLiteral("Templates/")}, // absolute, existing
        {QStringLiteral("/nonexistent/Esquemas"), QStringLiteral("/nonexistent/Esquemas")},
        {QStringLiteral("\\\\servidor\\nfe\\Log"), QStringLiteral("//servidor/nfe/Log")}, // network, used as is
        {QStringLiteral("//tmp"), QStringLiteral("//tmp/")}, // network form naming a folder
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(ExpandPath(given), expected) << given.toStdString();
}

TEST_F(NFeUtilsTest, AbsolutePathIsNotReadBelowTheProgramFolder)
{
    // "<program folder>/nonexistent/x" exists, but "/nonexistent/x" is absolute and never read below the folder.
    QDir().mkpath(folder.file(QStringLiteral("nonexistent/x")));
    EXPECT_EQ(ExpandPath(QStringLiteral("/nonexistent/x")), QStringLiteral("/nonexistent/x"));
    // ExpandPathFull does resolve the relative form below the program folder, and it adds "/"
    // because that folder exists.
    EXPECT_EQ(ExpandPathFull(QStringLiteral("nonexistent/x")), folder.file(QStringLiteral("nonexistent/x/")));
}

// With an empty argument, GetActualDir returns the program folder, which is taken from the
// environment variable. Pointing that variable at a missing folder makes ExpandPath throw. The
// message names that folder with a trailing "/".
TEST_F(NFeUtilsTest, GetActualDirFailsWhenTheProgramFolderIsGone)
{
    EXPECT_EQ(GetActualDir(QString()), folder.path());
    const QByteArray previous = qgetenv("TAVORIM_PROGRAM_DIR");
    qputenv("TAVORIM_PROGRAM_DIR", QFile::encodeName(folder.file(QStringLiteral("gone"))));
    try {
        (void)ExpandPath(QStringLiteral("Log"));
        ADD_FAILURE() << "no exception";
    } catch (const EkvoNFeDirNotFoundException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Não foi possível encontrar o Diretório Atual: ") +
                                   folder.file(QStringLiteral("gone/")));
    }
    // Restores the variable's earlier value so that later tests see the same program folder as
    // before.
    qputenv("TAVORIM_PROGRAM_DIR", previous);
}

// Version markers are tried in a fixed list order, ignoring case. The first marker found cuts the
// path at its position, dropping the separator before it and everything after. FixSlash then runs.
// Traced: in "/a/vm60/b/vm30/c", vm30 is tried before vm60, so the cut lands at "/vm30" and leaves
// "/a/vm60/b". "vm5" is not a marker, so that path is unchanged.
TEST_F(NFeUtilsTest, RemoveVersaoManualDoPathCutsTheFirstListedMarker)
{
    const QString p = folder.path();
    QDir().mkpath(p + QStringLiteral("Templates/vm60"));
    const std::pair<QString, QString> cases[] = {
        {p + QStringLiteral("Templates/vm60/"), p + QStringLiteral("Templates/")},
        {p + QStringLiteral("Templates/VM60"), p + QStringLiteral("Templates/")},
        {QStringLiteral("/x/Esquemas/vm40/sub/"), QStringLiteral("/x/Esquemas")},
        {QStringLiteral("/a/vm60/b/vm30/c"), QStringLiteral("/a/vm60/b")}, // list order decides, not position
        {QStringLiteral("/a/Vm50a/"), QStringLiteral("/a")},
        {QStringLiteral("C:\\Modelos\\vm40\\"), QStringLiteral("C:\\Modelos")},
        {QStringLiteral("/a/vm5/"), QStringLiteral("/a/vm5/")},
        {p + QStringLiteral("Templates"), p + QStringLiteral("Templates/")}, // no marker: FixSlash only
    };
    for (const auto& [given, expected] : cases) {
        QString path = given;
        RemoveVersaoManualDoPath(path);
        EXPECT_EQ(path, expected) << given.toStdString();
    }
}
