/*
 * Checks the event helpers one at a time against small fixed inputs. The helpers covered are mask
 * matching, digit checks, first-occurrence tag extraction, SOAP unwrapping, lot splitting, header
 * removal, template loading, and the checking and formatting of event times and offsets. Each test
 * calls a static helper of TkvoEventosXMLUtils or TkvoNFeEventos directly, so the tests share no
 * client or service state; only the template test uses a temporary program folder. Time formatting
 * takes the current instant as an argument, so the expected strings are fixed values that do not
 * depend on the machine clock or zone.
 */
#include "nfe/kvoNFeEventos.h"
#include "nfe/kvoNFeEventosUtils.h"
#include "nfe/kvoNFeException.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace nfe;

namespace {

const QString kChave = QStringLiteral("35170349607369000156550010000229481398694060");

TEST(EventosXMLUtils, SeguePadraoTable)
{
    // Per these rows, '#' takes an ASCII digit, '&' a lowercase ASCII letter and '@' an uppercase
    // one. Any other mask character must match exactly, case included, and the lengths must be
    // equal. So a trailing offset, a lowercase 't', an accented letter or one extra character all
    // fail.
    struct Case {
        const char16_t* text;
        const char16_t* mask;
        bool fits;
    } cases[] = {
        {u"2024-03-07T14:05:09", u"####-##-##T##:##:##", true},
        {u"2024-03-07 14:05:09", u"####-##-##T##:##:##", false},
        {u"2024-03-07T14:05:09-03:00", u"####-##-##T##:##:##", false},
        {u"2024-03-07t14:05:09", u"####-##-##T##:##:##", false},
        {u"abc", u"&&&", true},
        {u"aBc", u"&&&", false},
        {u"ABC", u"@@@", true},
        {u"AbC", u"@@@", false},
        {u"é", u"&", false},
        {u"", u"", true},
        {u"1", u"", false},
    };
    // The streamed text and mask name the failing row, since the loop alone would not say which
    // one broke.
    for (const auto& c : cases)
        EXPECT_EQ(TkvoEventosXMLUtils::SeguePadrao(QString::fromUtf16(c.text), QString::fromUtf16(c.mask)), c.fits)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.mask).toStdString();
}

TEST(EventosXMLUtils, SomenteNumeroCountsOnlyAsciiDigits)
{
    // An empty string counts as all digits. The loop below shows that spaces, signs, points and
    // digits outside ASCII are all refused.
    EXPECT_TRUE(TkvoNFeEventos::SomenteNumero(QString()));
    EXPECT_TRUE(TkvoNFeEventos::SomenteNumero(QStringLiteral("012")));
    for (const char16_t* bad : {u"12a4", u" 12", u"12 ", u"\u0663\u0664", u"\uFF11", u"1.2", u"-1"})
        EXPECT_FALSE(TkvoNFeEventos::SomenteNumero(QString::fromUtf16(bad))) << QString::fromUtf16(bad).toStdString();
}

TEST(EventosXMLUtils, GetValueTagIsAPlainFirstOccurrenceSearch)
{
    const QString signature =
        QStringLiteral("<Signature><SignatureValue>ab  cd</SignatureValue><KeyInfo><X509Data>x</X509Data></KeyInfo>"
                       "<KeyInfo>second</KeyInfo></Signature>");
    // The first KeyInfo wins and its inner markup comes back as raw text; the second KeyInfo is
    // never reached.
    EXPECT_EQ(TkvoEventosXMLUtils::GetValueTag(QStringLiteral("KeyInfo"), signature),
              QStringLiteral("<X509Data>x</X509Data>"));
    // Inner whitespace is kept as it is, so no trimming is applied to the value.
    EXPECT_EQ(TkvoEventosXMLUtils::GetValueTag(QStringLiteral("SignatureValue"), signature), QStringLiteral("ab  cd"));
    EXPECT_EQ(TkvoEventosXMLUtils::GetValueTag(QStringLiteral("Missing"), signature), QString());
    // A closing tag before the opening one gives nothing.
    EXPECT_EQ(TkvoEventosXMLUtils::GetValueTag(QStringLiteral("a"), QStringLiteral("</a><a>v")), QString());
    // Tag names are matched case-sensitively, so lowercase keyinfo finds nothing.
    EXPECT_EQ(TkvoEventosXMLUtils::GetValueTag(QStringLiteral("keyinfo"), signature), QString());
}

