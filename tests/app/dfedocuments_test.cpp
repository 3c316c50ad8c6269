// Reading distributed documents: the answer's docZips, kinds, the first-match field rule, the recipient, the CT-e
// key, the key's numbers and the names and times the intake derives.
#include "app/U_ThreadXML.h"
#include "app/dfedocuments.h"
#include "intakedocs.h"
#include "nfe/qstringprint.h"
#include "platform/exception.h"
#include "support/machinezone.h"
#include "support/testenv.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace app;

namespace {

// Only docZip elements in the given namespace are returned, in document order. A missing NSU or
// schema reads as an empty string. The trailing docZip in the "other" namespace is skipped, and
// asking with the CT-e namespace finds none.
TEST(DfeDocuments, DocZipsInAnswerOrderWithTheirAttributesAnywhereBelowTheAnswer)
{
    const QString answer = u"<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                           u"<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\"><loteDistDFeInt>"
                           u"<docZip NSU=\"000000000000012\" schema=\"resNFe_v1.01.xsd\">QUJD</docZip>"
                           u"<docZip schema=\"procNFe_v4.00.xsd\">REVG</docZip>"
                           u"<docZip NSU=\"000000000000010\">R0hJ</docZip>"
                           u"</loteDistDFeInt></retDistDFeInt><docZip xmlns=\"other\" NSU=\"9\"/>"
                           u"</soap:Body></soap:Envelope>"_s;
    const QList<DocZipEntry> entries = readDocZips(answer, kNFeNamespace);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].NSU, u"000000000000012"_s);
    EXPECT_EQ(entries[0].schema, u"resNFe_v1.01.xsd"_s);
    EXPECT_EQ(entries[0].XMLZip, u"QUJD"_s);
    EXPECT_EQ(entries[1].NSU, QString());
    EXPECT_EQ(entries[2].schema, QString());
    EXPECT_TRUE(readDocZips(answer, kCTeNamespace).isEmpty());
}

// Malformed XML raises an error whose message starts with the 22-character prefix. The size check
// shows some detail follows it.
TEST(DfeDocuments, AnAnswerThatIsNotXmlRaisesTheLoadError)
{
    try {
        (void)readDocZips(u"<retDistDFeInt><docZip>"_s, kNFeNamespace);
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(u"Erro ao carregar XML: "_s)) << e.message().toStdString();
        EXPECT_GT(e.message().size(), 22);
    }
    // A document type declaration that defines an entity is refused as well.
    EXPECT_THROW((void)readDocZips(u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"_s, kNFeNamespace),
                 platform::Exception);
}

// LF, CRLF and lone CR all become CRLF, and the result always ends with one CRLF. A text that
// already ends with CRLF gets no second one, and empty text stays empty.
TEST(DfeDocuments, StringListTextEndsEveryLineWithCrLf)
{
    EXPECT_EQ(stringListText(u"<a>\n<b/>\r\n</a>"_s), u"<a>\r\n<b/>\r\n</a>\r\n"_s);
    EXPECT_EQ(stringListText(u"<a/>\r\n"_s), u"<a/>\r\n"_s);
    EXPECT_EQ(stringListText(u"x\ry"_s), u"x\r\ny\r\n"_s);
    EXPECT_EQ(stringListText(QString()), QString());
}

