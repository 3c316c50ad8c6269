/*
 * Checks the XML helpers of TkvoGovUtils against a shared sample answer holding fifty docZip
 * elements, and against small inline documents. Covered are XPath selection in text and XML modes,
 * namespace and tag-value lookup, well-formedness and schema checks, refusal of document types,
 * and inflation of base64 gzip text with its size cap, trailer checks and UTF-8 checks. The sample
 * is read again from the shared test folder on each call. The test that registers a libxml2 input
 * callback pops it again before it ends.
 */
#include "corvix/kvoGovUtils.h"
#include "support/testenv.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <libxml/xmlIO.h>

using corvix::ECorvixException;
using corvix::kMaxInflatedDocumentBytes;
using corvix::TkvoGovUtils;

namespace {

// The prefix list passed to every XPath call. Namespaced elements can be reached only through a
// prefix declared here, so "nfe:" in the expressions resolves to the sample's namespace.
const QString kNfeNs = QStringLiteral("xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"");

QString distributionSample()
{
    return QString::fromUtf8(testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"))));
}

} // namespace

TEST(GovUtilsXml, XPathTextAndXmlModes)
{
    TkvoGovUtils u;
    const QString answer = distributionSample();
    QString value;
    // The last flag picks the form of the result: true gives the node's text and false gives its
    // XML. For an attribute, false still gives just the value, as the NSU selection shows.
    ASSERT_TRUE(u.XPathSelectSingleNode(answer, QStringLiteral(".//nfe:retDistDFeInt/nfe:cStat"), value, kNfeNs, true));
    EXPECT_EQ(value, QStringLiteral("138"));
    ASSERT_TRUE(u.XPathSelectSingleNode(answer, QStringLiteral("//nfe:docZip[1]/@NSU"), value, kNfeNs, false));
    EXPECT_EQ(value, QStringLiteral("000000000006762"));
    // A miss returns false and clears the output, so the earlier NSU value does not linger.
    EXPECT_FALSE(u.XPathSelectSingleNode(answer, QStringLiteral("//nfe:nothing"), value, kNfeNs, true));
    EXPECT_TRUE(value.isEmpty());

    // XML mode: the element carries the namespace declared on an ancestor, and parses on its own.
    const QString inner = QStringLiteral("<a:env xmlns:a=\"urn:a\" xmlns=\"urn:d\"><a:body><ret "
                                         "versao=\"1\"><a:x>1</a:x><y>2</y></ret></a:body></a:env>");
    // The prefix list may use either quote style. The serialized element gets the default
    // namespace once and also declares the ancestor's prefix a, so it can be queried again on its
    // own.
    ASSERT_TRUE(u.XPathSelectSingleNode(inner, QStringLiteral("//d:ret"), value,
                                        QStringLiteral("xmlns:d=\"urn:d\" xmlns:a='urn:a'"), false));
    EXPECT_EQ(value.count(QStringLiteral("xmlns=\"urn:d\"")), 1) << value.toStdString();
    EXPECT_TRUE(value.contains(QStringLiteral("xmlns:a=\"urn:a\""))) << value.toStdString();
    EXPECT_EQ(u.GetNodeNamespaceURI(value), QStringLiteral("urn:d"));
    QString x;
    EXPECT_TRUE(u.XPathSelectSingleNode(value, QStringLiteral("/d:ret/a:x"), x,
                                        QStringLiteral("xmlns:d=\"urn:d\" xmlns:a=\"urn:a\""), true));
    EXPECT_EQ(x, QStringLiteral("1"));

    QStringList docs;
    ASSERT_TRUE(u.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip"), docs, kNfeNs, false));
    ASSERT_EQ(docs.size(), 50);
    // The inherited default namespace is written ahead of the element's own attributes.
    EXPECT_TRUE(docs[0].startsWith(
        QStringLiteral("<docZip xmlns=\"http://www.portalfiscal.inf.br/nfe\" NSU=\"000000000006762\"")))
        << docs[0].left(120).toStdString();
    QStringList nsus;
    ASSERT_TRUE(u.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip/@NSU"), nsus, kNfeNs, true));
    EXPECT_EQ(nsus.size(), 50);
    EXPECT_EQ(nsus.last(), QStringLiteral("000000000006811"));

    // Relative expressions start at the document.
    for (const QString& relative :
         {QStringLiteral("*"), QStringLiteral(".//nfe:retDistDFeInt/nfe:cStat"), QStringLiteral(".//nfe:cStat")}) {
        EXPECT_TRUE(u.XPathSelectSingleNode(answer, relative, value, kNfeNs, true)) << relative.toStdString();
    }
    EXPECT_EQ(value, QStringLiteral("138"));

    // These fail by throwing, not by returning false: input that is not well formed, a prefix
    // missing from the list, and an expression that does not compile.
    EXPECT_THROW(u.XPathSelectSingleNode(QStringLiteral("<a>"), QStringLiteral("/a"), value, {}, true),
                 ECorvixException);
    EXPECT_THROW(u.XPathSelectSingleNode(answer, QStringLiteral("//q:x"), value, {}, true), ECorvixException);
    EXPECT_THROW(u.XPathSelectSingleNode(answer, QStringLiteral("//nfe:["), value, kNfeNs, true), ECorvixException);
}

TEST(GovUtilsXml, NamespacesValuesAndWellFormedness)
{
    TkvoGovUtils u;
    const QString answer = distributionSample();
    // Gives the root element's namespace, here the envelope around the answer. A root without a
    // namespace gives an empty string.
    EXPECT_EQ(u.GetNodeNamespaceURI(answer), QStringLiteral("http://www.w3.org/2003/05/soap-envelope"));
    EXPECT_EQ(u.GetXMLNamespace(QStringLiteral("<a/>")), QString());
    // Arguments are tag, text, parent and a zero-based index. With no parent, the index counts
    // matches across the whole text: index 2 in nested is the third cStat, "3". With parent p, it
    // counts only inside p: index 1 is again "3". An unknown parent or tag gives an empty string.
    EXPECT_EQ(u.GetValueTag(QStringLiteral("cStat"), answer, QString(), 0), QStringLiteral("138"));
    EXPECT_EQ(u.GetValueTag(QStringLiteral("ultNSU"), answer, QStringLiteral("retDistDFeInt"), 0),
              QStringLiteral("000000000006811"));
    const QString nested = QStringLiteral("<r><cStat>1</cStat><p><cStat>2</cStat><cStat>3</cStat></p></r>");
    EXPECT_EQ(u.GetValueTag(QStringLiteral("cStat"), nested, QStringLiteral("p"), 1), QStringLiteral("3"));
    EXPECT_EQ(u.GetValueTag(QStringLiteral("cStat"), nested, QString(), 2), QStringLiteral("3"));
    EXPECT_EQ(u.GetValueTag(QStringLiteral("cStat"), nested, QStringLiteral("q"), 0), QString());
    EXPECT_EQ(u.GetValueTag(QStringLiteral("xMotivo"), nested, QString(), 0), QString());

    EXPECT_TRUE(u.IsValidXml(answer));
    // The ISO-8859-1 declaration does not stop the text from passing. The bad inputs cover empty
    // text, plain words, an unclosed tag, a mismatched tag, two roots and an undefined entity.
    EXPECT_TRUE(u.IsValidXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ção</a>")));
    for (const char* bad : {"", "texto", "<a>", "<a></b>", "<a/><b/>", "<a>&x;</a>"})
        EXPECT_FALSE(u.IsValidXml(QString::fromUtf8(bad))) << bad;
}

TEST(GovUtilsXml, SchemaValidationCollectsEveryError)
{
    TkvoGovUtils u;
    const QString xsd = testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd"));
    const QString ns = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
    const QString good =
        QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                       "versao=\"1.01\"><tpAmb>2</tpAmb><cUFAutor>35</cUFAutor>"
                       "<CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU></distDFeInt>");
    EXPECT_TRUE(u.ValidateSchema(good, ns, xsd));
    EXPECT_TRUE(u.ValidateSchemaErrors(good, xsd).isEmpty());

    // Two independent faults yield two reasons, in document order. ValidateSchema then throws with
    // the first reason as its message.
    QString bad = good;
    bad.replace(QStringLiteral("<tpAmb>2"), QStringLiteral("<tpAmb>7"));
    bad.replace(QStringLiteral("000000000000000"), QStringLiteral("0"));
    const QStringList reasons = u.ValidateSchemaErrors(bad, xsd);
    ASSERT_EQ(reasons.size(), 2) << reasons.join(u'\n').toStdString();
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("tpAmb")));
    EXPECT_TRUE(reasons[1].contains(QStringLiteral("ultNSU")));
    try {
        u.ValidateSchema(bad, ns, xsd);
        FAIL() << "no exception";
    } catch (const ECorvixException& e) {
        EXPECT_EQ(e.message(), reasons[0]);
    }
    // Text that is not well formed comes back as reasons rather than an exception. A schema file
    // that does not exist makes ValidateSchema throw.
    EXPECT_FALSE(u.ValidateSchemaErrors(QStringLiteral("<distDFeInt"), xsd).isEmpty());
    EXPECT_THROW(u.ValidateSchema(good, ns, testenv::sharedPath(QStringLiteral("schemas/none.xsd"))), ECorvixException);
}

namespace {
// Collects every URI libxml2 tries to open while the callback is registered. Returning 0 tells
// libxml2 that this handler does not take the URI, so it only records the attempt.
QStringList g_opened;
int recordOpen(const char* uri)
{
    g_opened << QString::fromUtf8(uri);
    return 0;
}
} // namespace

TEST(GovUtilsXml, DocumentTypesAreRefusedWithoutReadingOrExpandingAnything)
{
    testenv::ProgramFolder program;
    const QString secretFile = program.file(QStringLiteral("secret.txt"));
    testenv::writeBytes(secretFile, "SEGREDO");
    testenv::writeBytes(program.file(QStringLiteral("ext.dtd")), "<!ENTITY e2 \"SEGREDO2\">");
    // A few kilobytes of internal entities that would grow to a gigabyte of text when read.
    QString growing =
        QStringLiteral("<!DOCTYPE r [<!ENTITY a \"%1\">]><r xmlns=\"urn:r\"><v>").arg(QString(50000, u'a'));
    for (int i = 0; i < 20000; ++i)
        growing += QStringLiteral("&a;");
    growing += QStringLiteral("</v></r>");
    // Three forms of document type: an external subset with an external entity pointing at the two
    // written files, an internal entity, and the growing expansion.
    const QStringList documents = {
        QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file://%1\" [<!ENTITY e SYSTEM \"file://%2\">]>"
                       "<r xmlns=\"urn:r\"><v>&e;</v><w>x</w></r>")
            .arg(program.file(QStringLiteral("ext.dtd")), secretFile),
        QStringLiteral("<!DOCTYPE r [<!ENTITY e \"SEGREDO\">]><r xmlns=\"urn:r\"><v>&e;</v></r>"),
        growing,
    };
    // Every attempt to open a URI passes through this hook first.
    ASSERT_GE(xmlRegisterInputCallbacks(recordOpen, nullptr, nullptr, nullptr), 0);
    g_opened.clear();
    TkvoGovUtils u;
    for (const QString& xml : documents) {
        QString value;
        try {
            (void)u.XPathSelectSingleNode(xml, QStringLiteral("/r:r/r:v"), value, QStringLiteral("xmlns:r=\"urn:r\""),
                                          true);
            ADD_FAILURE() << "no exception";
        } catch (const ECorvixException& e) {
            // Each form must be refused with a message naming DOCTYPE and carrying no entity text.
            // IsValidXml and GetValueTag must refuse it as well.
            EXPECT_TRUE(e.message().contains(QStringLiteral("DOCTYPE"))) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains(QStringLiteral("SEGREDO")));
        }
        EXPECT_FALSE(value.contains(QStringLiteral("SEGREDO")));
        EXPECT_FALSE(u.IsValidXml(xml));
        EXPECT_THROW((void)u.GetValueTag(QStringLiteral("v"), xml, QString(), 0), ECorvixException);
    }
    // No URI was opened for any of the three documents, so neither written file was read.
    EXPECT_TRUE(g_opened.isEmpty()) << g_opened.join(u' ').toStdString();
    // Removes the recording handler again so that later tests parse with the default input
    // handlers.
    xmlPopInputCallbacks();
}

