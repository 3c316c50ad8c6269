/*
 * Tests the TkvoCTe component: its defaults, state and environment codes, template lookup, folder
 * resolution relative to the program folder, server-list lookup per operation mode, request and
 * response log files with their callbacks, and how settings reach the corvix object returned by
 * GetGov. The fixture gives each test a fresh program folder, and errLog points at the exception
 * log inside it. Each raised component exception appends lines to that log; tests count or match
 * them through logTails. raisedMessage checks both the exact exception class name and the message.
 */
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "ctetest.h"
#include "support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace cte;
using ctetest::logTails;
using ctetest::raisedMessage;

namespace {

// Members initialise in declaration order, so folder exists before prog and errLog are built from
// its path.
class CTeComponentTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString prog = folder.path();
    // Relative to the program folder, matching the default LogErro/ folder checked in FolderRules.
    QString errLog = prog + QStringLiteral("LogErro/cte_exception.log");
};

TEST_F(CTeComponentTest, DefaultsAfterCreate)
{
    TkvoCTe c;
    EXPECT_EQ(c.GetAmbiente(), TAmbienteKind::akHomologacao);
    EXPECT_EQ(c.GetUF(), QStringLiteral("SP"));
    EXPECT_EQ(c.GetVersaoManual(), TVersaoManualCTe::vm300);
    EXPECT_EQ(c.GetVersaoManualCustom(), TVersaoManualCTe::vm300);
    EXPECT_EQ(c.VersaoManualStr(), QStringLiteral("3.00"));
    EXPECT_EQ(c.GetModoOperacao(), TModoOperacao::moNormal);
    EXPECT_EQ(c.GetTipoCertificado(), TCertificadoKind::ckFile);
    EXPECT_FALSE(c.GetConexaoSegura());
    EXPECT_FALSE(c.GetIgnoreInvalidCertificates());
    EXPECT_EQ(c.GetMaxSizeLoteEnvio(), 500);
    EXPECT_EQ(c.GetMappingFileName(), QStringLiteral("MappingCTe.txt"));
    EXPECT_TRUE(c.GetSalvarLogsEmDisco());
    EXPECT_TRUE(c.GetDiagnosticMode());
    // The DACTE settings follow the manual version; SetVersaoManual below changes both.
    EXPECT_EQ(c.GetDacteSettings().VersaoManual, QStringLiteral("3.00"));
    EXPECT_EQ(c.GetDacteSettings().QtdeCopias, 1);
    EXPECT_EQ(c.GetDacteSettings().ModeloRetrato, QStringLiteral("retrato.rtm"));
    EXPECT_EQ(c.GetCaracteresRemoverAcentos().size(), 50);
    // 27 entries of the form "UF=code", from "AC=12" to "TO=17".
    EXPECT_EQ(c.GetLocalList().size(), 27);
    EXPECT_EQ(c.GetLocalList().first(), QStringLiteral("AC=12"));
    EXPECT_EQ(c.GetLocalList().last(), QStringLiteral("TO=17"));
    EXPECT_EQ(c.GetVersao(), QStringLiteral("14.1.0.1"));
    c.SetVersaoManual(TVersaoManualCTe::vm400);
    EXPECT_EQ(c.GetDacteSettings().VersaoManual, QStringLiteral("4.00"));
}

TEST_F(CTeComponentTest, StateRuleCodeAndEnvironmentText)
{
    TkvoCTe c;
    c.SetUF(QStringLiteral("sp"));
    // The state is stored as typed, while the code lookup ignores case: "sp" gives "35".
    EXPECT_EQ(c.GetUF(), QStringLiteral("sp"));
    EXPECT_EQ(c.GetLocalCode(), QStringLiteral("35"));
    // Both an unknown code and an empty one are refused with the value in the message, the stored
    // state stays unchanged, and one log line is written for each refusal.
    for (const QString& bad : {QStringLiteral("AN"), QString()}) {
        EXPECT_EQ(raisedMessage<EkvoCTeException>([&] { c.SetUF(bad); }, QStringLiteral("EkvoCTeException")),
                  QStringLiteral("Valor inválido para Local: ") + bad);
        EXPECT_EQ(c.GetUF(), QStringLiteral("sp"));
    }
    EXPECT_EQ(logTails(errLog).size(), 2);

    EXPECT_EQ(c.GetTipoAmbiente(), QStringLiteral("2"));
    c.SetAmbiente(TAmbienteKind::akProducao);
    EXPECT_EQ(c.GetTipoAmbiente(), QStringLiteral("1"));
    c.SetAmbiente(static_cast<TAmbienteKind>(7));
    // An enum value outside the defined ones gives an empty text rather than raising.
    EXPECT_EQ(c.GetTipoAmbiente(), QString());
}