// Parsing raw unzipped bytes must give exactly what parsing their CRLF-normalised text gives,
// error messages included. The cases cover line ends in attributes, in text and in CDATA, unclosed
// documents and empty input.
TEST(DfeDocuments, TheUnzippedBytesParseAsTheirTextDoes)
{
    const struct {
        const char* what;
        QByteArray utf8;
    } cases[] = {
        {"LF", "<a v=\"1\n2\">x\ny<![CDATA[p\nq]]><b>S\xC3\xA3o</b></a>\n"},
        {"CR LF", "<a v=\"1\r\n2\">x\r\ny<![CDATA[p\r\nq]]><b>S\xC3\xA3o</b></a>"},
        {"lone CR", "<a v=\"1\r2\">x\ry<![CDATA[p\rq]]><b>S\xC3\xA3o</b></a>\r"},
        {"not closed, lone CR", "<a>\r\r\r<b></a>"},
        {"not closed, CR LF", "<a>\r\n\r\n<b></a>"},
        {"empty", ""},
    };
    // Turns either outcome into one string: outer XML, the v attribute and the text, or the error
    // message. Success and failure then compare the same way.
    const auto parsed = [](const auto& input) {
        try {
            const corvix::XmlDocument doc = parseDfeDocument(input);
            return doc.root().outerXml() + u'|' + doc.root().attribute(u"v"_s) + u'|' + doc.root().text();
        } catch (const std::exception& e) {
            return u"error: "_s + platform::messageOf(e);
        }
    };
    for (const auto& c : cases) {
        const QString fromText = parsed(stringListText(QString::fromUtf8(c.utf8)));
        EXPECT_EQ(parsed(c.utf8), fromText) << c.what;
        // dfeDocumentText decodes the bytes as UTF-8 and normalises line ends just as
        // stringListText does.
        EXPECT_EQ(dfeDocumentText(c.utf8), stringListText(QString::fromUtf8(c.utf8))) << c.what;
    }
    // The line shown is the text's: every lone CR counts.
    EXPECT_TRUE(parsed(QByteArray("<a>\r\r\r<b></a>")).contains(u"Linha 4"_s));
}

// The search compares names without regard to case, includes the starting node and follows
// document order.
TEST(DfeDocuments, FirstElementInDocumentOrderWhateverTheCaseStartingNodeIncluded)
{
    const corvix::XmlDocument doc = parseDfeDocument(
        u"<CNPJ><a><refNF><cnpj>1</cnpj></refNF></a><emit><CNPJ>2</CNPJ><xNome>E</xNome></emit><n:xNome "
        u"xmlns:n=\"urn:x\">P</n:xNome></CNPJ>"_s);
    // The search starts at the document element, and that element already matches.
    EXPECT_EQ(findNodeRecursive(doc.root(), u"cnpj"_s).name(), u"CNPJ"_s); // the document element itself
    EXPECT_EQ(findNodeRecursive(doc.root().firstChildElement(u"a"_s), u"CNPJ"_s).text(), u"1"_s);
    // From emit, each requested name takes the text of its first match. A name with no match, vNF
    // here, gives an empty string.
    const QMap<QString, QString> fields =
        firstElementTexts(doc.root().firstChildElement(u"emit"_s), {u"CNPJ"_s, u"xNome"_s, u"vNF"_s});
    EXPECT_EQ(fields.value(u"CNPJ"_s), u"2"_s);
    EXPECT_EQ(fields.value(u"xNome"_s), u"E"_s);
    EXPECT_EQ(fields.value(u"vNF"_s), QString());
    // A prefixed name is compared as written.
    EXPECT_EQ(findNodeRecursive(doc.root(), u"n:xnome"_s).text(), u"P"_s);
    // Searched over the whole document, the first xNome is emit's "E". The prefixed n:xNome does
    // not match "XNOME", because the prefix stays part of the compared name.
    EXPECT_EQ(ThreadXML::GetStrValueFromXML(u"XNOME"_s, doc.root().outerXml()), u"E"_s);
    EXPECT_EQ(ThreadXML::GetStrValueFromXML(u"nada"_s, u"<a/>"_s), QString());
    // A name that is not found gives an empty string, but text that is not well-formed throws.
    EXPECT_THROW((void)ThreadXML::GetStrValueFromXML(u"a"_s, u"<a>"_s), platform::Exception);
}

