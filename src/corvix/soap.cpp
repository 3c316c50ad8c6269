#include "corvix/soap.h"

#include "corvix/corvixerror.h"
#include "corvix/xmlsupport.h"

namespace corvix::soap {

namespace {

bool isNamed(const xmlNode* node, const char* localName)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(localName));
}

bool inNamespace(const xmlNode* node, const QByteArray& uri)
{
    return node->ns && xmlStrEqual(node->ns->href, xml::toXmlChar(uri));
}

bool isSoapNamespace(const xmlNode* node)
{
    return inNamespace(node, kSoap12Namespace) || inNamespace(node, kSoap11Namespace);
}

xmlNode* findElement(xmlNode* node, const QByteArray& localName, const QByteArray& uri)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(node->name, xml::toXmlChar(localName)) && (uri.isEmpty() || inNamespace(node, uri)))
            return node;
        if (xmlNode* found = findElement(node->children, localName, uri))
            return found;
    }
    return nullptr;
}

xmlNode* findSoapFault(xmlNode* node)
{
    for (; node; node = node->next) {
        if (isNamed(node, "Fault") && isSoapNamespace(node))
            return node;
        if (node->type == XML_ELEMENT_NODE)
            if (xmlNode* found = findSoapFault(node->children))
                return found;
    }
    return nullptr;
}

// SOAP 1.2: Reason/Text; SOAP 1.1: faultstring. Falls back to the fault's whole text.
QString faultReason(xmlNode* fault)
{
    for (xmlNode* child = fault->children; child; child = child->next) {
        if (isNamed(child, "Reason")) {
            for (xmlNode* text = child->children; text; text = text->next)
                if (isNamed(text, "Text"))
                    return xml::nodeText(text).trimmed();
            return xml::nodeText(child).trimmed();
        }
        if (isNamed(child, "faultstring"))
            return xml::nodeText(child).trimmed();
    }
    return xml::nodeText(fault).simplified();
}

// The element's content: its child elements as XML (with their namespaces), or its text when it holds only text
// (a service that answers with the document escaped inside the element).
QString contentOf(xmlNode* element)
{
    QString markup;
    bool hasElements = false;
    for (xmlNode* child = element->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            markup += xml::nodeXml(child);
            hasElements = true;
        }
    }
    return hasElements ? markup : xml::nodeText(element).trimmed();
}

} // namespace

QList<QByteArray> requestHeaders(const QString& envelope, const QString& soapAction, const QString& soap11ContentType)
{
    handles::XmlDoc doc = xml::parseOrRaise(envelope);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    QByteArray action = soapAction.toUtf8();
    action.replace('"', "%22").replace('\r', "").replace('\n', "");
    if (inNamespace(root, kSoap11Namespace)) {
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
        errors::raise(QStringLiteral("Serviço não encontrado em %1: Not Found (404)").arg(url));
    QString reason;
    handles::XmlDoc doc = xml::parseReceived(body, &reason);
    if (doc) {
        xmlNode* root = xmlDocGetRootElement(doc.get());
        if (xmlNode* fault = findSoapFault(root))
            errors::raise(QStringLiteral("O serviço %1 respondeu com falha SOAP (HTTP %2): %3")
                              .arg(url)
                              .arg(httpStatus)
                              .arg(faultReason(fault)));
    }
    if (httpStatus < 200 || httpStatus >= 300)
        errors::raise(QStringLiteral("O serviço %1 respondeu com o erro HTTP %2").arg(url).arg(httpStatus));
    if (!doc)
        errors::raise(QStringLiteral("A resposta do serviço %1 não é um XML válido: %2").arg(url, reason));

    xmlNode* root = xmlDocGetRootElement(doc.get());
    // A proxy's or server's own page can come with 200 as well; it is no answer of the service.
    if (!isNamed(root, "Envelope") || !isSoapNamespace(root))
        errors::raise(
            QStringLiteral("A resposta do serviço %1 não é um envelope SOAP (HTTP %2)").arg(url).arg(httpStatus));

    const QByteArray name = resultElement.toUtf8();
    xmlNode* result = nullptr;
    if (!name.isEmpty()) {
        result = findElement(root, name, targetNamespace.toUtf8());
        if (!result && !targetNamespace.isEmpty())
            result = findElement(root, name, {});
    }
    if (!result)
        return QString::fromUtf8(body);
    return contentOf(result);
}

} // namespace corvix::soap