TEST(GovUtilsXml, EveryDocZipOfTheSampleDecompresses)
{
    TkvoGovUtils u;
    const QString answer = distributionSample();
    QStringList docs;
    QStringList nsus;
    ASSERT_TRUE(u.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip"), docs, kNfeNs, true));
    ASSERT_TRUE(u.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip/@NSU"), nsus, kNfeNs, true));
    ASSERT_EQ(docs.size(), 50);
    const QDir decoded(testenv::sharedPath(QStringLiteral("samples/decoded")));
    int compared = 0;
    // Every docZip must inflate to well-formed XML. Where samples/decoded holds a file named for
    // its NSU, the inflated UTF-8 must match that file byte for byte, and the test expects five
    // such files.
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const QString xml = u.DecompressBase64Gz(docs[i], true, QString());
        ASSERT_TRUE(u.IsValidXml(xml)) << nsus[i].toStdString();
        const QStringList matches = decoded.entryList({QStringLiteral("*distNSU_50docs__NSU%1__*").arg(nsus[i])});
        if (!matches.isEmpty()) {
            EXPECT_EQ(xml.toUtf8(), testenv::readBytes(decoded.filePath(matches.first()))) << nsus[i].toStdString();
            ++compared;
        }
    }
    EXPECT_EQ(compared, 5);

    // Line breaks inside the base64 text are accepted.
    QString wrapped = docs[0];
    // The first break goes in after 76 characters, and the step of 78 skips the two inserted
    // characters, so every line keeps 76 base64 characters.
    for (qsizetype at = 76; at < wrapped.size(); at += 78)
        wrapped.insert(at, QStringLiteral("\r\n"));
    EXPECT_EQ(u.DecompressBase64Gz(wrapped), u.DecompressBase64Gz(docs[0]));

    // The first 40 bytes of a real gzip stream, re-encoded as valid base64 of an incomplete
    // stream. Every input in the list must give an empty string rather than throw.
    const QString truncated = QString::fromLatin1(QByteArray::fromBase64(docs[0].toLatin1()).left(40).toBase64());
    for (const QString& garbage : {QString(), QStringLiteral("não é base64!"), QStringLiteral("aGVsbG8gd29ybGQ="),
                                   QStringLiteral("H4sI"), truncated})
        EXPECT_EQ(u.DecompressBase64Gz(garbage), QString()) << garbage.toStdString();
}

TEST(GovUtilsXml, ADocumentInflatingPastTheCapIsRefused)
{
    TkvoGovUtils u;
    // Builds the base64 of a gzip of the given number of spaces, so the inflated size is known
    // exactly.
    const auto docZip = [](qsizetype inflated) {
        return QString::fromLatin1(testenv::gzip(QByteArray(inflated, ' ')).toBase64());
    };
    // Exactly the cap inflates in full, and one byte more is refused as a whole.
    EXPECT_EQ(u.DecompressBase64Gz(docZip(kMaxInflatedDocumentBytes)).size(), kMaxInflatedDocumentBytes);
    EXPECT_EQ(u.DecompressBase64Gz(docZip(kMaxInflatedDocumentBytes + 1)), QString());
    // The cap holds for the members of one text together.
    const QByteArray half = testenv::gzip(QByteArray(kMaxInflatedDocumentBytes / 2 + 1, ' '));
    EXPECT_EQ(u.DecompressBase64Gz(QString::fromLatin1((half + half).toBase64())), QString());
}

TEST(GovUtilsXml, TheGzipTrailerOnlyHintsAtTheInflatedSize)
{
    // The trailer's last four bytes give the size (little-endian); zlib itself checks them against what it inflated.
    const auto withTrailerSize = [](QByteArray gzip, quint32 size) {
        // Writes the size little-endian over the trailer's last four bytes; a size of 10 becomes
        // 0A 00 00 00.
        for (int i = 0; i < 4; ++i)
            gzip[gzip.size() - 4 + i] = char(size >> (8 * i));
        return gzip;
    };
    const QByteArray large = "<a>" + QByteArray(300000, 'x') + "</a>";
    const QByteArray small = "<b/>";
    // Concatenated members inflate in order, whichever one is largest. A trailer that disagrees
    // with what inflates is refused, and so is a document past the cap even when its trailer
    // claims only 100 bytes.
    const struct {
        const char* what;
        QByteArray gzip;
        QByteArray inflated; // empty: refused
    } cases[] = {
        {"one member", testenv::gzip(large), large},
        {"a small last member after a large one", testenv::gzip(large) + testenv::gzip(small), large + small},
        {"three members", testenv::gzip(small) + testenv::gzip(large) + testenv::gzip(small), small + large + small},
        {"a trailer claiming less", withTrailerSize(testenv::gzip(large), 10), {}},
        {"a trailer claiming nothing", withTrailerSize(testenv::gzip(large), 0), {}},
        {"a trailer claiming 4 GiB", withTrailerSize(testenv::gzip(small), 0xFFFFFFFF), {}},
        {"a trailer claiming less of a document past the cap",
         withTrailerSize(testenv::gzip(QByteArray(kMaxInflatedDocumentBytes + 1, ' ')), 100),
         {}},
    };
    TkvoGovUtils u;
    for (const auto& c : cases) {
        const QString docZip = QString::fromLatin1(c.gzip.toBase64());
        // The two entry points must agree: the UTF-8 form returns the raw bytes, the QString form
        // returns their decoding, and both return empty on refusal.
        EXPECT_EQ(u.DecompressBase64GzUtf8(docZip), c.inflated) << c.what;
        EXPECT_EQ(u.DecompressBase64Gz(docZip), QString::fromUtf8(c.inflated)) << c.what;
    }
}

TEST(GovUtilsXml, TheInflatedBytesAreTheTextsUtf8)
{
    TkvoGovUtils u;
    QStringList docs;
    ASSERT_TRUE(u.XPathSelectNodes(distributionSample(), QStringLiteral("//nfe:docZip"), docs, kNfeNs, true));
    for (const QString& docZip : docs)
        EXPECT_EQ(u.DecompressBase64GzUtf8(docZip), u.DecompressBase64Gz(docZip).toUtf8());

    // A leading byte-order mark is dropped and one inside the text is kept. Any byte run that is
    // not valid UTF-8 refuses the whole document.
    const struct {
        const char* what;
        QByteArray inflated;
        QByteArray utf8; // empty: refused
    } cases[] = {
        {"accented text", "<a>S\xC3\xA3o Paulo</a>", "<a>S\xC3\xA3o Paulo</a>"},
        {"a byte-order mark, dropped", "\xEF\xBB\xBF<a/>", "<a/>"},
        {"a byte-order mark inside, kept", "<a>\xEF\xBB\xBF</a>", "<a>\xEF\xBB\xBF</a>"},
        {"Latin-1 text", "<a>S\xE3o Paulo</a>", {}},
        {"an encoded surrogate", "<a>\xED\xA0\x80</a>", {}},
        {"a sequence cut at the end", "<a/>\xE2\x82", {}},
    };
    for (const auto& c : cases) {
        const QString docZip = QString::fromLatin1(testenv::gzip(c.inflated).toBase64());
        EXPECT_EQ(u.DecompressBase64GzUtf8(docZip), c.utf8) << c.what;
        EXPECT_EQ(u.DecompressBase64Gz(docZip), QString::fromUtf8(c.utf8)) << c.what;
    }
}

TEST(GovUtilsXml, EveryFormOfBase64DecodesAsQByteArrayJudgesIt)
{
    // One document for each length modulo 3: its base64 ends in "", "==" or "=".
    QMap<qsizetype, QByteArray> byRest;
    // Grows the document until its gzip sizes cover all three remainders mod 3: remainder 0 needs
    // no padding, 1 ends in "==" and 2 ends in "=".
    for (int n = 0; byRest.size() < 3; ++n) {
        const QByteArray document = "<a>" + QByteArray(n, 'x') + "</a>";
        byRest.insert(testenv::gzip(document).size() % 3, document);
    }
    const auto base64 = [](const QByteArray& document) { return testenv::gzip(document).toBase64(); };
    const QByteArray whole = base64(byRest[0]);
    const QByteArray twoPads = base64(byRest[1]);
    const QByteArray onePad = base64(byRest[2]);
    ASSERT_TRUE(twoPads.endsWith("==") && onePad.endsWith("=") && !onePad.endsWith("==") && !whole.endsWith("="));
    const struct {
        const char* what;
        QByteArray text;
        QByteArray document; // empty: refused
    } cases[] = {
        {"whole groups", whole, byRest[0]},
        {"two pads", twoPads, byRest[1]},
        {"one pad", onePad, byRest[2]},
        {"two pads left off", twoPads.chopped(2), byRest[1]},
        {"one pad left off", onePad.chopped(1), byRest[2]},
        // Each would still give the document to a decoder that skips or stops at what it does not know.
        {"a group of pads inside", whole.left(4) + "====" + whole.mid(4), {}},
        {"a group of pads after", whole + "====", {}},
        {"a pad inside the last group", twoPads.chopped(3) + '=' + twoPads.right(3).left(1) + '=', {}},
        {"characters outside the alphabet inside", whole.left(4) + "****" + whole.mid(4), {}},
        {"characters outside the alphabet after", whole + "!!!!", {}},
    };
    TkvoGovUtils u;
    // For every case the helper must accept exactly what Qt's strict decoder accepts, and return
    // the document on success.
    for (const auto& c : cases) {
        const auto byQt = QByteArray::fromBase64Encoding(c.text, QByteArray::AbortOnBase64DecodingErrors);
        EXPECT_EQ(bool(byQt), !c.document.isEmpty()) << c.what;
        EXPECT_EQ(u.DecompressBase64GzUtf8(QString::fromLatin1(c.text)), c.document) << c.what;
    }
}

TEST(GovUtilsXml, AnAnswerOfFiftyLargeDocumentsIsRead)
{
    // Over 10,000,000 bytes, nearly all of them in long text nodes, as a full answer of large documents is.
    QString answer = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><retDistDFeInt "
                                    "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cStat>138</cStat>"
                                    "<loteDistDFeInt>");
    // 50 docZips of 220,000 characters each are 11,000,000 bytes of text, enough for the size
    // assertion.
    const QString docZip(220000, u'A');
    for (int nsu = 1; nsu <= 50; ++nsu)
        answer += QStringLiteral("<docZip NSU=\"%1\" schema=\"procNFe_v4.00.xsd\">").arg(nsu, 15, 10, QChar(u'0')) +
                  docZip + QStringLiteral("</docZip>");
    answer += QStringLiteral("</loteDistDFeInt></retDistDFeInt>");
    ASSERT_GT(answer.toUtf8().size(), 10000000);

    TkvoGovUtils u;
    EXPECT_TRUE(u.IsValidXml(answer));
    QStringList docs;
    ASSERT_TRUE(u.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip"), docs, kNfeNs, true));
    ASSERT_EQ(docs.size(), 50);
    EXPECT_EQ(docs.last(), docZip);
    // The declaration's encoding is still no reason to read the UTF-8 text wrongly.
    QString value;
    // The parser gets the text as UTF-8 whatever the declaration names, so "São" comes back as
    // written.
    const QString latin = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><v>São</v>");
    ASSERT_TRUE(u.XPathSelectSingleNode(latin, QStringLiteral("/v"), value, QString(), true));
    EXPECT_EQ(value, QStringLiteral("São"));
}
