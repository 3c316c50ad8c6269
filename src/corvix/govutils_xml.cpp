// TkvoGovUtils: XPath, namespaces, element values and well-formedness.
#include "corvix/corvixerror.h"
#include "corvix/kvoGovUtils.h"
#include "corvix/xmlsupport.h"

#include <QRegularExpression>

#include <libxml/xpathInternals.h>

namespace corvix {

namespace {

// Registers every "xmlns:p=\"uri\"" declaration of the text as an XPath prefix.
void registerNamespaces(xmlXPathContext* context, const QString& declarations)
{
    static const QRegularExpression pattern(QStringLiteral(R"(xmlns:([A-Za-z_][\w.\-]*)\s*=\s*(["'])(.*?)\2)"));
    auto it = pattern.globalMatch(declarations);
    while (it.hasNext()) {
        const auto match = it.next();
        const QByteArray prefix = match.captured(1).toUtf8();
        const QByteArray uri = match.captured(3).toUtf8();
        if (xmlXPathRegisterNs(context, xml::toXmlChar(prefix), xml::toXmlChar(uri)) != 0)
            errors::raise(QStringLiteral("Declaração de namespace inválida: %1").arg(match.captured(0)));
    }
}

// Evaluates the expression and hands each result (XML or text) to the sink, in document order.
template <typename Sink>
bool selectNodes(const QString& text, const QString& xpath, const QString& namespaces, bool textContent, Sink sink)
{
    handles::XmlDoc doc = xml::parseOrRaise(text);
    handles::XPathContext context(xmlXPathNewContext(doc.get()));
    if (!context)
        errors::raise(QStringLiteral("Não foi possível avaliar a expressão XPath."));
    // Relative expressions ("*", "./a/b", ".//c") start at the document, as a document's own selection does.
    context->node = reinterpret_cast<xmlNode*>(doc.get());
    registerNamespaces(context.get(), namespaces);
    errors::XmlErrorCollector collector;
    const QByteArray expression = xpath.toUtf8();
    handles::XPathObject result(xmlXPathEvalExpression(xml::toXmlChar(expression), context.get()));
    if (!result)
        errors::raise(QStringLiteral("Expressão XPath inválida (%1): %2")
                          .arg(xpath, collector.first(QStringLiteral("erro de avaliação"))));
    if (result->type != XPATH_NODESET) {
        // A string, number or boolean expression: its value as text.
        handles::XmlString value(xmlXPathCastToString(result.get()));
        sink(xml::fromXmlChar(value.get()));
        return true;
    }
    const xmlNodeSet* nodes = result->nodesetval;
    if (!nodes || nodes->nodeNr == 0)
        return false;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNode* node = nodes->nodeTab[i];
        if (!sink(textContent ? xml::nodeText(node) : xml::nodeXml(node)))
            break;
    }
    return true;
}

// The index-th element named `name` (local name) below `scope`, in document order.
xmlNode* findElement(xmlNode* scope, const QByteArray& name, int& index)
{
    for (xmlNode* child = scope->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(child->name, xml::toXmlChar(name)) && index-- == 0)
            return child;
        if (xmlNode* found = findElement(child, name, index))
            return found;
    }
    return nullptr;
}

} // namespace

bool TkvoGovUtils::XPathSelectSingleNode(const QString& xml, const QString& xpath, QString& value,
                                         const QString& namespaces, bool textContent)
{
    value.clear();
    return selectNodes(xml, xpath, namespaces, textContent, [&](const QString& item) {
        value = item;
        return false;
    });
}

bool TkvoGovUtils::XPathSelectNodes(const QString& xml, const QString& xpath, QStringList& values,
                                    const QString& namespaces, bool textContent)
{
    values.clear();
    return selectNodes(xml, xpath, namespaces, textContent, [&](const QString& item) {
        values.append(item);
        return true;
    });
}

QString TkvoGovUtils::GetNodeNamespaceURI(const QString& xml)
{
    handles::XmlDoc doc = xml::parseOrRaise(xml);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    return root->ns ? xml::fromXmlChar(root->ns->href) : QString();
}

QString TkvoGovUtils::GetXMLNamespace(const QString& xml)
{
    return GetNodeNamespaceURI(xml);
}

QString TkvoGovUtils::GetValueTag(const QString& element, const QString& xml, const QString& parent, int index)
{
    if (element.isEmpty() || index < 0)
        return {};
    handles::XmlDoc doc = xml::parseOrRaise(xml);
    xmlNode* scope = reinterpret_cast<xmlNode*>(doc.get());
    if (!parent.isEmpty()) {
        int first = 0;
        const QByteArray parentName = parent.toUtf8();
        scope = findElement(scope, parentName, first);
        if (!scope)
            return {};
    }
    const QByteArray name = element.toUtf8();
    xmlNode* found = findElement(scope, name, index);
    return found ? xml::nodeText(found) : QString();
}

bool TkvoGovUtils::IsValidXml(const QString& xml)
{
    return xml::parse(xml.toUtf8()) != nullptr;
}

} // namespace corvix