TEST_F(CTeComponentTest, TemplateKeyFromVersionAndState)
{
    TkvoCTe c;
    c.SetUF(QStringLiteral("sp"));
    EXPECT_TRUE(c.LoadTemplate(QStringLiteral("consultadfe_soap.xml")).startsWith(QStringLiteral("<?xml ")));
    // Not found: the key as built (state as stored) in the message, one line for the lookup's failure and one for
    // the component's re-raise.
    EXPECT_EQ(raisedMessage<EkvoCTeException>([&] { (void)c.LoadTemplate(QStringLiteral("naoexiste.xml")); },
                                              QStringLiteral("EkvoCTeException")),
              QStringLiteral("Arquivo de template não encontrado: 3.00\\sp\\naoexiste.xml"));
    // For vm200 the version part of the key is empty, so the key starts with a backslash.
    c.SetVersaoManual(TVersaoManualCTe::vm200);
    EXPECT_EQ(raisedMessage<EkvoCTeException>([&] { (void)c.LoadTemplate(QStringLiteral("consultadfe.xml")); },
                                              QStringLiteral("EkvoCTeException")),
              QStringLiteral("Arquivo de template não encontrado: \\sp\\consultadfe.xml"));
    // Each missing template writes two log lines: one from the lookup's own exception and one from
    // the component's re-raise.
    EXPECT_EQ(
        logTails(errLog),
        (QStringList{QStringLiteral("EkvoCTeTemplateNotFoundException : Arquivo de template não encontrado: "
                                    "3.00\\sp\\naoexiste.xml"),
                     QStringLiteral("EkvoCTeException : Arquivo de template não encontrado: 3.00\\sp\\naoexiste.xml"),
                     QStringLiteral("EkvoCTeTemplateNotFoundException : Arquivo de template não encontrado: "
                                    "\\sp\\consultadfe.xml"),
                     QStringLiteral("EkvoCTeException : Arquivo de template não encontrado: \\sp\\consultadfe.xml")}));
}

TEST_F(CTeComponentTest, FolderRules)
{
    TkvoCTe c;
    // The default log folder is created when it is read.
    EXPECT_EQ(c.GetDiretorioLog(), prog + QStringLiteral("Log/"));
    EXPECT_TRUE(QFileInfo(prog + QStringLiteral("Log")).isDir());
    // Backslashes become slashes, a leading separator still means relative to the program folder,
    // and a trailing slash is added.
    c.SetDiretorioLog(QStringLiteral("\\deep\\Logs"));
    EXPECT_EQ(c.GetDiretorioLog(), prog + QStringLiteral("deep/Logs/"));

    // A missing schema folder falls back to its parent; an existing one is itself.
    EXPECT_EQ(c.GetDiretorioEsquemas(), prog);
    QDir().mkpath(prog + QStringLiteral("Esquemas"));
    EXPECT_EQ(c.GetDiretorioEsquemas(), prog + QStringLiteral("Esquemas/"));

    c.SetMappingFileNameCCe(QString());
    // With the mapping file name cleared, the default is built under the schema folder and the
    // manual version.
    EXPECT_EQ(c.GetMappingFileNameCCe(), prog + QStringLiteral("Esquemas/3.00/MappingCCeCTe.txt"));

    c.SetDiretorioTemplates(QStringLiteral("\\Templates"));
    // Changing the templates folder does not move this file; it stays in the program folder.
    EXPECT_EQ(c.GetAllowedElementsFile(), prog + QStringLiteral("elementospermitidos.bin"));

    EXPECT_EQ(c.GetDiretorioLogErro(), prog + QStringLiteral("LogErro/"));
    c.SetDiretorioLogErro(QStringLiteral("\\Erros"));
    c.SetDiretorioLogErro(QString()); // ignored
    EXPECT_EQ(c.GetDiretorioLogErro(), prog + QStringLiteral("Erros/"));

    c.SetDiretorioTemporario(QStringLiteral("Tmp"));
    EXPECT_EQ(c.GetDiretorioTemporario(), prog + QStringLiteral("Tmp/"));
    // Reading this folder also creates it on disk.
    EXPECT_EQ(c.GetDiretorioXmlTomadorServico(), prog + QStringLiteral("XmlTomadorServico/"));
    EXPECT_TRUE(QFileInfo(prog + QStringLiteral("XmlTomadorServico")).isDir());
}

