/*
 * Signs an event with TkvoCorvix using each of the three test certificate files. The result's
 * layout is checked, its schema is validated inside a lot, and its signature is verified with
 * xmlsec against the test CA. configure must run before SignXmlById, because it sets the element
 * whose Id is referenced, the certificate file and its password. Other tests cover whitespace in
 * the input, inputs that are refused, and elements without an Id.
 */
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QFile>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

using corvix::ECorvixException;
using corvix::TkvoCorvix;
using corvix::TkvoGovUtils;

namespace {

const QString kEventId = QStringLiteral("ID2102103517041122233300018155001000000001100000001001");

QString eventToSign()
{
    // The Id on infEvento must equal kEventId, so that SignXmlById finds the element and the
    // Reference points to it.
    return QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"%1\">"
                          "<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ>"
                          "<chNFe>35170411222333000181550010000000011000000010</chNFe>"
                          "<dhEvento>2024-03-07T14:05:09-03:00</dhEvento><tpEvento>210210</tpEvento>"
                          "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
                          "<descEvento>Ciencia da Operacao</descEvento></detEvento></infEvento></evento>")
        .arg(kEventId.mid(0));
}

void configure(TkvoCorvix& corvix, const QString& pfx)
{
    // Names the element that carries the Id to sign; for this event it is infEvento.
    corvix.SignerSettings().SetXmlElement(QStringLiteral("infEvento"));
    corvix.SignerSettings().SetCertificatePath(pfx);
    corvix.SignerSettings().SetCertificatePassword(testpki::files().password);
}

// Verifies every Signature of the text with xmlsec, taking the key from the signature's own X509Certificate and
// requiring it to chain to the test CA. Returns the number of verified signatures (-1 on any failure).
int verifiedSignatures(const QString& xml)
{
    const QByteArray bytes = xml.toUtf8();
    // XML_PARSE_NONET keeps the parser off the network while it reads the signed text.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), "signed.xml", "UTF-8", XML_PARSE_NONET);
    if (!doc)
        return -1;
    const xmlChar* ids[] = {reinterpret_cast<const xmlChar*>("Id"), nullptr};
    // Registers Id attributes as XML IDs. Without this, the Reference URI "#…" cannot be resolved
    // to the signed element.
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
    xmlSecKeysMngrPtr manager = xmlSecKeysMngrCreate();
    xmlSecCryptoAppDefaultKeysMngrInit(manager);
    const QByteArray ca = QFile::encodeName(testpki::files().caCertPem);
    int verified = -1;
    // Loading the CA as trusted makes verification require the embedded certificate to chain to
    // it.
    if (xmlSecCryptoAppKeysMngrCertLoad(manager, ca.constData(), xmlSecKeyDataFormatPem, xmlSecKeyDataTypeTrusted) ==
        0) {
        verified = 0;
        for (xmlNodePtr node = xmlSecFindNode(xmlDocGetRootElement(doc), xmlSecNodeSignature, xmlSecDSigNs); node;
             node = nullptr) {
            xmlSecDSigCtxPtr context = xmlSecDSigCtxCreate(manager);
            // Both must hold: the call can return 0 while the status reports a failed digest or
            // signature.
            const bool ok = xmlSecDSigCtxVerify(context, node) == 0 && context->status == xmlSecDSigStatusSucceeded;
            xmlSecDSigCtxDestroy(context);
            verified = ok ? verified + 1 : -1;
        }
    }
    xmlSecKeysMngrDestroy(manager);
    xmlFreeDoc(doc);
    return verified;
}

} // namespace