// Schema names are matched case-sensitively, so "ResNFe_v1.01.xsd" has no kind. "xresNFexprocNFe"
// holds two patterns and gets Resumida, the first one checked. A CT-e schema and an empty string
// have no kind.
TEST(DfeDocuments, NFeKindsByTheFirstPatternOfTheSchema)
{
    const struct {
        const char16_t* schema;
        std::optional<NFeKind> kind;
    } cases[] = {
        {u"resNFe_v1.01.xsd", NFeKind::Resumida},  {u"resEvento_v1.01.xsd", NFeKind::EventoResumida},
        {u"procNFe_v4.00.xsd", NFeKind::Completa}, {u"procEventoNFe_v1.00.xsd", NFeKind::EventoCompleta},
        {u"xresNFexprocNFe", NFeKind::Resumida},   {u"ResNFe_v1.01.xsd", std::nullopt},
        {u"procCTe_v4.00.xsd", std::nullopt},      {u"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nfeKindOf(QString::fromUtf16(c.schema)), c.kind) << QString::fromUtf16(c.schema).toStdString();
    // The kind's display text, and the test for the two event kinds.
    EXPECT_EQ(nfeKindText(NFeKind::EventoCompleta), u"Evento NFe Completa"_s);
    EXPECT_TRUE(isEventKind(NFeKind::EventoResumida));
    EXPECT_FALSE(isEventKind(NFeKind::Completa));
}

TEST(DfeDocuments, CTeKindsAndGtve)
{
    // cteKindOf returns display text directly rather than an enum. procCTeOS counts as a full
    // CT-e, and an MDF-e schema has no kind.
    EXPECT_EQ(cteKindOf(u"resCTe_v3.00.xsd"_s), u"CTe Resumida"_s);
    EXPECT_EQ(cteKindOf(u"resEvento_v1.00.xsd"_s), u"Evento CTe Resumida"_s);
    EXPECT_EQ(cteKindOf(u"procCTe_v4.00.xsd"_s), u"CTe Completa"_s);
    EXPECT_EQ(cteKindOf(u"procCTeOS_v4.00.xsd"_s), u"CTe Completa"_s);
    EXPECT_EQ(cteKindOf(u"procEventoCTe_v4.00.xsd"_s), u"Evento CTe Completa"_s);
    EXPECT_EQ(cteKindOf(u"procMDFe_v3.00.xsd"_s), std::nullopt);
    EXPECT_TRUE(isGtveSchema(u"procGTVe_v4.00.xsd"_s));
    EXPECT_FALSE(isGtveSchema(u"procCTe_v4.00.xsd"_s));
}

// A full NF-e gives its dest number: "3" when dest has CPF 2 then CNPJ 3, and nothing without a
// dest. A summary gives its own number: "5" for CNPJ 4 then CPF 5. An event summary gives nothing.
// A lowercase nfe element also gives nothing, so these names are case-sensitive.
TEST(DfeDocuments, RecipientOfAFullNFeOrTheSummarysOwnNumber)
{
    const QString key = intakedocs::nfeKey(u"11222333000181"_s, 1, 1, 1);
    const struct {
        QString xml;
        QString recipient;
    } cases[] = {
        {intakedocs::nfeFull(key, u"11222333000181"_s, u"69161982000108"_s, u"1.00"_s), u"69161982000108"_s},
        {intakedocs::nfeFull(key, u"11222333000181"_s, u"12345678909"_s, u"1.00"_s), u"12345678909"_s},
        {u"<nfeProc><NFe><infNFe><emit><CNPJ>1</CNPJ></emit></infNFe></NFe></nfeProc>"_s, QString()},
        {u"<nfeProc><NFe><infNFe><dest><CPF>2</CPF><CNPJ>3</CNPJ></dest></infNFe></NFe></nfeProc>"_s, u"3"_s},
        {intakedocs::nfeSummary(key, u"11222333000181"_s, u"E"_s, u"1.00"_s), u"11222333000181"_s},
        {u"<resNFe><CNPJ>4</CNPJ><CPF>5</CPF></resNFe>"_s, u"5"_s},
        {intakedocs::nfeEventSummary(key, u"11222333000181"_s), QString()},
        {u"<nfeProc><nfe><infNFe><dest><CNPJ>6</CNPJ></dest></infNFe></nfe></nfeProc>"_s, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThreadXML::GetCNPJDestNFe(c.xml), c.recipient) << c.xml.toStdString();
}

// A full document's key is its own, from its protocol or else its Id, whatever keys of other documents its body
// names first; a summary's or an event's key is its first one.
TEST(DfeDocuments, EachDocumentsOwnKey)
{
    using namespace intakedocs;
    // The text returned when no CT-e key is found. keyNumbers later refuses it.
    const QString none = u"Erro: <chCTe> inexistente."_s;
    const QString nfe = nfeKey(kIssuer, 1, 10, 1);
    const QString other = nfeKey(kIssuer, 1, 20, 2);
    // The extra argument makes this a CT-e key. The numbers in each key only need to differ, so a
    // key read from the wrong document would show.
    const QString cte = nfeKey(kIssuer, 1, 30, 3, u"57"_s);
    const QString otherCte = nfeKey(kIssuer, 1, 40, 4, u"57"_s);
    const CteParties parties{kIssuer, QString(), QString(), QString()};
    const QString fullNFe = nfeFull(nfe, kIssuer, kIssuer, u"1.00"_s);
    const QString fullCTe = cteFull(cte, 0, parties);
    const QString complementary = withBodyGroups(fullCTe, complementedCte(otherCte));
    const QString exportNFe = withBodyGroups(fullNFe, exportItem(other));
    // The NF-e's Id attribute as written, replaced below to give an Id that is not a key.
    const QString badId = u"Id=\"NFe"_s + nfe + u"\""_s;
    // A real full NF-e given an item of an indirect export.
    const QString realNFe = QString::fromUtf8(testenv::readBytes(testenv::sharedPath(
        u"samples/decoded/nfe_retDistDFeInt_138_consChNFe_procNFe310__NSU000000000031322__procNFe_v3.10.xml"_s)));
    const struct {
        const char* name;
        bool isNFe;
        QString xml;
        QString key;
    } cases[] = {
        {"complementary CT-e", false, complementary, cte},
        {"CT-e listing a previous CT-e", false, withBodyGroups(fullCTe, previousCte(otherCte)), cte},
        {"substitute CT-e", false, withBodyGroups(fullCTe, substitutedCte(otherCte)), cte},
        {"CT-e OS", false,
         QString(complementary)
             .replace(u"cteProc"_s, u"cteOSProc"_s)
             .replace(u"<CTe>"_s, u"<CTeOS>"_s)
             .replace(u"</CTe>"_s, u"</CTeOS>"_s),
         cte},
        {"NF-e of an indirect export", true, exportNFe, nfe},
        {"real NF-e of an indirect export", true, withBodyGroups(realNFe, exportItem(other)),
         u"35180174283375000142550010000234761182919182"_s},
        {"NF-e without protocol", true, withoutProtocol(exportNFe), nfe},
        {"CT-e without protocol", false, withoutProtocol(complementary), cte},
        {"NF-e alone, without its envelope", true,
         withoutProtocol(exportNFe).section(u"<nfeProc"_s, 0, 0) +
             u"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"_s +
             withoutProtocol(exportNFe).section(u"<NFe>"_s, 1).section(u"</NFe>"_s, 0, 0) + u"</NFe>"_s,
         nfe},
        {"NF-e without protocol whose Id is no key", true,
         withoutProtocol(exportNFe).replace(badId, u"Id=\"NFe123\""_s), QString()},
        {"CT-e without protocol or Id", false,
         withoutProtocol(complementary).replace(u"Id=\"CTe"_s + cte + u"\""_s, QString()), none},
        {"NF-e summary", true, nfeSummary(nfe, kIssuer, u"E"_s, u"1.00"_s), nfe},
        {"NF-e event summary", true, nfeEventSummary(nfe, kIssuer), nfe},
        {"CT-e event", false, cteEvent(cte), cte},
        // Without the CT-e's body the first chCTe in document order is the key, whatever its case.
        {"first chCTe", false,
         u"<cteProc><infCteComp><CHCTE>B</CHCTE></infCteComp><protCTe><chCTe>A</chCTe></protCTe></cteProc>"_s, u"B"_s},
        {"no chCTe", false, u"<cteProc><CTe/></cteProc>"_s, none},
    };
    for (const auto& c : cases) {
        // NF-e cases are read from UTF-8 bytes through readNFeDocument, and CT-e cases through
        // GetChCTeFromXML. A missing NF-e key comes back empty, while a missing CT-e key comes
        // back as the error text.
        const QString key = c.isNFe ? readNFeDocument(c.xml.toUtf8()).key : ThreadXML::GetChCTeFromXML(c.xml);
        EXPECT_EQ(key.toStdString(), c.key.toStdString()) << c.name << "\n" << c.xml.toStdString();
    }
}

// The series and number are taken from the key, with leading zeros dropped. The example key built
// with series 1 and number 4567 yields 1 and 4567. A string that ends right after the number still
// works. One digit shorter throws, as do the error text and a key with a letter inside.
TEST(DfeDocuments, SeriesAndNumberFromTheKeyWithoutLeadingZeros)
{
    const KeyNumbers numbers = keyNumbers(intakedocs::nfeKey(u"11222333000181"_s, 1, 4567, 9));
    EXPECT_EQ(numbers.serie, 1);
    EXPECT_EQ(numbers.numero, 4567);
    EXPECT_EQ(keyNumbers(u"3525031122233300018155999123456789"_s).numero, 123456789);
    EXPECT_THROW((void)keyNumbers(u"352503112223330001815599912345678"_s), platform::Exception);
    EXPECT_THROW((void)keyNumbers(u"Erro: <chCTe> inexistente."_s), platform::Exception);
    EXPECT_THROW((void)keyNumbers(u"35250311222333000181550X1000004567100000009"_s), platform::Exception);
}

// 3000000000 is beyond the 32-bit range and still parses. Empty text and trailing letters throw,
// and toInt32 refuses non-digits.
TEST(DfeDocuments, WholeNumbersAre64Bit)
{
    EXPECT_EQ(toInteger(u"000000003000000000"_s), 3000000000LL);
    EXPECT_THROW((void)toInteger(QString()), platform::Exception);
    EXPECT_THROW((void)toInteger(u"12a"_s), platform::Exception);
    EXPECT_THROW((void)toInt32(u"x"_s), platform::Exception);
}

// The date and time fields come back exactly as written, with no zone conversion. Only the full
// yyyy-MM-ddTHH:mm:ss form is accepted. A month of 13, an hour of 24 or a minute of 60 throws.
TEST(DfeDocuments, DateAndTimeAsWrittenWithoutShift)
{
    const QDateTime when = isoDateTimeAsWritten(u"2025-03-10T14:05:09"_s);
    EXPECT_EQ(when.date(), QDate(2025, 3, 10));
    EXPECT_EQ(when.time(), QTime(14, 5, 9));
    {
        // A time the machine's zone skips (clocks went from 02:00 to 03:00) is still the time written.
        const testenv::MachineZone machine("America/New_York");
        const QDateTime skipped = isoDateTimeAsWritten(u"2025-03-09T02:30:00"_s);
        EXPECT_EQ(skipped.date(), QDate(2025, 3, 9));
        EXPECT_EQ(skipped.time(), QTime(2, 30));
    }
    for (const QString& bad : {u""_s, u"2025-03-10"_s, u"2025-13-10T14:05:09"_s, u"10/03/2025 14:05:09"_s,
                               u"2025-03-10T24:05:09"_s, u"2025-03-10T14:60:09"_s})
        EXPECT_THROW((void)isoDateTimeAsWritten(bad), platform::Exception) << bad.toStdString();
}

// The key names the file only when it is a 44-digit key. Otherwise only the NSU's digits are kept:
// "../12" gives "12", and an NSU with no digits gives an empty stem.
TEST(DfeDocuments, TestFileNamedByA44DigitKeyElseByTheNsusDigits)
{
    const QString key = intakedocs::nfeKey(u"11222333000181"_s, 1, 1, 1);
    EXPECT_EQ(testFileStem(key, u"000000000000012"_s), key);
    EXPECT_EQ(testFileStem(u"../../etc/passwd"_s, u"000000000000012"_s), u"000000000000012"_s);
    EXPECT_EQ(testFileStem(key + u"1"_s, u"../12"_s), u"12"_s);
    EXPECT_EQ(testFileStem(QString(), u"../"_s), QString());
}

// The UTC instant is shown at the given offset. 17:05:09 UTC at -03:00 is 14:05:09, and at +01:30
// it is 18:35:09. An offset without a colon is accepted.
TEST(DfeDocuments, EventTimeIsTheInstantAtTheCompanysOffset)
{
    const QDateTime instant(QDate(2025, 3, 10), QTime(17, 5, 9), QTimeZone::utc());
    EXPECT_EQ(eventTimeAtOffset(instant, u"-03:00"_s), u"2025-03-10T14:05:09"_s);
    EXPECT_EQ(eventTimeAtOffset(instant, u"-05:00"_s), u"2025-03-10T12:05:09"_s);
    EXPECT_EQ(eventTimeAtOffset(instant, u"-0400"_s), u"2025-03-10T13:05:09"_s);
    EXPECT_EQ(eventTimeAtOffset(instant, u"+01:30"_s), u"2025-03-10T18:35:09"_s);
    // Text that is not an offset falls back to the machine's local time.
    EXPECT_EQ(eventTimeAtOffset(instant, u"Brasília"_s), instant.toLocalTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s));
}

} // namespace
