// TkvoGovUtils: XPath, namespaces, element values and well-formedness.
#include "corvix/corvixerror.h"
#include "corvix/kvoGovUtils.h"
#include "corvix/xmldocument.h"
#include "corvix/xmlsupport.h"

#include <QRegularExpression>

namespace corvix {

namespace {

// Every "xmlns:p=\"uri\"" declaration of the text as an XPath prefix.
XmlNamespaces declaredNamespaces(const QString& declarations)
{
    // A prefix must start with a letter or underscore; the value runs lazily up to the same quote
    // that opened it (back-reference \2), so either quote works. Example: `xmlns:nfe="u1"
    // xmlns:ds='u2'` yields nfe→u1 and ds→u2, and an empty string yields no namespaces.
    static const QRegularExpression pattern(QStringLiteral(R"(xmlns:([A-Za-z_][\w.\-]*)\s*=\s*(["'])(.*?)\2)"));
    XmlNamespaces namespaces;
    auto it = pattern.globalMatch(declarations);
    while (it.hasNext()) {
        const auto match = it.next();
        namespaces.insert(match.captured(1), match.captured(3));
    }
    return namespaces;
}

// Evaluates the expression and hands each result (XML or text) to the sink, in document order.
template <typename Sink>
bool selectNodes(const QString& text, const QString& xpath, const QString& namespaces, bool textContent, Sink sink)
{
    const XmlDocument document = XmlDocument::parse(text);
    const XmlDocument::Value result = document.evaluate(xpath, declaredNamespaces(namespaces));
    // The sink is called exactly once here and the result is true even when the value is empty,
    // e.g. "count(//x)" hands over the count as text.
    if (!result.isNodeSet) {
        // A string, number or boolean expression: its value as text.
        sink(result.text);
        return true;
    }
    // An empty node set never calls the sink, so the callers' already-cleared outputs stay empty.
    if (result.nodes.isEmpty())
        return false;
    for (const XmlNode& node : result.nodes) {
        // A sink that returns false stops the walk; that is how the single-node form keeps only
        // the first node.
        if (!sink(textContent ? node.text() : node.outerXml()))
            break;
    }
    return true;
}

// The index-th element named `name` (local name) below `scope`, in document order.
xmlNode* findElement(xmlNode* scope, const QByteArray& name, int& index)
{
    // Depth-first in document order; index is one counter shared across the recursion and
    // decremented on every name match. Example: for <a><b/><c><b/></c></a> with index 1, the first
    // b turns 1 into 0 and is skipped, and the nested b matches at 0.
    for (xmlNode* child = scope->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // In libxml2, name holds the local name without prefix, so elements match whatever their
        // namespace.
        if (xmlStrEqual(child->name, xml::toXmlChar(name)) && index-- == 0)
            return child;
        if (xmlNode* found = findElement(child, name, index))
            return found;
    }
    return nullptr;
}

} // namespace

// Cleared first so that a false result leaves value empty; the sink returns false so only the
// first node is taken.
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
    return XmlDocument::parse(xml).root().namespaceUri();
}

QString TkvoGovUtils::GetXMLNamespace(const QString& xml)
{
    return GetNodeNamespaceURI(xml);
}

QString TkvoGovUtils::GetValueTag(const QString& element, const QString& xml, const QString& parent, int index)
{
    // An empty name or a negative index returns empty without parsing.
    if (element.isEmpty() || index < 0)
        return {};
    handles::XmlDoc doc = xml::parseOrRaise(xml);
    // xmlDoc starts with the same fields as xmlNode in libxml2, so findElement can walk its
    // children.
    xmlNode* scope = reinterpret_cast<xmlNode*>(doc.get());
    if (!parent.isEmpty()) {
        // A counter of 0 picks the first parent of that name only; later parents are never
        // searched.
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