TEST_F(CTeComponentTest, ServerListLookup)
{
    // SP, SVCRS and SVCSP each define the key, SVCSP with a lower-case key name; MG defines the
    // key with an empty value.
    testenv::writeBytes(
        prog + QStringLiteral("cteServidoresHom.ini"),
        "[SP]\r\nCTeDistribuicaoDFe=https://hom.sp/dfe\r\n[SVCRS]\r\nCTeDistribuicaoDFe=https://hom.rs/dfe\r\n"
        "[SVCSP]\r\nctedistribuicaodfe=https://hom.svcsp/dfe\r\n[MG]\r\nCTeDistribuicaoDFe=\r\n");
    TkvoCTe c;
    c.SetModoOperacao(TModoOperacao::moNormal);
    const QString hom = prog + QStringLiteral("cteServidoresHom.ini");
    const QString key = QStringLiteral("CTeDistribuicaoDFe");
    // Normal and EPEC look in the state's section without regard to case. SVCRS and SVCSP use
    // their own sections whatever the state. An empty value, an absent section, and the FSDA or
    // NFF modes all fail.
    const struct {
        TModoOperacao mode;
        const char16_t* uf;
        const char16_t* address; // empty: the lookup fails
    } cases[] = {
        {TModoOperacao::moNormal, u"sp", u"https://hom.sp/dfe"},
        {TModoOperacao::moEPEC, u"SP", u"https://hom.sp/dfe"},
        {TModoOperacao::moSVCRS, u"MG", u"https://hom.rs/dfe"},
        {TModoOperacao::moSVCSP, u"AC", u"https://hom.svcsp/dfe"},
        {TModoOperacao::moNormal, u"MG", u""},
        {TModoOperacao::moNormal, u"RJ", u""},
        {TModoOperacao::moFSDA, u"SP", u""},
        {TModoOperacao::moNFF, u"SP", u""},
    };
    int failures = 0;
    for (const auto& t : cases) {
        c.SetModoOperacao(t.mode);
        c.SetUF(QString::fromUtf16(t.uf));
        const QString expected = QString::fromUtf16(t.address);
        if (!expected.isEmpty()) {
            EXPECT_EQ(c.GetWSAddress(key), expected);
            continue;
        }
        ++failures;
        EXPECT_EQ(raisedMessage<EkvoCTeAddressException>([&] { (void)c.GetWSAddress(key); },
                                                         QStringLiteral("EkvoCTeAddressException")),
                  QStringLiteral("Servidor para CTeDistribuicaoDFe não definido no arquivo: ") + hom);
    }
    // Each failed lookup writes exactly one line to the exception log.
    EXPECT_EQ(logTails(errLog).size(), failures);

    // Production has no list yet; switching the environment opens the other file at the next lookup.
    c.SetModoOperacao(TModoOperacao::moNormal);
    c.SetUF(QStringLiteral("SP"));
    c.SetAmbiente(TAmbienteKind::akProducao);
    // The production file is absent at this point, and the message names the full expected path.
    EXPECT_EQ(raisedMessage<EkvoCTeFileNotFoundException>([&] { (void)c.GetWSAddress(key); },
                                                          QStringLiteral("EkvoCTeFileNotFoundException")),
              QStringLiteral("O arquivo de servidores informado não existe: ") + prog +
                  QStringLiteral("cteServidoresProd.ini"));
    testenv::writeBytes(prog + QStringLiteral("cteServidoresProd.ini"),
                        "[sp]\nCTeDistribuicaoDFe = https://prod.sp/dfe\n");
    EXPECT_EQ(c.GetWSAddress(key), QStringLiteral("https://prod.sp/dfe"));
    // Read anew at every lookup.
    testenv::writeBytes(prog + QStringLiteral("cteServidoresProd.ini"), "[SP]\nCTeDistribuicaoDFe=https://new/dfe\n");
    EXPECT_EQ(c.GetWSAddress(key), QStringLiteral("https://new/dfe"));
}

