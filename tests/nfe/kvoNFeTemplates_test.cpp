/*
 * Checks the request templates that TkvoNFeTemplates::LoadTemplate returns for a layout version, a
 * UF and a file name. Each template is compared character for character with the expected text
 * written out below. The tests cover how lookup treats case, whitespace, alias names, layout
 * versions and UFs. A filled distribution template is then checked with libxml2 against the
 * official XSD. The templates use "%s" placeholders that platform::delphiFormat fills in order.
 */
#include "nfe/kvoNFeTemplates.h"
#include "platform/text.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>

using namespace nfe;

namespace {

// The texts as the requests need them, written out in full.
const QString kDistDFeInt = QStringLiteral(
    R"(<distDFeInt xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01"><tpAmb>%s</tpAmb><cUFAutor>%s</cUFAutor>%s%s</distDFeInt>)");
const QString kConsultaDfeSoap = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-8"?><soap12:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Body><nfeDistDFeInteresse xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe"><nfeDadosMsg>%s</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>)");
const QString kInfEventoCnpj = QStringLiteral(
    R"(<infEvento Id="%s"><cOrgao>%s</cOrgao><tpAmb>%s</tpAmb><CNPJ>%s</CNPJ><chNFe>%s</chNFe><dhEvento>%s</dhEvento><tpEvento>%s</tpEvento><nSeqEvento>%s</nSeqEvento><verEvento>1.00</verEvento><detEvento versao="1.00"><descEvento>%s</descEvento><xJust>%s</xJust></detEvento></infEvento>)");
const QString kAssinarEvento =
    QStringLiteral(R"(<evento xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00">%s%s</evento>)");
const QString kEnvEvento = QStringLiteral(
    R"(<envEvento xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00"><idLote>%s</idLote>%s</envEvento>)");
const QString kEnvioSoap60 = QStringLiteral(
    R"(<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" xmlns:nfer="http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4"><soap:Header/><soap:Body><nfer:nfeDadosMsg>%s</nfer:nfeDadosMsg></soap:Body></soap:Envelope>)");
const QString kEnvioSoap50a = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-8"?><soap12:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:soap12="http://www.w3.org/2003/05/soap-envelope"><soap12:Header><nfeCabecMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento"><cUF>%s</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento">%s</nfeDadosMsg></soap12:Body></soap12:Envelope>)");
const QString kProcEvento400 = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-8"?><procEventoNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">%s%s</procEventoNFe>)");

// The defaults are layout vm60 and SP, so most tests vary only the name.
QString load(const QString& name, TVersaoManual versao = vm60, const QString& uf = QStringLiteral("SP"))
{
    return TkvoNFeTemplates::LoadTemplate(versao, uf, name);
}

// The four deleters let unique_ptr free each libxml2 object with its own free function on every
// return path.
struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct SchemaParserDeleter {
    void operator()(xmlSchemaParserCtxt* c) const { xmlSchemaFreeParserCtxt(c); }
};
struct SchemaDeleter {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
struct ValidDeleter {
    void operator()(xmlSchemaValidCtxt* c) const { xmlSchemaFreeValidCtxt(c); }
};

// Returns true only if the schema parses, the XML parses, and validation reports zero errors.
bool validates(const QString& xml, const QString& xsd)
{
    const QByteArray path = xsd.toUtf8();
    const std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> parser(xmlSchemaNewParserCtxt(path.constData()));
    const std::unique_ptr<xmlSchema, SchemaDeleter> schema(xmlSchemaParse(parser.get()));
    // Covers both a missing or unreadable XSD and a null parser context.
    if (!schema)
        return false;
    const QByteArray bytes = xml.toUtf8();
    const std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET));
    const std::unique_ptr<xmlSchemaValidCtxt, ValidDeleter> valid(xmlSchemaNewValidCtxt(schema.get()));
    // A failed document parse gives false; xmlSchemaValidateDoc returns 0 only for a valid
    // document, positive for validation errors and negative for internal failures.
    return doc && xmlSchemaValidateDoc(valid.get(), doc.get()) == 0;
}

} // namespace

