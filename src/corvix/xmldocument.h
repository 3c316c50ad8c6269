#pragma once

// A parse-once XML document: the text is loaded once (no network, no entities, no DTD, a DOCTYPE refused), then
// nodes are selected by XPath and read as often as needed. Nodes keep their document alive. Neither a document nor
// its nodes may be used from two threads at once.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace corvix {

// XPath prefixes and their namespace URIs, e.g. {"nfe", "http://www.portalfiscal.inf.br/nfe"}.
using XmlNamespaces = QMap<QString, QString>;

namespace xmldoc_detail {
struct Document;
}

class XmlNode {
public:
    XmlNode() = default;

    [[nodiscard]] bool isNull() const { return m_node == nullptr; }
    // Qualified name as written ("soap:Envelope"); attributes give their name, text nodes "text".
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString localName() const;
    // "" when the node has no namespace.
    [[nodiscard]] QString namespaceUri() const;
    // Value of the attribute of that name without namespace; "" when absent.
    [[nodiscard]] QString attribute(const QString& name) const;
    [[nodiscard]] bool hasAttribute(const QString& name) const;
    // The node's string value: for an element, all its descendant text.
    [[nodiscard]] QString text() const;
    // The child elements, in document order.
    [[nodiscard]] QList<XmlNode> children() const;
    // The first child element with that local name (any name when empty); null when there is none.
    [[nodiscard]] XmlNode firstChildElement(const QString& localName = {}) const;
    [[nodiscard]] XmlNode parent() const;
    // The node as XML text, carrying every namespace declaration it uses, also those declared on its ancestors.
    // Attributes and text nodes give their value.
    [[nodiscard]] QString outerXml() const;

    // XPath from this node (relative expressions start here). Raises ECorvixException for an invalid expression.
    [[nodiscard]] QList<XmlNode> select(const QString& xpath, const XmlNamespaces& namespaces = {}) const;
    [[nodiscard]] XmlNode selectFirst(const QString& xpath, const XmlNamespaces& namespaces = {}) const;

private:
    friend class XmlDocument;
    friend struct xmldoc_detail::Document;
    XmlNode(std::shared_ptr<const xmldoc_detail::Document> document, void* node);

    std::shared_ptr<const xmldoc_detail::Document> m_document;
    void* m_node = nullptr; // xmlNode* of m_document
};

class XmlDocument {
public:
    // Utf8: the text is UTF-8 whatever its declaration says (text handed over inside the program).
    // Declared: bytes as received, in the encoding their declaration or byte-order mark names (UTF-8 when none).
    enum class Encoding { Utf8, Declared };

    XmlDocument() = default;

    // Raise ECorvixException with "XML inválido: " and the parser's reason when the text is not well-formed.
    [[nodiscard]] static XmlDocument parse(const QString& text);
    [[nodiscard]] static XmlDocument parse(const QByteArray& bytes, Encoding encoding = Encoding::Utf8);
    // A null document and the parser's reason when the text is not well-formed.
    [[nodiscard]] static XmlDocument tryParse(const QByteArray& bytes, Encoding encoding, QString* reason = nullptr);

    [[nodiscard]] bool isNull() const { return m_document == nullptr; }
    // The document element.
    [[nodiscard]] XmlNode root() const;

    // Relative expressions start at the document. Raise ECorvixException for an invalid expression; an expression
    // whose value is not a node-set selects nothing.
    [[nodiscard]] QList<XmlNode> select(const QString& xpath, const XmlNamespaces& namespaces = {}) const;
    [[nodiscard]] XmlNode selectFirst(const QString& xpath, const XmlNamespaces& namespaces = {}) const;
    // The expression's string value: the first selected node's text, "" when nothing is selected; for a string,
    // number or boolean expression ("local-name(/*)", "count(//x)") its value as text.
    [[nodiscard]] QString text(const QString& xpath, const XmlNamespaces& namespaces = {}) const;

    struct Value {
        bool isNodeSet = false;
        QList<XmlNode> nodes; // a node-set's nodes, in document order
        QString text;         // the value of any other expression
    };
    // The expression's value as XPath gives it.
    [[nodiscard]] Value evaluate(const QString& xpath, const XmlNamespaces& namespaces = {}) const;

private:
    std::shared_ptr<const xmldoc_detail::Document> m_document;
};

} // namespace corvix