TEST_F(CTeComponentTest, ModeChangeKeepsServerListFolders)
{
    QDir().mkpath(prog + QStringLiteral("srv"));
    const struct {
        QString configured;
        QString expected;
    } cases[] = {
        {QString(), prog + QStringLiteral("cteServidoresHom.ini")},
        {QStringLiteral("srv\\cteServidoresHom.ini"), prog + QStringLiteral("srv/cteServidoresHom.ini")},
        {QStringLiteral("srv\\old-cteServidoresHom.ini"), prog + QStringLiteral("srv/old-cteServidoresHom.ini")},
        {QStringLiteral("srv\\cteServidoresHom.ini.bak"), prog + QStringLiteral("srv/cteServidoresHom.ini")},
        // Without the stem the configured folder is kept and the standard name used there.
        {QStringLiteral("srv\\cteservidoreshom.ini"), prog + QStringLiteral("srv/cteServidoresHom.ini")},
        {prog + QStringLiteral("srv/lista.ini"), prog + QStringLiteral("srv/cteServidoresHom.ini")},
    };
    // A new object per case, so no earlier case's folder carries over.
    for (const auto& t : cases) {
        TkvoCTe c;
        c.SetArquivoServidoresHom(t.configured);
        // The configured name is checked after a mode change, which must keep its folder.
        c.SetModoOperacao(TModoOperacao::moSVCRS);
        EXPECT_EQ(c.GetArquivoServidoresHom(), t.expected) << t.configured.toStdString();
        EXPECT_EQ(c.GetArquivoServidoresProd(), prog + QStringLiteral("cteServidoresProd.ini"));
    }
}

TEST_F(CTeComponentTest, RequestAndResponseLogs)
{
    TkvoCTe c;
    QStringList events;
    // OnLog receives name, id and full path; the content callback receives name, bare file name
    // and the unconverted content.
    c.OnLog = [&](const QString& n, const QString& id, const QString& f) { events << n + u'|' + id + u'|' + f; };
    c.SetOnLogContent([&](const QString& n, const QString&, const QString& f, const QString& content) {
        events << n + u'|' + f + u'|' + content;
    });

    const QString logDir = prog + QStringLiteral("Log/");
    // Request log: the library names it; the path goes to UltimoLogEnvio.
    c.Log(QStringLiteral("<a>\r\n<b>ç</b>\n</a>"), QStringLiteral("envi-dfe"), QStringLiteral("12345678000195"));
    const QString request = c.GetUltimoLogEnvio();
    ASSERT_TRUE(request.startsWith(logDir));
    EXPECT_TRUE(request.contains(QStringLiteral("12345678000195")));
    EXPECT_TRUE(request.endsWith(QStringLiteral("envi-dfe.xml")));
    // The file gets a UTF-8 BOM, bare LF becomes CR LF, and a final CR LF is appended.
    EXPECT_EQ(testenv::readBytes(request), QByteArray("\xEF\xBB\xBF<a>\r\n<b>\xC3\xA7</b>\r\n</a>\r\n"));
    EXPECT_TRUE(c.GetUltimoLogRetorno().isEmpty());

    // Response log under a given name; "ret-" in front of "envi" still counts as a response.
    for (const QString& name : {QStringLiteral("x-ret-dfe.xml"), QStringLiteral("x-ret-envi-dfe.xml")}) {
        c.Log(QString(), QStringLiteral("ret-dfe"), QStringLiteral("1"), name);
        EXPECT_EQ(c.GetUltimoLogRetorno(), logDir + name);
        // Empty content still writes a file holding only the BOM.
        EXPECT_EQ(testenv::readBytes(logDir + name), QByteArray("\xEF\xBB\xBF"));
    }
    // "PED", in upper case, marks a request, so its path goes to UltimoLogEnvio.
    c.Log(QStringLiteral("p"), QStringLiteral("ped"), QString(), QStringLiteral("x-PED-lote.xml"));
    EXPECT_EQ(c.GetUltimoLogEnvio(), logDir + QStringLiteral("x-PED-lote.xml"));

    // Four Log calls fire both callbacks each: 8 events.
    ASSERT_EQ(events.size(), 8);
    EXPECT_EQ(events[0], QStringLiteral("envi-dfe|12345678000195|") + request);
    EXPECT_EQ(events[1],
              QStringLiteral("envi-dfe|") + QFileInfo(request).fileName() + QStringLiteral("|<a>\r\n<b>ç</b>\n</a>"));

    // Not saving: nothing written, the bare name recorded.
    c.SetSalvarLogsEmDisco(false);
    c.Log(QStringLiteral("x"), QStringLiteral("ret-dfe"), QStringLiteral("1"), QStringLiteral("n-ret-dfe.xml"));
    // Without disk logging only the given name is kept, and no folder is prepended.
    EXPECT_EQ(c.GetUltimoLogRetorno(), QStringLiteral("n-ret-dfe.xml"));
    EXPECT_FALSE(QFile::exists(logDir + QStringLiteral("n-ret-dfe.xml")));
}