TEST(EventosXMLUtils, DesenveloparSoapTakesTheFirstBodyElementOfEitherVersion)
{
    const QString ret = QStringLiteral("<ret xmlns=\"urn:x\"><a>1</a></ret>");
    // The same return element is placed in a SOAP 1.2 body, with a header before it and a sibling
    // after it, and also in a SOAP 1.1 body. Both must give back only that first element, with its
    // own namespace declaration kept.
    const QString soap12 = QStringLiteral("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/"
                                          "soap-envelope\"><s:Header/><s:Body>") +
                           ret + QStringLiteral("<other/></s:Body></s:Envelope>");
    const QString soap11 = QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                          "<soap:Body>") +
                           ret + QStringLiteral("</soap:Body></soap:Envelope>");
    EXPECT_EQ(TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(soap12), ret);
    EXPECT_EQ(TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(soap11), ret);
    // Not an envelope, or not XML at all: unchanged.
    EXPECT_EQ(TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(ret), ret);
    // Unbalanced markup that cannot be parsed is returned unchanged instead of raising.
    EXPECT_EQ(TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(QStringLiteral("<a><b>")), QStringLiteral("<a><b>"));
    EXPECT_EQ(TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(QString()), QString());
}

TEST(EventosXMLUtils, EventsOfALotAreCountedAndTakenInAnyNamespace)
{
    const QString lote = QStringLiteral("<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><idLote>1</idLote>"
                                        "<evento><infEvento Id=\"A\"><x>1</x></infEvento></evento>"
                                        "<evento><infEvento Id=\"B\"/></evento></envEvento>");
    // Both evento elements are counted even though the lot declares a default namespace; broken
    // XML counts as zero.
    EXPECT_EQ(TkvoEventosXMLUtils::ObterNumEventos(lote), 2);
    EXPECT_EQ(TkvoEventosXMLUtils::ObterNumEventos(QStringLiteral("<a><b>")), 0);
    // The extracted infEvento carries the inherited default namespace as its own attribute, placed
    // before Id, so the text stands alone as a document.
    EXPECT_EQ(TkvoEventosXMLUtils::ObterEvento(0, lote),
              QStringLiteral("<infEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" Id=\"A\"><x>1</x></infEvento>"));
    EXPECT_TRUE(TkvoEventosXMLUtils::ObterEvento(1, lote).contains(QStringLiteral("Id=\"B\"")));
    // The index is zero-based; one past the last event gives an empty string, not an error.
    EXPECT_EQ(TkvoEventosXMLUtils::ObterEvento(2, lote), QString());
}

TEST(EventosXMLUtils, RemoveHeaderXmlKeepsTheDocumentElementOnly)
{
    // The XML declaration and the comment before the root are dropped, while the root's attributes
    // and children are kept exactly.
    EXPECT_EQ(TkvoEventosXMLUtils::RemoveHeaderXml(
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><a v=\"1\"><b/></a>")),
              QStringLiteral("<a v=\"1\"><b/></a>"));
}

TEST(EventosXMLUtils, LoadTemplateReadsTheFileOrNamesTheMissingPath)
{
    testenv::ProgramFolder folder;
    // The template is written as UTF-8 with accented letters. The expected result has them turned
    // into plain ASCII letters, with the %s placeholder left untouched.
    testenv::writeBytes(folder.file(QStringLiteral("t/modelo.xml")), QStringLiteral("<a>ação %s</a>").toUtf8());
    EXPECT_EQ(TkvoEventosXMLUtils::LoadTemplate(folder.file(QStringLiteral("t/modelo.xml"))),
              QStringLiteral("<a>acao %s</a>"));
    const QString missing = folder.file(QStringLiteral("t/nada.xml"));
    // A missing file raises EkvoTemplateNotFoundException, whose message ends with the full
    // missing path.
    try {
        (void)TkvoEventosXMLUtils::LoadTemplate(missing);
        FAIL() << "no exception";
    } catch (const EkvoTemplateNotFoundException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo de template não encontrado: ") + missing);
    }
    // Logged in the program folder: the call names no folder.
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("nfe_exception.log"))));
}

