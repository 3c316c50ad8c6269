/*
 * Tests corvix::XmlDocument, a parsed document queried with XPath using caller-supplied
 * prefix-to-URI maps (XmlNamespaces), and the XmlNode handles it returns. A document is parsed
 * once; select, selectFirst and text then run on the document or on any node, and relative paths
 * start at that node. Nodes stay usable after their XmlDocument goes out of scope, and outerXml
 * re-declares the namespaces an extracted element uses. parse raises ECorvixException with an "XML
 * inválido: " message for empty text, malformed XML and any DOCTYPE. tryParse instead returns a
 * null document and reports the reason through its out parameter.
 */
#include "corvix/kvoCorvix.h"
#include "corvix/xmldocument.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using corvix::ECorvixException;
using corvix::XmlDocument;
using corvix::XmlNamespaces;
using corvix::XmlNode;

namespace {

const XmlNamespaces kNfe{{QStringLiteral("nfe"), QStringLiteral("http://www.portalfiscal.inf.br/nfe")}};

// ret uses a default namespace, urn:d, so its unprefixed descendants need a prefix bound to urn:d
// in every XPath. Its kind attribute is in a third namespace.
const QString kEnvelope =
    QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                   "<ret xmlns=\"urn:d\" versao=\"1.00\" xmlns:x=\"urn:x\" x:kind=\"k\"><cStat>138</cStat>"
                   "<lote><doc NSU=\"1\">a</doc><doc NSU=\"2\">b</doc></lote></ret></soap:Body></soap:Envelope>");

// Returns an empty string when parsing succeeds, so the prefix checks below fail for text that
// parses.
QString messageOf(const QString& text)
{
    try {
        (void)XmlDocument::parse(text);
    } catch (const ECorvixException& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(XmlDocument, SelectsAndReadsFromOneParse)
{
    const XmlDocument doc = XmlDocument::parse(kEnvelope);
    ASSERT_FALSE(doc.isNull());
    const XmlNode root = doc.root();
    EXPECT_EQ(root.name(), QStringLiteral("soap:Envelope"));
    EXPECT_EQ(root.localName(), QStringLiteral("Envelope"));
    EXPECT_EQ(root.namespaceUri(), QStringLiteral("http://www.w3.org/2003/05/soap-envelope"));

    const XmlNamespaces d{{QStringLiteral("d"), QStringLiteral("urn:d")}};
    // text evaluates any expression: a missing node gives an empty string, and count() and
    // local-name() give their string value.
    EXPECT_EQ(doc.text(QStringLiteral("//d:cStat"), d), QStringLiteral("138"));
    EXPECT_EQ(doc.text(QStringLiteral("//d:nothing"), d), QString());
    EXPECT_EQ(doc.text(QStringLiteral("local-name(/*)")), QStringLiteral("Envelope"));
    EXPECT_EQ(doc.text(QStringLiteral("count(//d:doc)"), d), QStringLiteral("2"));
    // select returns nodes only, so a numeric expression yields an empty list.
    EXPECT_TRUE(doc.select(QStringLiteral("count(//d:doc)"), d).isEmpty());

    const QList<XmlNode> docs = doc.select(QStringLiteral("//d:doc"), d);
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[1].attribute(QStringLiteral("NSU")), QStringLiteral("2"));
    EXPECT_EQ(docs[1].text(), QStringLiteral("b"));
    EXPECT_TRUE(docs[0].hasAttribute(QStringLiteral("NSU")));
    EXPECT_FALSE(docs[0].hasAttribute(QStringLiteral("schema")));
    EXPECT_EQ(docs[0].attribute(QStringLiteral("schema")), QString());

    const XmlNode ret = doc.selectFirst(QStringLiteral("//d:ret"), d);
    EXPECT_EQ(ret.attribute(QStringLiteral("kind")), QStringLiteral("k")); // local name, any namespace
    EXPECT_EQ(ret.parent().localName(), QStringLiteral("Body"));
    // The root's parent is the document, which is reported as a null node.
    EXPECT_TRUE(root.parent().isNull());
    QStringList names;
    for (const XmlNode& child : ret.children())
        names << child.localName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("cStat"), QStringLiteral("lote")}));
    // Without a name, firstChildElement gives the first element child: here the first doc, whose
    // text is "a".
    EXPECT_EQ(ret.firstChildElement(QStringLiteral("lote")).firstChildElement().text(), QStringLiteral("a"));
    EXPECT_TRUE(ret.firstChildElement(QStringLiteral("none")).isNull());

    // Relative expressions start at the node they are asked of, and at the document when asked of it.
    EXPECT_EQ(ret.select(QStringLiteral("d:lote/d:doc"), d).size(), 2);
    EXPECT_EQ(ret.selectFirst(QStringLiteral("d:lote/d:doc/@NSU"), d).text(), QStringLiteral("1"));
    // Asked of the document, "*" matches only the root element, so the count is 1.
    EXPECT_EQ(doc.select(QStringLiteral("*")).size(), 1);
}