// A log that cannot be written is said once through OnLogFailure; the request goes on.
TEST_F(CTeComponentTest, ALogThatDoesNotFitOnTheDiskIsReportedAndNeverRaises)
{
    TkvoCTe c;
    QStringList failures;
    QStringList told;
    c.OnLogFailure = [&](const QString& message) { failures << message; };
    c.OnLog = [&](const QString& n, const QString& id, const QString& f) { told << n + u'|' + id + u'|' + f; };

    const QString logDir = prog + QStringLiteral("Log/");
    const QString name = QStringLiteral("x-ret-dfe.xml");
    {
        // The limit lasts only for this scope: 10,000 characters cannot fit in 4096 bytes.
        const testenv::FileSizeLimit limit(4096);
        EXPECT_NO_THROW(c.Log(QString(10'000, u'x'), QStringLiteral("ret-dfe"), QStringLiteral("1"), name));
    }
    EXPECT_EQ(failures, QStringList{QStringLiteral("Não foi possível gravar o arquivo ") + logDir + name +
                                    QStringLiteral(": File too large")});
    // OnLog still fires once with the intended path even though the write failed.
    EXPECT_EQ(told, QStringList{QStringLiteral("ret-dfe|1|") + logDir + name});
    // No partial file is left behind in the log folder.
    EXPECT_EQ(QDir(logDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList());
}

TEST_F(CTeComponentTest, ALogFolderThatCannotBeMadeIsReportedAndNeverRaises)
{
    // A plain file occupies the path of the log folder's parent, so the folder cannot be created.
    testenv::writeBytes(prog + QStringLiteral("Plain"), "a file where the folder should be");
    TkvoCTe c;
    c.SetDiretorioLog(prog + QStringLiteral("Plain/Log"));
    QStringList failures;
    int told = 0;
    c.OnLogFailure = [&](const QString& message) { failures << message; };
    c.OnLog = [&](const QString&, const QString&, const QString&) { ++told; };

    EXPECT_NO_THROW(c.Log(QStringLiteral("<a/>"), QStringLiteral("envi-dfe"), QStringLiteral("1")));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("Diretório de log não pode ser criado ou está vazio: ") + prog +
                                       QStringLiteral("Plain/Log")))
        << failures[0].toStdString();
    // The request carries on: OnLog is called once despite the failure.
    EXPECT_EQ(told, 1);
}

TEST_F(CTeComponentTest, LogFileNamesAndHostileIds)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    // Milliseconds are written unpadded ("45", and "0" below); an empty id drops its segment.
    EXPECT_EQ(TkvoCustomCTe::FormatLogFileName(when, QStringLiteral("ret-dfe"), QStringLiteral("1")),
              QStringLiteral("2024-03-05-14-07-09-45-1-ret-dfe.xml"));
    EXPECT_EQ(TkvoCustomCTe::FormatLogFileName(QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0, 0)),
                                               QStringLiteral("ret-dfe"), QString()),
              QStringLiteral("2024-12-31-00-00-00-0-ret-dfe.xml"));

    TkvoCTe c;
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{1,3}-12345678000195-ret-dfe\\.xml$"));
    EXPECT_TRUE(shape.match(c.GetLogFileName(QStringLiteral("ret-dfe"), QStringLiteral("12345678000195"))).hasMatch());

    // An id from outside never leads a log file out of the log folder.
    const QString hostile = QStringLiteral("../../x/..\\y");
    // Separators in the id are removed or replaced, so the name cannot contain a path.
    const QString name = c.GetLogFileName(QStringLiteral("ret-dfe"), hostile);
    EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\'));
    c.Log(QStringLiteral("<a/>"), QStringLiteral("envi-dfe"), hostile);
    // The written file stays directly inside the log folder.
    EXPECT_EQ(QFileInfo(c.GetUltimoLogEnvio()).absolutePath() + u'/', prog + QStringLiteral("Log/"));
    EXPECT_TRUE(QFile::exists(c.GetUltimoLogEnvio()));
}