TEST(EventosDataHora, TimeZoneDateAndTimeChecks)
{
    // An offset is a sign, two digits, a colon and two digits. The digits are not range-checked,
    // as +14:99 shows.
    for (const char16_t* ok : {u"-03:00", u"+14:99", u"-00:00"})
        EXPECT_TRUE(TkvoNFeEventos::ValidaFusoHorario(QString::fromUtf16(ok)));
    for (const char16_t* bad : {u"-3:00", u"03:00", u"-03:00:00", u"", u"*03:00", u"-03-00", u"-0a:00"})
        EXPECT_FALSE(TkvoNFeEventos::ValidaFusoHorario(QString::fromUtf16(bad)))
            << QString::fromUtf16(bad).toStdString();

    // Empty or blank text passes, and surrounding spaces are tolerated. ISO text with a T passes,
    // and so does day/month/year text with one- or two-digit parts, with or without seconds.
    for (const char16_t* ok : {u"", u"  ", u"2024-03-07T14:05:09", u" 2024-03-07T14:05:09 ", u"07/03/2024 14:05",
                               u"07/03/2024 14:05:09", u"7/3/2024 4:05:09"})
        EXPECT_TRUE(TkvoNFeEventos::ValidaDataHoraEvento(QString::fromUtf16(ok)))
            << QString::fromUtf16(ok).toStdString();
    // Fractions of a second, a space in place of T, an impossible date, a date with no time, a
    // word and hour 25 are all refused.
    for (const char16_t* bad : {u"2024-03-07T14:05:09.123", u"2024-03-07 14:05:09", u"31/02/2024 10:00", u"07/03/2024",
                                u"ontem", u"07/03/2024 25:00"})
        EXPECT_FALSE(TkvoNFeEventos::ValidaDataHoraEvento(QString::fromUtf16(bad)))
            << QString::fromUtf16(bad).toStdString();
}

TEST(EventosDataHora, EventTimeIsAlwaysWrittenWithColons)
{
    const QDateTime agora(QDate(2024, 3, 8), QTime(1, 5, 9), Qt::UTC);
    const QString fuso = QStringLiteral("-03:00");
    // Spaces are trimmed and an ISO time passes through as is, with no offset appended.
    EXPECT_EQ(TkvoNFeEventos::FormataDataHoraEvento(QStringLiteral(" 2024-03-07T14:05:09 "), agora, fuso),
              QStringLiteral("2024-03-07T14:05:09"));
    // Day-first text 7/3/2024 4:05 is read as 7 March at 04:05. It is written zero-padded, with
    // seconds 00.
    EXPECT_EQ(TkvoNFeEventos::FormataDataHoraEvento(QStringLiteral("7/3/2024 4:05"), agora, fuso),
              QStringLiteral("2024-03-07T04:05:00"));
    // Text the validator refuses raises a platform::Exception here instead of returning a value.
    EXPECT_THROW((void)TkvoNFeEventos::FormataDataHoraEvento(QStringLiteral("ontem"), agora, fuso),
                 platform::Exception);
}

TEST(EventosDataHora, AnEmptyTimeIsTheInstantAtTheGivenOffset)
{
    const QDateTime agora(QDate(2024, 3, 8), QTime(1, 5, 9), Qt::UTC);
    // Each offset is applied to the fixed UTC instant 2024-03-08 01:05:09. At -03:00 that is
    // 2024-03-07 22:05:09, going back across midnight; at +05:30 it is 06:35:09 the same day. No
    // offset suffix is written.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"-03:00", u"2024-03-07T22:05:09"},
        {u"-04:00", u"2024-03-07T21:05:09"},
        {u"+00:00", u"2024-03-08T01:05:09"},
        {u"+05:30", u"2024-03-08T06:35:09"},
    };
    for (const auto& [fuso, esperado] : cases)
        EXPECT_EQ(TkvoNFeEventos::FormataDataHoraEvento(QString(), agora, QString::fromUtf16(fuso)),
                  QString::fromUtf16(esperado))
            << QString::fromUtf16(fuso).toStdString();
}

} // namespace
