/*
 * Tests for the CT-e helpers: tag extraction, where the free GetValueTag and the TkvoCTEUtils
 * method give different results, XML cleanup, text-to-enum conversions and the exceptions they
 * raise, path expansion, template lookup, the certificate string list and long ini values. The tag
 * and template tests need no files. The conversion tests use a program folder with a LogErro/
 * subfolder because a failed conversion writes a log line, either there or in the program folder
 * itself.
 */
#include "cte/kvoCTeException.h"
#include "cte/kvoCTeTemplates.h"
#include "cte/kvoCTeType.h"
#include "cte/kvoCTeUtils.h"
#include "ctetest.h"
#include "support/testenv.h"

#include <QDir>

using namespace cte;
using ctetest::logTails;
using ctetest::raisedMessage;

namespace {

TEST(CTeTags, GetValueTagRawTextArithmetic)
{
    // One row per input: the tag, the text, and the results expected from the free function and
    // from the class routine.
    struct Case {
        const char16_t* tag;
        const char16_t* text;
        const char16_t* unitResult;
        const char16_t* classResult;
    };
    // Trace of the last row through the class routine: "cStat>" is found at index 1 and is 6 long,
    // so it ends at index 7 ('1'); one more character gives index 8, so the value is "38". Both
    // routines return empty when the tag is absent or never closed.
    const Case cases[] = {
        {u"cStat", u"<ret><cStat>138</cStat></ret>", u"138", u"138"},
        // The opening tag's attribute text leaks in: the value starts one character after the name.
        {u"cStat", u"<cStat a=\"1\">138</cStat>", u"a=\"1\">138", u"a=\"1\">138"},
        {u"cStat", u"<ret><xMotivo>x</xMotivo></ret>", u"", u""},
        {u"cStat", u"<cStat>138", u"", u""},
        // A name given with its '>' finds the closing tag only through the class routine.
        {u"cStat>", u"<cStat>138</cStat>", u"", u"38"},
    };
    for (const Case& c : cases) {
        const QString tag = QString::fromUtf16(c.tag), text = QString::fromUtf16(c.text);
        // The text is printed with each failure so the failing row can be identified.
        EXPECT_EQ(GetValueTag(tag, text), QString::fromUtf16(c.unitResult)) << text.toStdString();
        EXPECT_EQ(TkvoCTEUtils::GetValueTag(tag, text), QString::fromUtf16(c.classResult)) << text.toStdString();
    }
    // PosStr is 1-based and case-sensitive: "b" in "abc" gives 2, and "B" is not found, which
    // gives 0.
    EXPECT_EQ(PosStr(QStringLiteral("b"), QStringLiteral("abc")), 2);
    EXPECT_EQ(PosStr(QStringLiteral("B"), QStringLiteral("abc")), 0);
    // The child tag is found inside its parent even when CR LF and tabs come between them.
    EXPECT_EQ(GetValueTagFilho(QStringLiteral("infCte"), QStringLiteral("tpCTe"),
                               QStringLiteral("<CTeSimp><infCte>\r\n\t<ide><tpCTe>5</tpCTe></ide></infCte></CTeSimp>")),
              QStringLiteral("5"));
    // A CTeSimp document counts as the simplified layout; a distDFeInt request does not.
    EXPECT_TRUE(TkvoCTEUtils::isXMlSimplificado(
        QStringLiteral("<CTeSimp><infCte><ide><tpCTe>6</tpCTe></ide></infCte></CTeSimp>")));
    EXPECT_FALSE(TkvoCTEUtils::isXMlSimplificado(QStringLiteral("<distDFeInt><tpAmb>2</tpAmb></distDFeInt>")));
}

TEST(CTeTags, LimparXML)
{
    // Line breaks and indentation between tags go away, and the declaration without an encoding is
    // dropped. Inside X509 the blanks are trimmed and runs collapse to one, but "x  y" in <b>
    // keeps both spaces.
    const QString dirty = QStringLiteral("<?xml version=\"1.0\"?><a>\r\n<KeyInfo>\r\n    <X509>  abc   d</X509>\r\n"
                                         "</KeyInfo>\n<b>x  y</b>\r</a>");
    EXPECT_EQ(TkvoCTeXmlUtils::LimparXML(dirty),
              QStringLiteral("<a><KeyInfo><X509>abc d</X509></KeyInfo><b>x  y</b></a>"));
    const QString withEncoding = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>");
    // A declaration that names an encoding is kept, and the text comes back unchanged.
    EXPECT_EQ(TkvoCTeXmlUtils::LimparXML(withEncoding), withEncoding);
    // The request template is left as it is.
    const QString request = LoadTemplate(QStringLiteral("3.00\\sp\\consultadfe.xml"));
    EXPECT_EQ(TkvoCTeXmlUtils::LimparXML(request), request);
}

// Failed conversions write log lines, so each test gets its own program folder and LogErro/
// folder.
class CTeConversions : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    QString logDir = folder.file(QStringLiteral("LogErro/"));
    void SetUp() override { QDir().mkpath(logDir); }
};

