/*
 * Stateless text helpers for the events client's XML. They count infEvento elements in a batch and
 * pull them out through XPath, read one tag's text by plain search, unwrap a SOAP body, load a
 * template file and match a character mask. No helper keeps state between calls.
 */
#include "nfe/kvoNFeEventosUtils.h"

#include "corvix/kvoGovUtils.h"
#include "corvix/xmldocument.h"
#include "nfe/kvoNFeException.h"
#include "platform/paths.h"

#include <QStringList>

namespace nfe {

namespace {

// Matches by local name at any depth, so prefixed, default-namespace and unqualified infEvento
// elements all count.
const QString kInfEventoXPath = QStringLiteral("//*[local-name()=\"infEvento\"]");

QStringList selectInfEventos(const QString& aLote)
{
    corvix::TkvoGovUtils utils;
    QStringList nodes;
    utils.XPathSelectNodes(aLote, kInfEventoXPath, nodes, QString(), false);
    return nodes;
}

} // namespace

int TkvoEventosXMLUtils::ObterNumEventos(const QString& aLote)
{
    try {
        return static_cast<int>(selectInfEventos(aLote).size());
    } catch (const std::exception&) {
        return 0;
    }
}

QString TkvoEventosXMLUtils::ObterEvento(int aIndex, const QString& aLote)
{
    // Each call selects again over the whole batch. Unlike ObterNumEventos, it lets a read failure
    // propagate.
    const QStringList nodes = selectInfEventos(aLote);
    if (aIndex >= 0 && aIndex < nodes.size())
        return nodes.at(aIndex);
    return QString();
}

QString TkvoEventosXMLUtils::GetValueTag(const QString& aTag, const QString& aTxt)
{
    const qsizetype p1 = aTxt.indexOf(u'<' + aTag + u'>');
    const qsizetype p2 = aTxt.indexOf(QStringLiteral("</") + aTag + u'>');
    // Positions as the text search counts them: from 1, 0 meaning absent.
    const qsizetype start = (p1 + 1) + aTag.size() + 2;
    // Example: tag "cStat" in "<a><cStat>135</cStat></a>" gives p1 3, p2 13, start 11 and length
    // 3, and mid(10, 3) gives "135". A missing closing tag (p2 -1), or one before the opening tag,
    // leaves length not positive.
    const qsizetype length = (p2 + 1) - start;
    if (length <= 0)
        return QString();
    return aTxt.mid(start - 1, length);
}

QString TkvoEventosXMLUtils::RemoveHeaderXml(const QString& aXml)
{
    corvix::TkvoGovUtils utils;
    QString value;
    if (utils.XPathSelectSingleNode(aXml, QStringLiteral("/*"), value, QString(), false))
        return value;
    return QString();
}

QString TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(const QString& aXML)
{
    try {
        const corvix::XmlDocument document = corvix::XmlDocument::parse(aXML);
        // The prefix is bound to the root's own namespace, so Envelope/Body matches whichever SOAP
        // version is used. A missing Body child leaves body null, and the input comes back.
        const corvix::XmlNamespaces soap{{QStringLiteral("soap"), document.root().namespaceUri()}};
        const corvix::XmlNode body = document.selectFirst(QStringLiteral("/soap:Envelope/soap:Body/*"), soap);
        if (!body.isNull())
            return body.outerXml();
    } catch (const std::exception&) {
        // An answer that cannot be read as an envelope is handed on as it came.
    }
    return aXML;
}

QString TkvoEventosXMLUtils::LoadTemplate(const QString& aXMLFileName)
{
    corvix::TkvoGovUtils utils;
    const QString path = utils.ExpandPath(aXMLFileName);
    if (!platform::fileExists(path))
        throw EkvoTemplateNotFoundException(QStringLiteral("Arquivo de template não encontrado: %1").arg(path),
                                            QString());
    return utils.RemoveAccents(utils.LoadFromFile(path));
}

bool TkvoEventosXMLUtils::SeguePadrao(const QString& aStr, const QString& aPadrao)
{
    // Example: "12-ab" fits "##-&&", "12-aB" fails at its last character, and two empty strings
    // fit.
    if (aStr.size() != aPadrao.size())
        return false;
    for (qsizetype i = 0; i < aStr.size(); ++i) {
        const QChar c = aStr.at(i);
        const QChar mask = aPadrao.at(i);
        bool fits = false;
        if (mask == u'#')
            fits = c >= u'0' && c <= u'9';
        else if (mask == u'&')
            fits = c >= u'a' && c <= u'z';
        else if (mask == u'@')
            fits = c >= u'A' && c <= u'Z';
        else
            fits = c == mask;
        if (!fits)
            return false;
    }
    return true;
}

} // namespace nfe
