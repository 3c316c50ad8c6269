/*
 * Serves the fixed XML and SOAP texts that the component fills in. LoadTemplate lowercases the
 * requested file name, finds it in a table that maps names to getters, and calls that getter on a
 * provider set to the manual version. An unknown name gives an empty string. The texts carry %s
 * placeholders, filled in the order they appear. Version vm50a selects XML version 3.10, a
 * CNPJ-wrapped document tag and a SOAP envelope with a header; every other version gets 4.00 and
 * the newer forms.
 */
#include "nfe/kvoNFeTemplates.h"

#include "platform/text.h"

#include <array>
#include <functional>

namespace nfe {

namespace {

const QString kNFeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/nfe");

using Getter = std::function<QString(const TkvoNFeTemplateVersaoUF&)>;

// Names must stay lower case, because the lookup compares them with the lowercased request.
struct Entry {
    const char* name;
    Getter getter;
};

// File names in lower case, in the order they are looked up; several names share one text.
const std::array<Entry, 13>& dispatchTable()
{
    // Built once on the first call; C++ guarantees a single initialization even if first calls
    // race. Adding a name means raising both 13s, and more rows than the size fail to compile.
    static const std::array<Entry, 13> table = {{
        {"assinarevento.xml", &TkvoNFeTemplateVersaoUF::getAssinarEvento_Xml},
        {"consulta_dfe.soap", &TkvoNFeTemplateVersaoUF::getConsultaDfe_Soap},
        {"consulta_distribuicaodfe.xml", &TkvoNFeTemplateVersaoUF::getConsultaDistribuicaoDfe_Xml},
        {"envio.soap", &TkvoNFeTemplateVersaoUF::getEnvio_Soap},
        {"enviocce.xml", &TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml},
        {"envioepec.xml", &TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml},
        {"envio_manifestacaodestinatario.xml", &TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml},
        {"evento_envio.xml", &TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml},
        {"evento_enviocancelar.xml", &TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml},
        {"evento_manifestacaodestinatariocnpj.xml",
         [](const TkvoNFeTemplateVersaoUF& t) {
             // The CNPJ and CPF files differ only in the tag name that holds the author's
             // document.
             return t.getEventoManifestacaoDestinatario_Xml(QStringLiteral("CNPJ"));
         }},
        {"evento_manifestacaodestinatariocpf.xml",
         [](const TkvoNFeTemplateVersaoUF& t) {
             return t.getEventoManifestacaoDestinatario_Xml(QStringLiteral("CPF"));
         }},
        {"manxmlevento_dest.xml", &TkvoNFeTemplateVersaoUF::getManXmlEventoDest_Xml},
        {"pedido_inutilizarnf.xml", &TkvoNFeTemplateVersaoUF::getPedidoInutilizarNf_Xml},
    }};
    return table;
}

} // namespace

QString TkvoNFeTemplateVersaoUF::getVersaoXml() const
{
    return FVersaoManual == vm50a ? QStringLiteral("3.10") : QStringLiteral("4.00");
}

QString TkvoNFeTemplateVersaoUF::getTagDocumento() const
{
    // Outside vm50a the placeholder is bare, so whatever fills it is inserted as given.
    return FVersaoManual == vm50a ? QStringLiteral("<CNPJ>%s</CNPJ>") : QStringLiteral("%s");
}

QString TkvoNFeTemplateVersaoUF::getAssinarEvento_Xml() const
{
    // Two placeholders inside evento, filled in order.
    return QStringLiteral("<evento xmlns=\"") + kNFeNamespace + QStringLiteral("\" versao=\"1.00\">%s%s</evento>");
}

QString TkvoNFeTemplateVersaoUF::getConsultaDfe_Soap() const
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                          " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                          " xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                          "<soap12:Body>"
                          "<nfeDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
                          "<nfeDadosMsg>%s</nfeDadosMsg>"
                          "</nfeDistDFeInteresse>"
                          "</soap12:Body>"
                          "</soap12:Envelope>");
}