TEST(NFeTemplatesTest, TheTemplatesTheRequestsUseAreExact)
{
    // Each pair is a template name and its expected exact text, all under vm60 and SP.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("consulta_distribuicaodfe.xml"), kDistDFeInt},
        {QStringLiteral("consulta_dfe.soap"), kConsultaDfeSoap},
        {QStringLiteral("evento_manifestacaodestinatariocnpj.xml"), kInfEventoCnpj},
        {QStringLiteral("evento_manifestacaodestinatariocpf.xml"),
         QString(kInfEventoCnpj).replace(QStringLiteral("CNPJ>"), QStringLiteral("CPF>"))},
        {QStringLiteral("assinarEvento.xml"), kAssinarEvento},
        {QStringLiteral("envio_manifestacaodestinatario.xml"), kEnvEvento},
        {QStringLiteral("envio.soap"), kEnvioSoap60},
        {QStringLiteral("manxmlevento_dest.xml"), kProcEvento400},
        {QStringLiteral("pedido_inutilizarnf.xml"), QStringLiteral("%s")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(load(name), text) << name.toStdString();
}

TEST(NFeTemplatesTest, Layout50aHasItsOwnVersionAndEventEnvelope)
{
    EXPECT_EQ(load(QStringLiteral("envio.soap"), vm50a), kEnvioSoap50a);
    // Under 5.0a the processed-event wrapper is the 4.00 text with its version set to 3.10.
    EXPECT_EQ(load(QStringLiteral("manxmlevento_dest.xml"), vm50a),
              QString(kProcEvento400).replace(QStringLiteral("4.00"), QStringLiteral("3.10")));
    // Only 5.0a is told apart: the distribution texts are the same for both layouts.
    EXPECT_EQ(load(QStringLiteral("consulta_dfe.soap"), vm50a), kConsultaDfeSoap);
    EXPECT_EQ(load(QStringLiteral("consulta_distribuicaodfe.xml"), vm50a), kDistDFeInt);
    // vm40 gets the same envelope as vm60, so only vm50a selects the other texts.
    EXPECT_EQ(load(QStringLiteral("envio.soap"), vm40), kEnvioSoap60);
}

TEST(NFeTemplatesTest, NameLookupFoldsAsciiCaseAndNothingElse)
{
    struct Case {
        QString name;
        QString text;
    };
    // Lookup ignores ASCII case but does not trim, unknown and empty names give an empty QString,
    // and several event names share the envEvento text.
    const Case cases[] = {
        {QStringLiteral("ENVIO.SOAP"), kEnvioSoap60},
        {QStringLiteral("envio.soap "), QString()},
        {QStringLiteral(" envio.soap"), QString()},
        {QStringLiteral("Evento_Envio.xml"), kEnvEvento},
        {QStringLiteral("enviocce.xml"), kEnvEvento},
        {QStringLiteral("envioepec.xml"), kEnvEvento},
        {QStringLiteral("evento_enviocancelar.xml"), kEnvEvento},
        {QStringLiteral("nao_existe.xml"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load(c.name), c.text) << c.name.toStdString();
}

TEST(NFeTemplatesTest, EveryUfGetsTheSameTexts)
{
    for (const QString& name : {QStringLiteral("envio.soap"), QStringLiteral("consulta_dfe.soap"),
                                QStringLiteral("evento_manifestacaodestinatariocnpj.xml")}) {
        const QString sp = load(name);
        // Lower case, "AN", an unknown code and an empty UF all return the SP text, so the UF
        // argument never changes these templates.
        for (const QString& uf : {QStringLiteral("sp"), QStringLiteral("AN"), QStringLiteral("XX"), QString()})
            EXPECT_EQ(load(name, vm60, uf), sp) << name.toStdString() << " " << uf.toStdString();
    }
}

TEST(NFeTemplatesTest, FilledDistributionRequestSatisfiesTheOfficialSchema)
{
    const QString xsd = testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd"));
    const QString tpl = load(QStringLiteral("consulta_distribuicaodfe.xml"));
    // The four arguments fill tpAmb, cUFAutor, the requester element and the query element, in
    // that order.
    const QString byNsu = platform::delphiFormat(
        tpl, {QStringLiteral("1"), QStringLiteral("35"), QStringLiteral("<CNPJ>11222333000181</CNPJ>"),
              QStringLiteral("<distNSU><ultNSU>000000000000123</ultNSU></distNSU>")});
    EXPECT_EQ(byNsu, QStringLiteral(R"(<distDFeInt xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01">)"
                                    "<tpAmb>1</tpAmb><cUFAutor>35</cUFAutor><CNPJ>11222333000181</CNPJ>"
                                    "<distNSU><ultNSU>000000000000123</ultNSU></distNSU></distDFeInt>"));
    EXPECT_TRUE(validates(byNsu, xsd));
    // The second request uses the other choices for the last two slots: a CPF requester and a
    // query by access key.
    const QString byKey = platform::delphiFormat(
        tpl, {QStringLiteral("2"), QStringLiteral("35"), QStringLiteral("<CPF>12345678909</CPF>"),
              QStringLiteral("<consChNFe><chNFe>35240111222333000181550010000000011000000019</chNFe></consChNFe>")});
    EXPECT_TRUE(validates(byKey, xsd));
    // The check is real: a short NSU is refused.
    EXPECT_FALSE(validates(QString(byNsu).replace(QStringLiteral("000000000000123"), QStringLiteral("0")), xsd));
}
