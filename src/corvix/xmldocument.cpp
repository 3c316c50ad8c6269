/*
 * Wraps one parsed libxml2 tree in a shared, immutable Document. XmlDocument and every XmlNode
 * hold a shared_ptr to it, so a node's raw pointer stays valid while any handle lives. Documents
 * are built by tryParse or parse, and XPath selections from either class go through evaluateAt.
 * That function reuses one lazily made context per document and registers the caller's prefixes
 * again on each call. Namespace nodes returned by XPath are copied into the Document and owned
 * there until it dies.
 */
#include "corvix/xmldocument.h"

#include "corvix/corvixerror.h"
#include "corvix/xmlsupport.h"

#include <libxml/xpathInternals.h>

#include <vector>

namespace corvix {

namespace xmldoc_detail {

using OwnedNamespace = std::unique_ptr<xmlNs, handles::Deleter<xmlFreeNs>>;

struct Document {
    handles::XmlDoc doc;
    // XPath hands out namespace nodes as copies that die with its result; the node keeps its own copy here.
    mutable std::vector<OwnedNamespace> namespaceNodes;
    // Made on the first selection and kept: a new context registers every XPath function again, which costs more
    // than evaluating a short expression.
    mutable handles::XPathContext xpath;

    // A failed creation raises and leaves xpath empty, so the next call tries again.
    [[nodiscard]] xmlXPathContext* context() const
    {
        if (!xpath) {
            xpath.reset(xmlXPathNewContext(doc.get()));
            if (!xpath)
                errors::raise(QStringLiteral("Não foi possível avaliar a expressão XPath."));
        }
        return xpath.get();
    }

    // Other nodes belong to the tree and are returned as they are. Each namespace node that a
    // selection returns adds a copy, and the copy lives as long as the Document.
    [[nodiscard]] xmlNode* keep(xmlNode* node) const
    {
        if (node->type != XML_NAMESPACE_DECL)
            return node;
        const auto* ns = reinterpret_cast<const xmlNs*>(node);
        OwnedNamespace copy(xmlNewNs(nullptr, ns->href, ns->prefix));
        if (!copy)
            errors::raise(QStringLiteral("Não foi possível copiar o nó XML."));
        namespaceNodes.push_back(std::move(copy));
        return reinterpret_cast<xmlNode*>(namespaceNodes.back().get());
    }