TEST(XmlDocument, OuterXmlCarriesTheNamespacesItUses)
{
    const XmlDocument doc = XmlDocument::parse(kEnvelope);
    // A local-name() predicate finds ret without any prefix map.
    const QString xml = doc.selectFirst(QStringLiteral("//*[local-name()='ret']")).outerXml();
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<ret xmlns=\"urn:d\""))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("xmlns:x=\"urn:x\""))) << xml.toStdString();
    // Namespaces declared only on ancestors and not used by ret are left out.
    EXPECT_FALSE(xml.contains(QStringLiteral("soap-envelope"))) << xml.toStdString();
    // It parses on its own.
    EXPECT_EQ(XmlDocument::parse(xml).root().namespaceUri(), QStringLiteral("urn:d"));
    // Attributes give their value.
    EXPECT_EQ(doc.selectFirst(QStringLiteral("//@NSU")).outerXml(), QStringLiteral("1"));
}

TEST(XmlDocument, NodesKeepTheirDocumentAlive)
{
    XmlNode node;
    {
        const XmlDocument doc = XmlDocument::parse(kEnvelope);
        node = doc.selectFirst(QStringLiteral("//*[local-name()='lote']"));
    }
    // An element's text is all its descendant text joined: "a" + "b".
    EXPECT_EQ(node.text(), QStringLiteral("ab"));
    EXPECT_EQ(node.children().size(), 2);

    XmlNode prefix;
    {
        const XmlDocument doc = XmlDocument::parse(kEnvelope);
        // A namespace-axis node stays readable too: its local name is the prefix and its text is
        // the URI.
        prefix = doc.selectFirst(QStringLiteral("//*[local-name()='ret']/namespace::x"));
    }
    EXPECT_EQ(prefix.localName(), QStringLiteral("x"));
    EXPECT_EQ(prefix.text(), QStringLiteral("urn:x"));
    EXPECT_TRUE(prefix.children().isEmpty());
}

TEST(XmlDocument, RealDistributionAnswer)
{
    const XmlDocument doc = XmlDocument::parse(testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"))));
    EXPECT_EQ(doc.text(QStringLiteral("//nfe:retDistDFeInt/nfe:cStat"), kNfe), QStringLiteral("138"));
    const QList<XmlNode> docZips = doc.select(QStringLiteral("//nfe:docZip"), kNfe);
    // The sample holds 50 docZip elements; their NSU attributes are compared as exact zero-padded
    // strings.
    ASSERT_EQ(docZips.size(), 50);
    EXPECT_EQ(docZips.first().attribute(QStringLiteral("NSU")), QStringLiteral("000000000006762"));
    EXPECT_EQ(docZips.last().attribute(QStringLiteral("NSU")), QStringLiteral("000000000006811"));
}

TEST(XmlDocument, RefusesWhatItCannotReadSafely)
{
    struct Case {
        QString text;
        QString message;
    };
    // The malformed-XML case matches only the common prefix, because the parser's detail follows
    // it.
    const Case cases[] = {
        {QString(), QStringLiteral("XML inválido: texto vazio")},
        {QStringLiteral("<a><b></a>"), QStringLiteral("XML inválido: ")},
        {QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"),
         QStringLiteral("XML inválido: declaração DOCTYPE não é aceita")},
        {QStringLiteral("<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>"),
         QStringLiteral("XML inválido: declaração DOCTYPE não é aceita")},
    };
    for (const Case& c : cases) {
        const QString message = messageOf(c.text);
        EXPECT_TRUE(message.startsWith(c.message)) << c.text.toStdString() << " -> " << message.toStdString();
    }
    QString reason;
    // An unclosed element fails without raising; the out parameter receives a non-empty reason.
    EXPECT_TRUE(XmlDocument::tryParse("<a>", XmlDocument::Encoding::Declared, &reason).isNull());
    EXPECT_FALSE(reason.isEmpty());
    // A default-constructed document is null; root() and select() on it give a null node and an
    // empty list instead of raising.
    EXPECT_TRUE(XmlDocument().root().isNull());
    EXPECT_TRUE(XmlDocument().select(QStringLiteral("//a")).isEmpty());
}

TEST(XmlDocument, EncodingOfTheBytes)
{
    // The bytes \xe7 and \xe3 are ç and ã in ISO-8859-1; with Encoding::Declared the XML
    // declaration chooses the decoding.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>a\xe7\xe3o</a>";
    EXPECT_EQ(XmlDocument::parse(latin1, XmlDocument::Encoding::Declared).root().text(), QStringLiteral("ação"));
    // Text handed over inside the program is UTF-8 whatever its declaration says.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>ação</a>");
    EXPECT_EQ(XmlDocument::parse(text).root().text(), QStringLiteral("ação"));
}

TEST(XmlDocument, InvalidXPathAndPrefixRaise)
{
    const XmlDocument doc = XmlDocument::parse(kEnvelope);
    EXPECT_THROW((void)doc.select(QStringLiteral("//[")), ECorvixException);
    EXPECT_THROW((void)doc.select(QStringLiteral("//u:a")), ECorvixException);
    // A mapping with an empty prefix is rejected, as are an unbound prefix and a malformed
    // expression.
    EXPECT_THROW((void)doc.select(QStringLiteral("//a"), {{QString(), QStringLiteral("urn:a")}}), ECorvixException);
}