TEST_F(CTeConversions, TextsAndMessages)
{
    // Mode names match without case: "svcrs" gives moSVCRS.
    EXPECT_EQ(StrToModoOperacao(QStringLiteral("svcrs")), TModoOperacao::moSVCRS);
    EXPECT_EQ(StrToModoOperacao(QStringLiteral("NFF")), TModoOperacao::moNFF);
    EXPECT_EQ(ModoOperacaoToString(TModoOperacao::moSVCSP), QStringLiteral("SVCSP"));
    // The second argument is the folder for the failure log; it is left empty here because this
    // call succeeds.
    EXPECT_EQ(TkvoCTEUtils::StrToUseTLS(QStringLiteral("userequiretls"), QString()), TUseTLS::utUseRequireTLS);
    // The manual version text is matched with case: "3.00a" is accepted, but "3.00A" fails below.
    EXPECT_EQ(TkvoCTEUtils::StrToVersaoManual(QStringLiteral("3.00a"), logDir), TVersaoManualCTe::vm300a);
    EXPECT_EQ(TkvoCTEUtils::VersaoManualToStr(TVersaoManualCTe::vm400), QStringLiteral("4.00"));
    // vm200a has no text form and gives an empty string.
    EXPECT_EQ(TkvoCTEUtils::VersaoManualToStr(TVersaoManualCTe::vm200a), QString());

    // raisedMessage runs the lambda, expects an exception of the named class, and returns that
    // exception's message.
    EXPECT_EQ(raisedMessage<EkvoCTeModoOperacaoException>([] { (void)StrToModoOperacao(QStringLiteral("Svc")); },
                                                          QStringLiteral("EkvoCTeModoOperacaoException")),
              QStringLiteral("Modo de Operação informado: Svc não é suportado. \rUtilize: NORMAL, FSDA, SVCRS, SVCSP "
                             "ou EPEC"));
    EXPECT_EQ(raisedMessage<EkvoCTeModoOperacaoException>(
                  [&] { (void)TkvoCTEUtils::StrToUseTLS(QStringLiteral("TLS"), logDir); },
                  QStringLiteral("EkvoCTeModoOperacaoException")),
              QStringLiteral("UseTLS informado: TLS não é suportado. \rUtilize: NoTLSSupport, UseImplicitTLS, "
                             "UseRequireTLS ou UseExplicitTLS"));
    EXPECT_EQ(raisedMessage<EkvoCTeVersaoManualException>(
                  [&] { (void)TkvoCTEUtils::StrToVersaoManual(QStringLiteral("3.00A"), logDir); },
                  QStringLiteral("EkvoCTeVersaoManualException")),
              QStringLiteral("Versão do Manual informada: 3.00A não é suportada. \rUtilize: 3.00 ou 3.00a ou 4.00"));
    // Only the indexes 0 to 4 are valid special folders, so 5 raises.
    EXPECT_EQ(raisedMessage<EkvoCTeException>([] { (void)TkvoCTEUtils::GetDiretoriosEspeciais(5); },
                                              QStringLiteral("EkvoCTeException")),
              QStringLiteral("Valor inesperado 5. Utilize: 0,1,2,3 ou 4"));

    // The mode and special-folder failures log in the program folder, the others where they are told.
    EXPECT_EQ(logTails(folder.file(QStringLiteral("cte_exception.log"))).size(), 2);
    // LogErro/ receives the UseTLS and manual-version failures, the two calls given logDir.
    EXPECT_EQ(logTails(logDir + QStringLiteral("cte_exception.log")).size(), 2);
}