TEST(Signer, SignedEventInItsLotValidatesAndVerifies)
{
    // Each certificate file must give the same shape. In particular, exactly one X509Certificate
    // is embedded even from a file that carries a chain.
    for (const QString& pfx :
         {testpki::files().companyPfx, testpki::files().companyChainPfx, testpki::files().companyLegacyPfx}) {
        TkvoCorvix corvix;
        configure(corvix, pfx);
        const QString signedEvent = corvix.SignXmlById(eventToSign(), kEventId);

        // The Signature follows infEvento as its sibling inside evento, in the xmldsig default
        // namespace.
        EXPECT_TRUE(signedEvent.contains(
            QStringLiteral("</infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")))
            << signedEvent.toStdString();
        EXPECT_TRUE(signedEvent.endsWith(QStringLiteral("</Signature></evento>")));
        EXPECT_EQ(signedEvent.count(QStringLiteral("<X509Certificate>")), 1) << pfx.toStdString();
        EXPECT_TRUE(signedEvent.contains(QStringLiteral("<Reference URI=\"#") + kEventId + u'"'));
        for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(u'\t')})
            EXPECT_FALSE(signedEvent.contains(c)) << int(c.unicode());

        // Embedding the event in an envEvento lot lets the lot schema judge it and shows that the
        // signature still verifies there. EscapeXml must leave both the lot and the event
        // unchanged.
        const QString lot =
            QStringLiteral(
                "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>") +
            signedEvent + QStringLiteral("</envEvento>");
        TkvoGovUtils utils;
        const QStringList errors = utils.ValidateSchemaErrors(
            lot, testenv::sharedPath(QStringLiteral("schemas/Evento_ManifestaDest_PL_v1.01/envConfRecebto_v1.00.xsd")));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(verifiedSignatures(lot), 1);
        EXPECT_EQ(utils.EscapeXml(lot), lot);
        EXPECT_EQ(utils.EscapeXml(signedEvent), signedEvent);

        // Any change to the signed content breaks the signature.
        QString tampered = lot;
        // tpAmb lies inside the referenced infEvento, so its digest no longer matches.
        tampered.replace(QStringLiteral("<tpAmb>2</tpAmb>"), QStringLiteral("<tpAmb>1</tpAmb>"));
        EXPECT_EQ(verifiedSignatures(tampered), -1);
    }
}

TEST(Signer, LayoutAndDeclarationNeverLeaveALineBreak)
{
    TkvoCorvix corvix;
    configure(corvix, testpki::files().companyPfx);
    QString laidOut = eventToSign();
    // The signer must drop layout whitespace between tags and after the declaration, and write the
    // newline inside text as the character reference &#10;. The signature must still verify over
    // that output.
    laidOut.replace(QStringLiteral("><"), QStringLiteral(">\r\n\t<"));
    laidOut.replace(QStringLiteral("Ciencia da Operacao"), QStringLiteral("Ciencia\nda Operacao"));
    laidOut.prepend(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const QString signedEvent = corvix.SignXmlById(laidOut, kEventId);
    EXPECT_TRUE(signedEvent.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento")));
    EXPECT_FALSE(signedEvent.contains(u'\n'));
    EXPECT_FALSE(signedEvent.contains(u'\r'));
    EXPECT_FALSE(signedEvent.contains(u'\t'));
    EXPECT_TRUE(signedEvent.contains(QStringLiteral("Ciencia&#10;da Operacao")));
    EXPECT_EQ(verifiedSignatures(signedEvent), 1);
}

TEST(Signer, RefusesWhatCannotBeSigned)
{
    TkvoCorvix corvix;
    configure(corvix, testpki::files().companyPfx);
    // An Id that is not in the text, input that is not well formed, and a certificate file that
    // does not exist each throw.
    EXPECT_THROW((void)corvix.SignXmlById(eventToSign(), QStringLiteral("ID999")), ECorvixException);
    EXPECT_THROW((void)corvix.SignXmlById(QStringLiteral("<evento"), kEventId), ECorvixException);
    TkvoCorvix missing;
    configure(missing, testpki::files().folder + QStringLiteral("nenhum.pfx"));
    EXPECT_THROW((void)missing.SignXmlById(eventToSign(), kEventId), ECorvixException);
}

// An element without any Id has nothing to reference: the text is handed back untouched, so a request such as the
// CT-e distribution query goes out exactly as built.
TEST(Signer, ElementWithoutIdComesBackUnchanged)
{
    TkvoCorvix corvix;
    configure(corvix, testpki::files().companyPfx);
    const QString request =
        QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                       "<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"1.00\"><tpAmb>2</tpAmb>"
                       "</distDFeInt></soap:Body></soap:Envelope>");
    corvix.SignerSettings().SetXmlElement(QStringLiteral("distDFeInt"));
    EXPECT_EQ(corvix.SignXmlById(request, QStringLiteral("distDFeInt")), request);
    // The element is matched by the configured name, so detEvento has nothing to sign even though
    // infEvento carries an Id.
    corvix.SignerSettings().SetXmlElement(QStringLiteral("detEvento"));
    EXPECT_EQ(corvix.SignXmlById(eventToSign(), kEventId), eventToSign());
}
