// TkvoCorvix::SignXmlById: an enveloped XML Signature with xmlsec1 (OpenSSL engine).
#include "corvix/corvix_p.h"
#include "corvix/corvixerror.h"
#include "corvix/xmlsupport.h"

#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace corvix {

namespace {

using DSigContext = std::unique_ptr<xmlSecDSigCtx, handles::Deleter<xmlSecDSigCtxDestroy>>;
using SecKey = std::unique_ptr<xmlSecKey, handles::Deleter<xmlSecKeyDestroy>>;

xmlNode* findSigned(xmlNode* node, const QByteArray& elementName, const QByteArray& id, xmlAttr** idAttribute)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (elementName.isEmpty() || xmlStrEqual(node->name, xml::toXmlChar(elementName))) {
            for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
                if (!xmlStrEqual(attr->name, reinterpret_cast<const xmlChar*>("Id")))
                    continue;
                handles::XmlString value(xmlNodeListGetString(node->doc, attr->children, 1));
                if (value && xmlStrEqual(value.get(), xml::toXmlChar(id))) {
                    *idAttribute = attr;
                    return node;
                }
            }
        }
        if (xmlNode* found = findSigned(node->children, elementName, id, idAttribute))
            return found;
    }
    return nullptr;
}

// Whether any element of that name (any element when no name is set) carries an Id attribute.
bool anyElementHasId(xmlNode* node, const QByteArray& elementName)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if ((elementName.isEmpty() || xmlStrEqual(node->name, xml::toXmlChar(elementName))) &&
            xmlHasProp(node, reinterpret_cast<const xmlChar*>("Id")))
            return true;
        if (anyElementHasId(node->children, elementName))
            return true;
    }
    return false;
}

bool hasLineBreakOrTab(const xmlChar* text)
{
    for (; text && *text; ++text)
        if (*text == '\n' || *text == '\r' || *text == '\t')
            return true;
    return false;
}

// Drops text nodes that are only layout (white space holding a line break or tab) below the node.
void dropLayoutWhitespace(xmlNode* node)
{
    xmlNode* child = node->children;
    while (child) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child) && hasLineBreakOrTab(child->content)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            dropLayoutWhitespace(child);
        }
        child = next;
    }
}

// The signer's key with its own certificate only, so KeyInfo carries exactly one X509Certificate.
SecKey signingKey(const LoadedCertificate& certificate)
{
    EVP_PKEY_up_ref(certificate.key.get());
    xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(certificate.key.get());
    if (!value) {
        EVP_PKEY_free(certificate.key.get());
        errors::raiseXmlSec(QStringLiteral("Não foi possível usar a chave privada do certificado"));
    }
    SecKey key(xmlSecKeyCreate());
    if (!key || xmlSecKeySetValue(key.get(), value) < 0) {
        xmlSecKeyDataDestroy(value);
        errors::raiseXmlSec(QStringLiteral("Não foi possível preparar a chave de assinatura"));
    }
    xmlSecKeyDataPtr x509 = xmlSecKeyEnsureData(key.get(), xmlSecOpenSSLKeyDataX509Id);
    X509* forKey = X509_dup(certificate.certificate.get());
    X509* forList = X509_dup(certificate.certificate.get());
    if (!x509 || !forKey || !forList || xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, forKey) < 0) {
        X509_free(forKey);
        X509_free(forList);
        errors::raiseXmlSec(QStringLiteral("Não foi possível preparar o certificado da assinatura"));
    }
    if (xmlSecOpenSSLKeyDataX509AdoptCert(x509, forList) < 0) {
        X509_free(forList);
        errors::raiseXmlSec(QStringLiteral("Não foi possível preparar o certificado da assinatura"));
    }
    return key;
}

// The XML declaration as the caller wrote it, when the text begins with one.
QString leadingDeclaration(const QString& text)
{
    if (!text.startsWith(QLatin1String("<?xml")))
        return {};
    const qsizetype end = text.indexOf(QLatin1String("?>"));
    return end < 0 ? QString() : text.left(end + 2);
}

} // namespace

QString TkvoCorvix::SignXmlById(const QString& xmlText, const QString& id)
{
    const CertificateSetting setting = configuredCertificate(m_signer, m_http);
    const LoadedCertificate& certificate = d->load(certificateFilePath(setting.path, setting.name), setting.password);

    handles::XmlDoc doc = xml::parseOrRaise(xmlText);
    const QByteArray elementName = m_signer.XmlElement().toUtf8();
    const QByteArray idValue = id.toUtf8();
    xmlAttr* idAttribute = nullptr;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    xmlNode* target = findSigned(root, elementName, idValue, &idAttribute);
    // A request whose element carries no Id at all (the CT-e distribution query) has nothing to reference: it is
    // sent as it stands. An Id that names no element is the caller's mistake.
    if (!target && !anyElementHasId(root, elementName))
        return xmlText;
    if (!target)
        errors::raise(QStringLiteral("Elemento %1 com Id \"%2\" não encontrado para a assinatura.")
                          .arg(m_signer.XmlElement(), id));
    if (!xmlGetID(doc.get(), xml::toXmlChar(idValue)) &&
        !xmlAddID(nullptr, doc.get(), xml::toXmlChar(idValue), idAttribute))
        errors::raise(QStringLiteral("Não foi possível registrar o Id \"%1\" para a assinatura.").arg(id));

    // Signature in the default XML-DSig namespace, C14N 2001-03-15, RSA-SHA1, as the sibling after the signed
    // element (inside it when the signed element is the document's root).
    xmlNode* signature =
        xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!signature)
        errors::raiseXmlSec(QStringLiteral("Não foi possível criar a assinatura"));
    xmlNode* holder = target == root ? target : target->parent;
    if (!xmlAddChild(holder, signature)) {
        xmlFreeNode(signature);
        errors::raise(QStringLiteral("Não foi possível incluir a assinatura no XML."));
    }
    const QByteArray uri = "#" + idValue;
    xmlNode* reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr, xml::toXmlChar(uri), nullptr);
    if (!reference || !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformInclC14NId))
        errors::raiseXmlSec(QStringLiteral("Não foi possível criar a referência da assinatura"));
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    xmlNode* x509Data = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509Data || !xmlSecTmplX509DataAddCertificate(x509Data))
        errors::raiseXmlSec(QStringLiteral("Não foi possível criar os dados do certificado da assinatura"));
    // No line break may remain anywhere, so layout white space goes before the digest is taken.
    dropLayoutWhitespace(root);

    DSigContext context(xmlSecDSigCtxCreate(nullptr));
    if (!context)
        errors::raiseXmlSec(QStringLiteral("Não foi possível criar o contexto de assinatura"));
    context->signKey = signingKey(certificate).release();
    if (xmlSecDSigCtxSign(context.get(), signature) < 0)
        errors::raiseXmlSec(QStringLiteral("Falha ao assinar o XML"));

    handles::XmlBuffer buffer(xmlBufferCreate());
    if (xmlNodeDump(buffer.get(), doc.get(), root, 0, 0) < 0)
        errors::raise(QStringLiteral("Não foi possível gravar o XML assinado."));
    QString signedXml = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                          qsizetype(xmlBufferLength(buffer.get())));
    // Line breaks and tabs left inside text become character references: the same XML, on one line.
    signedXml.replace(u'\r', QLatin1String("&#13;"))
        .replace(u'\n', QLatin1String("&#10;"))
        .replace(u'\t', QLatin1String("&#9;"));
    return leadingDeclaration(xmlText) + signedXml;
}

} // namespace corvix