TEST_F(CTeConversions, ExpandPath)
{
    // These folders must exist, because existing folders come back with a trailing slash.
    QDir().mkpath(folder.file(QStringLiteral("Log")));
    QDir().mkpath(folder.file(QStringLiteral("abs")));
    // prog already ends in '/', so names are appended straight onto it.
    const QString prog = folder.path();
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("Log"), prog + QStringLiteral("Log/")},
        {QStringLiteral("\\Log"), prog + QStringLiteral("Log/")},
        {QStringLiteral("Log\\"), prog + QStringLiteral("Log/")},
        {QStringLiteral("\\Esquemas"), prog + QStringLiteral("Esquemas")},
        {QStringLiteral("sub\\x.ini"), prog + QStringLiteral("sub/x.ini")},
        {prog + QStringLiteral("abs"), prog + QStringLiteral("abs/")},
        {QStringLiteral("/no/such/folder"), QStringLiteral("/no/such/folder")},
    };
    // Relative names resolve under the program folder. Leading and trailing backslashes drop and
    // inner ones become '/'. Only existing folders gain a trailing slash, so "\Esquemas" stays
    // bare. An absolute path that does not exist and an empty string come back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(TkvoCTEUtils::ExpandPath(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(TkvoCTEUtils::GetActualDir(), prog);
    // Index 1 maps to /var/tmp.
    EXPECT_EQ(TkvoCTEUtils::GetDiretoriosEspeciais(1), QStringLiteral("/var/tmp"));
}

TEST(CTeTemplates, Lookups)
{
    // Keys use backslashes and take the form version\UF\name.
    const QString request = LoadTemplate(QStringLiteral("3.00\\sp\\consultadfe.xml"));
    EXPECT_TRUE(request.startsWith(QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/cte\" "
                                                  "versao=\"1.00\"><tpAmb>%s</tpAmb>")));
    // Lookup ignores case, and other UFs, versions 4.00 and 3.00a, and a key without a UF all give
    // the same request text.
    for (const char16_t* key : {u"3.00\\SP\\consultadfe.xml", u"3.00\\sp\\CONSULTADFE.XML",
                                u"4.00\\to\\consultadfe.xml", u"3.00a\\consultadfe.xml"})
        EXPECT_EQ(LoadTemplate(QString::fromUtf16(key)), request);
    // The _soap name gives a different template, a full SOAP envelope with an XML declaration.
    EXPECT_TRUE(LoadTemplate(QStringLiteral("4.00\\ac\\consultadfe_soap.xml"))
                    .startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope ")));
    // Surrounding blanks, an unknown UF, forward slashes, a missing version or version 2.00 each
    // give an empty string instead of an error.
    for (const char16_t* key :
         {u" 3.00\\sp\\consultadfe.xml", u"3.00\\sp\\consultadfe.xml ", u"3.00\\an\\consultadfe.xml",
          u"3.00/sp/consultadfe.xml", u"\\sp\\consultadfe.xml", u"2.00\\sp\\consultadfe.xml"})
        EXPECT_EQ(LoadTemplate(QString::fromUtf16(key)), QString()) << QString::fromUtf16(key).toStdString();
}

TEST(CTeHolders, CertificateListAndLongRead)
{
    TkvoCertStringCTe list;
    QStringList calls;
    // The callback fires once per SetTextStr with the raw text, CR LF included.
    list.SetOnSetText([&](const QString& text) { calls.append(text); });
    list.SetTextStr(QStringLiteral("one\r\ntwo\n"));
    EXPECT_EQ(calls, QStringList{QStringLiteral("one\r\ntwo\n")});
    // Lines splits on both CR LF and LF, and the final line break adds no empty line.
    EXPECT_EQ(list.Lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    const testenv::ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("long.ini"));
    testenv::writeBytes(path, "[MAIL]\r\nRefreshToken=" + QByteArray(100005, 'a') + "\r\n");
    const platform::IniFile ini(path);
    // The stored value is 100005 characters, but ReadWideString returns only the first 100000.
    EXPECT_EQ(ReadWideString(ini, QStringLiteral("MAIL"), QStringLiteral("RefreshToken"), QString()).size(), 100000);
    // A key missing from the section gives the default passed in.
    EXPECT_EQ(ReadWideString(ini, QStringLiteral("MAIL"), QStringLiteral("None"), QStringLiteral("d")),
              QStringLiteral("d"));
}

} // namespace
