#include "corvix/soap.h"

#include "corvix/corvixerror.h"
#include "corvix/xmldocument.h"

namespace corvix::soap {

namespace {

const QString kSoap12 = QString::fromLatin1(kSoap12Namespace);
const QString kSoap11 = QString::fromLatin1(kSoap11Namespace);

bool isSoapNamespace(const XmlNode& node)
{
    return node.namespaceUri() == kSoap12 || node.namespaceUri() == kSoap11;
}

// The first element (the node itself or a descendant, in document order) that satisfies the predicate.
template <typename Predicate> XmlNode findFirst(const XmlNode& node, const Predicate& matches)
{
    if (matches(node))
        return node;
    for (const XmlNode& child : node.children())
        if (XmlNode found = findFirst(child, matches); !found.isNull())
            return found;
    return {};
}

// SOAP 1.2: Reason/Text; SOAP 1.1: faultstring. Falls back to the fault's whole text.
QString faultReason(const XmlNode& fault)
{
    for (const XmlNode& child : fault.children()) {
        if (child.localName() == u"Reason") {
            const XmlNode text = child.firstChildElement(QStringLiteral("Text"));
            return (text.isNull() ? child : text).text().trimmed();
        }
        if (child.localName() == u"faultstring")
            return child.text().trimmed();
    }
    return fault.text().simplified();
}

// The element's content: its child elements as XML (with their namespaces), or its text when it holds only text
// (a service that answers with the document escaped inside the element).
QString contentOf(const XmlNode& element)
{
    const QList<XmlNode> children = element.children();
    if (children.isEmpty())
        return element.text().trimmed();
    QString markup;
    for (const XmlNode& child : children)
        markup += child.outerXml();
    return markup;
}

} // namespace

QList<QByteArray> requestHeaders(const QString& envelope, const QString& soapAction, const QString& soap11ContentType)
{
    const XmlDocument document = XmlDocument::parse(envelope);
    QByteArray action = soapAction.toUtf8();
    action.replace('"', "%22").replace('\r', "").replace('\n', "");
    if (document.root().namespaceUri() == kSoap11) {
        QByteArray contentType = soap11ContentType.trimmed().toUtf8();
        contentType.replace('\r', "").replace('\n', "");
        if (contentType.isEmpty())
            contentType = "text/xml; charset=utf-8";
        return {"Content-Type: " + contentType, "SOAPAction: \"" + action + '"', "Expect:"};
    }
    QByteArray contentType = "Content-Type: application/soap+xml; charset=utf-8";
    if (!action.isEmpty())
        contentType += "; action=\"" + action + '"';
    return {contentType, "Expect:"};
}

QString unwrapAnswer(long httpStatus, const QByteArray& body, const QString& url, const QString& resultElement,
                     const QString& targetNamespace)
{
    if (httpStatus == 404)
        errors::raiseTransport(QStringLiteral("Serviço não encontrado em %1: Not Found (404)").arg(url));
    QString reason;
    const XmlDocument document = XmlDocument::tryParse(body, XmlDocument::Encoding::Declared, &reason);
    const XmlNode root = document.root();
    if (!document.isNull()) {
        const XmlNode fault =
            findFirst(root, [](const XmlNode& node) { return node.localName() == u"Fault" && isSoapNamespace(node); });
        if (!fault.isNull())
            errors::raise(QStringLiteral("O serviço %1 respondeu com falha SOAP (HTTP %2): %3")
                              .arg(url)
                              .arg(httpStatus)
                              .arg(faultReason(fault)));
    }
    // An HTTP error without a fault is the server's or a gateway's, not the service's answer.
    if (httpStatus < 200 || httpStatus >= 300)
        errors::raiseTransport(QStringLiteral("O serviço %1 respondeu com o erro HTTP %2").arg(url).arg(httpStatus));
    if (document.isNull())
        errors::raise(QStringLiteral("A resposta do serviço %1 não é um XML válido: %2").arg(url, reason));

    // A proxy's or server's own page can come with 200 as well; it is no answer of the service.
    if (root.localName() != u"Envelope" || !isSoapNamespace(root))
        errors::raise(
            QStringLiteral("A resposta do serviço %1 não é um envelope SOAP (HTTP %2)").arg(url).arg(httpStatus));

    XmlNode result;
    if (!resultElement.isEmpty()) {
        result = findFirst(root, [&](const XmlNode& node) {
            return node.localName() == resultElement &&
                   (targetNamespace.isEmpty() || node.namespaceUri() == targetNamespace);
        });
        if (result.isNull() && !targetNamespace.isEmpty())
            result = findFirst(root, [&](const XmlNode& node) { return node.localName() == resultElement; });
    }
    if (result.isNull())
        return QString::fromUtf8(body);
    return contentOf(result);
}

} // namespace corvix::soap