TEST_F(CTeComponentTest, SettingsReachTheLibraryAtEveryRequest)
{
    TkvoCTe c;
    c.SetProxy(QStringLiteral("http://proxy:1"));
    c.SetTimeOut(1500);
    c.SetCaminhoCertificado(QStringLiteral("/certs/a.pfx"));
    // The leading backslash resolves to the program folder, as the CA bundle check shows.
    c.SetArquivoCadeiaCertificados(QStringLiteral("\\icp.pem"));
    c.GetEmailSettings().Assunto = QStringLiteral("assunto");
    c.GetEmailSettings().UseTLS = TUseTLS::utUseRequireTLS;

    corvix::TkvoCorvix& gov = c.GetGov();
    EXPECT_EQ(gov.SignerSettings().AllowedTransformations(), corvix::atBoth);
    // Values cleared directly on the corvix object are restored by the next GetGov, which pushes
    // the component's settings again.
    gov.EmailSettings().SetSubject(QString());
    gov.HttpSettings().SetProxy(QString());

    (void)c.GetGov();
    const corvix::IHttpSettings& http = gov.HttpSettings();
    const corvix::ISignerSettings& signer = gov.SignerSettings();
    EXPECT_EQ(gov.EmailSettings().Subject(), QStringLiteral("assunto"));
    // utUseRequireTLS arrives as the integer 2.
    EXPECT_EQ(gov.EmailSettings().UseTLS(), 2);
    EXPECT_EQ(http.Proxy(), QStringLiteral("http://proxy:1"));
    EXPECT_EQ(http.Timeout(), 1500);
    EXPECT_EQ(http.CaBundle(), prog + QStringLiteral("icp.pem"));
    EXPECT_EQ(signer.CertificateType(), int{corvix::ctFile});
    EXPECT_EQ(http.CertificateType(), int{corvix::ctFile});
    EXPECT_EQ(http.CertificatePath(), QStringLiteral("/certs/a.pfx"));
    EXPECT_EQ(signer.CertificatePath(), QStringLiteral("/certs/a.pfx"));
    EXPECT_EQ(c.GetHttpLibs(), QStringLiteral("wininet,sbb"));
    EXPECT_FALSE(gov.DiagnosticMode());
    EXPECT_FALSE(gov.HttpSettings().IgnoreInvalidCertificates());

    // The second request pushes everything again, with the changed proxy and the password now set.
    c.SetProxy(QStringLiteral("http://proxy:2"));
    c.SetSenhaCertificado(QStringLiteral("segredo"));
    (void)c.GetGov();
    EXPECT_EQ(http.Proxy(), QStringLiteral("http://proxy:2"));
    EXPECT_EQ(http.CertificatePassword(), QStringLiteral("segredo"));
    EXPECT_EQ(signer.CertificatePassword(), QStringLiteral("segredo"));
    // GetGov always returns the same corvix object, so the references taken above stay valid.
    EXPECT_EQ(&c.GetGov(), &gov);
}

} // namespace