    // The new node shares ownership of the document, so it outlives the XmlDocument it came from.
    static XmlNode node(const std::shared_ptr<const Document>& document, xmlNode* node)
    {
        return XmlNode(document, document->keep(node));
    }
};

} // namespace xmldoc_detail

namespace {

using Shared = std::shared_ptr<const xmldoc_detail::Document>;

xmlNode* raw(void* node)
{
    return static_cast<xmlNode*>(node);
}

// Only elements and attributes have a namespace and a prefix; name() and namespaceUri() treat
// every other type differently.
bool hasName(const xmlNode* node)
{
    return node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
}

// A number, boolean or string result is turned into text with isNodeSet false; for example
// "count(//a)" over three a elements gives "3". A node set gives isNodeSet true, and an empty set
// gives no nodes.
XmlDocument::Value evaluateAt(const Shared& document, xmlNode* contextNode, const QString& xpath,
                              const XmlNamespaces& namespaces)
{
    xmlXPathContext* context = document->context();
    // Only the prefixes of this selection are known to it.
    xmlXPathRegisteredNsCleanup(context);
    // The context is shared across calls, so the context node must be set again every time.
    context->node = contextNode;
    for (auto it = namespaces.cbegin(); it != namespaces.cend(); ++it) {
        const QByteArray prefix = it.key().toUtf8();
        const QByteArray uri = it.value().toUtf8();
        // An empty prefix raises, because an XPath 1.0 expression cannot name a default namespace.
        if (prefix.isEmpty() || xmlXPathRegisterNs(context, xml::toXmlChar(prefix), xml::toXmlChar(uri)) != 0)
            errors::raise(
                QStringLiteral("Declaração de namespace inválida: xmlns:%1=\"%2\"").arg(it.key(), it.value()));
    }
    // Gathers the libxml2 errors raised during evaluation, so a failed expression can report the
    // first one.
    errors::XmlErrorCollector collector;
    const QByteArray expression = xpath.toUtf8();
    handles::XPathObject result(xmlXPathEvalExpression(xml::toXmlChar(expression), context));
    if (!result)
        errors::raise(QStringLiteral("Expressão XPath inválida (%1): %2")
                          .arg(xpath, collector.first(QStringLiteral("erro de avaliação"))));
    XmlDocument::Value value;
    if (result->type != XPATH_NODESET) {
        handles::XmlString text(xmlXPathCastToString(result.get()));
        value.text = xml::fromXmlChar(text.get());
        return value;
    }
    value.isNodeSet = true;
    if (const xmlNodeSet* nodes = result->nodesetval) {
        value.nodes.reserve(nodes->nodeNr);
        for (int i = 0; i < nodes->nodeNr; ++i)
            value.nodes.append(xmldoc_detail::Document::node(document, nodes->nodeTab[i]));
    }
    return value;
}

} // namespace

XmlNode::XmlNode(std::shared_ptr<const xmldoc_detail::Document> document, void* node)
    : m_document(std::move(document))
    , m_node(node)
{
}

// For example, an element Signature whose namespace is bound to prefix ds gives "ds:Signature",
// and with a default namespace it gives "Signature".
QString XmlNode::name() const
{
    if (isNull())
        return {};
    const xmlNode* node = raw(m_node);
    if (!hasName(node))
        return localName();
    const QString local = xml::fromXmlChar(node->name);
    return node->ns && node->ns->prefix ? xml::fromXmlChar(node->ns->prefix) + u':' + local : local;
}

QString XmlNode::localName() const
{
    if (isNull())
        return {};
    const xmlNode* node = raw(m_node);
    switch (node->type) {
    // The node is really an xmlNs, so its prefix is used as the name.
    case XML_NAMESPACE_DECL:
        return xml::fromXmlChar(reinterpret_cast<const xmlNs*>(node)->prefix);
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return {};
    default:
        return xml::fromXmlChar(node->name);
    }
}

QString XmlNode::namespaceUri() const
{
    if (isNull() || !hasName(raw(m_node)))
        return {};
    const xmlNode* node = raw(m_node);
    return node->ns ? xml::fromXmlChar(node->ns->href) : QString();
}

namespace {

// Matches only the attribute's local name and returns the first match; the attribute's namespace
// is ignored, and a node that is not an element has none.
xmlAttr* findAttribute(void* node, const QString& name)
{
    if (!node || raw(node)->type != XML_ELEMENT_NODE)
        return nullptr;
    const QByteArray wanted = name.toUtf8();
    for (xmlAttr* attribute = raw(node)->properties; attribute; attribute = attribute->next)
        if (xmlStrEqual(attribute->name, xml::toXmlChar(wanted)))
            return attribute;
    return nullptr;
}

} // namespace

// Gives an empty string both for a missing attribute and an empty value; hasAttribute tells them
// apart.
QString XmlNode::attribute(const QString& name) const
{
    xmlAttr* found = findAttribute(m_node, name);
    return found ? xml::nodeText(reinterpret_cast<xmlNode*>(found)) : QString();
}

bool XmlNode::hasAttribute(const QString& name) const
{
    return findAttribute(m_node, name) != nullptr;
}

QString XmlNode::text() const
{
    return isNull() ? QString() : xml::nodeText(raw(m_node));
}

QList<XmlNode> XmlNode::children() const
{
    QList<XmlNode> result;
    // An xmlNs has no children field, so reading one through xmlNode would read the wrong memory;
    // the same guard appears in the other tree walks.
    if (isNull() || raw(m_node)->type == XML_NAMESPACE_DECL)
        return result;
    // Only element children are listed; text, comments and processing instructions are skipped.
    for (xmlNode* child = raw(m_node)->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            result.append(XmlNode(m_document, child));
    return result;
}

XmlNode XmlNode::firstChildElement(const QString& localName) const
{
    if (isNull() || raw(m_node)->type == XML_NAMESPACE_DECL)
        return {};
    const QByteArray wanted = localName.toUtf8();
    // An empty name matches the first element child. Otherwise the match is on the local name
    // only.
    for (xmlNode* child = raw(m_node)->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && (wanted.isEmpty() || xmlStrEqual(child->name, xml::toXmlChar(wanted))))
            return XmlNode(m_document, child);
    return {};
}

XmlNode XmlNode::parent() const
{
    if (isNull() || raw(m_node)->type == XML_NAMESPACE_DECL)
        return {};
    xmlNode* up = raw(m_node)->parent;
    // The root element's parent is the document, which is reported as no parent.
    if (!up || up->type == XML_DOCUMENT_NODE || up->type == XML_HTML_DOCUMENT_NODE)
        return {};
    return XmlNode(m_document, up);
}

QString XmlNode::outerXml() const
{
    return isNull() ? QString() : xml::nodeXml(raw(m_node));
}

// The expression is evaluated relative to this node. A result that is not a node set gives an
// empty list.
QList<XmlNode> XmlNode::select(const QString& xpath, const XmlNamespaces& namespaces) const
{
    if (isNull() || raw(m_node)->type == XML_NAMESPACE_DECL)
        return {};
    return evaluateAt(m_document, raw(m_node), xpath, namespaces).nodes;
}

XmlNode XmlNode::selectFirst(const QString& xpath, const XmlNamespaces& namespaces) const
{
    const QList<XmlNode> nodes = select(xpath, namespaces);
    return nodes.isEmpty() ? XmlNode() : nodes.first();
}

// Utf8 input goes to xml::parse and other input to xml::parseReceived. On failure the result is a
// null document and reason holds the parser's explanation.
XmlDocument XmlDocument::tryParse(const QByteArray& bytes, Encoding encoding, QString* reason)
{
    handles::XmlDoc doc = encoding == Encoding::Utf8 ? xml::parse(bytes, reason) : xml::parseReceived(bytes, reason);
    XmlDocument document;
    if (doc) {
        auto shared = std::make_shared<xmldoc_detail::Document>();
        shared->doc = std::move(doc);
        document.m_document = std::move(shared);
    }
    return document;
}

XmlDocument XmlDocument::parse(const QByteArray& bytes, Encoding encoding)
{
    QString reason;
    XmlDocument document = tryParse(bytes, encoding, &reason);
    if (document.isNull())
        errors::raise(QStringLiteral("XML inválido: %1").arg(reason));
    return document;
}

// The text is encoded as UTF-8, so any encoding named in its declaration cannot mislead the
// parser.
XmlDocument XmlDocument::parse(const QString& text)
{
    return parse(text.toUtf8(), Encoding::Utf8);
}

XmlNode XmlDocument::root() const
{
    if (isNull())
        return {};
    return XmlNode(m_document, xmlDocGetRootElement(m_document->doc.get()));
}

XmlDocument::Value XmlDocument::evaluate(const QString& xpath, const XmlNamespaces& namespaces) const
{
    if (isNull())
        return {};
    // Relative expressions ("*", "./a/b", ".//c") start at the document.
    return evaluateAt(m_document, reinterpret_cast<xmlNode*>(m_document->doc.get()), xpath, namespaces);
}

QList<XmlNode> XmlDocument::select(const QString& xpath, const XmlNamespaces& namespaces) const
{
    return evaluate(xpath, namespaces).nodes;
}

XmlNode XmlDocument::selectFirst(const QString& xpath, const XmlNamespaces& namespaces) const
{
    const QList<XmlNode> nodes = select(xpath, namespaces);
    return nodes.isEmpty() ? XmlNode() : nodes.first();
}

// For example, "string(//a)" returns its string value directly, while "//a" returns the text of
// the first a, or an empty string when none matches.
QString XmlDocument::text(const QString& xpath, const XmlNamespaces& namespaces) const
{
    const Value value = evaluate(xpath, namespaces);
    if (!value.isNodeSet)
        return value.text;
    return value.nodes.isEmpty() ? QString() : value.nodes.first().text();
}

} // namespace corvix