QString TkvoNFeTemplateVersaoUF::getConsultaDistribuicaoDfe_Xml() const
{
    // Four placeholders: tpAmb, cUFAutor, then two more placed directly after cUFAutor.
    return QStringLiteral("<distDFeInt xmlns=\"") + kNFeNamespace +
           QStringLiteral("\" versao=\"1.01\"><tpAmb>%s</tpAmb><cUFAutor>%s</cUFAutor>%s%s</distDFeInt>");
}

QString TkvoNFeTemplateVersaoUF::getEnvio_Soap() const
{
    // Under vm50a the caller supplies two values, cUF then the message. The other envelope has an
    // empty header and takes only the message.
    if (FVersaoManual == vm50a) {
        return QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
            " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
            " xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
            "<soap12:Header>"
            "<nfeCabecMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento\">"
            "<cUF>%s</cUF><versaoDados>1.00</versaoDados>"
            "</nfeCabecMsg>"
            "</soap12:Header>"
            "<soap12:Body>"
            "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento\">%s</nfeDadosMsg>"
            "</soap12:Body>"
            "</soap12:Envelope>");
    }
    return QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
                          " xmlns:nfer=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\">"
                          "<soap:Header/>"
                          "<soap:Body>"
                          "<nfer:nfeDadosMsg>%s</nfer:nfeDadosMsg>"
                          "</soap:Body>"
                          "</soap:Envelope>");
}

QString TkvoNFeTemplateVersaoUF::getEventoEnvio_Xml() const
{
    return QStringLiteral("<envEvento xmlns=\"") + kNFeNamespace +
           QStringLiteral("\" versao=\"1.00\"><idLote>%s</idLote>%s</envEvento>");
}

QString TkvoNFeTemplateVersaoUF::getEventoManifestacaoDestinatario_Xml(const QString& aTipo) const
{
    // aTipo becomes the tag name around the fourth placeholder. There are ten placeholders, in
    // order: Id, cOrgao, tpAmb, the document, chNFe, dhEvento, tpEvento, nSeqEvento, descEvento,
    // xJust.
    return QStringLiteral("<infEvento Id=\"%s\"><cOrgao>%s</cOrgao><tpAmb>%s</tpAmb><") + aTipo +
           QStringLiteral(">%s</") + aTipo +
           QStringLiteral("><chNFe>%s</chNFe>"
                          "<dhEvento>%s</dhEvento><tpEvento>%s</tpEvento><nSeqEvento>%s</nSeqEvento>"
                          "<verEvento>1.00</verEvento>"
                          "<detEvento versao=\"1.00\">"
                          "<descEvento>%s</descEvento><xJust>%s</xJust></detEvento></infEvento>");
}

QString TkvoNFeTemplateVersaoUF::getManXmlEventoDest_Xml() const
{
    // Unlike the other event texts, this one starts with an XML declaration, and its versao
    // follows getVersaoXml.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><procEventoNFe xmlns=\"") + kNFeNamespace +
           QStringLiteral("\" versao=\"") + getVersaoXml() + QStringLiteral("\">%s%s</procEventoNFe>");
}

QString TkvoNFeTemplateVersaoUF::getPedidoInutilizarNf_Xml() const
{
    // A lone placeholder: the caller's text becomes the whole template.
    return QStringLiteral("%s");
}

QString TkvoNFeTemplates::LoadTemplate(TVersaoManual aVersaoManual, const QString& aUF, const QString& aNomeTemplate,
                                       const TNFeData* aNFeData)
{
    // The UF picks the provider. Only the national environment's ("AN") provider differs from the others, and only
    // in templates for documents this program never sends, so every UF gets the same texts here.
    Q_UNUSED(aUF);
    // A fresh provider per call, holding only the version and the data pointer.
    TkvoNFeTemplateVersaoUF provider;
    provider.setVersaoManual(aVersaoManual);
    provider.setNFeData(aNFeData);

    // Example: "Envio.SOAP" becomes "envio.soap" and matches; the scan stops at the first matching
    // row.
    const QString name = platform::asciiLower(aNomeTemplate);
    for (const Entry& entry : dispatchTable()) {
        if (name == QLatin1String(entry.name))
            return entry.getter(provider);
    }
    return {};
}

} // namespace nfe
