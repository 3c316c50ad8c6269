// The DF-e distribution request to the national CT-e service, and the unpacking of the documents it returns.
#include "corvix/xmldocument.h"
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "platform/text.h"

#include <array>

namespace cte {

namespace {

const QString kServiceNamespace = QStringLiteral("http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe");
const QString kSoapAction = kServiceNamespace + QStringLiteral("/cteDistDFeInteresse");

using platform::messageOf;

// Values from the ERP go into the request as text content: markup characters cannot add elements to it. Digits,
// the only thing a real value holds, pass unchanged.
QString escaped(const QString& value)
{
    return platform::escapeXml(value);
}

struct Probe {
    const char16_t* pai;
    const char16_t* filho;
    const char16_t* tag;
};

// The answer shapes of the CT-e services, tried in this order.
constexpr std::array<Probe, 11> kProbes{{
    {u"cteRetRecepcaoResult", u"retConsReciCTe", nullptr},
    {u"cteInutilizacaoCTResult", u"retInutCTe", nullptr},
    {u"cteRecepcaoLoteResult", u"retEnviCte", nullptr},
    {u"cteStatusServicoCTResult", u"retConsStatServCte", nullptr},
    {u"cteStatusServicoCTResult", u"retConsStatServCTe", nullptr},
    {u"cteConsultaCTResult", u"retConsSitCTe", nullptr},
    {u"cteDistDFeInteresse", u"distDFeInt", nullptr},
    {u"cteRecepcaoResult", u"retCTe", nullptr},
    {u"cteRecepcaoSincResult", u"retCTe", nullptr},
    {u"cteDistDFeInteresseResponse", u"cteDistDFeInteresseResult", u"retDistDFeInt"},
    {u"cteRecepcaoResult", u"retCTeSimp", nullptr},
}};

QString localNameStep(const QString& name)
{
    return QStringLiteral("/*[local-name()=\"") + name + QStringLiteral("\"]");
}

QString envelopeBody()
{
    return QStringLiteral("//*[local-name()=\"Envelope\"]") + localNameStep(QStringLiteral("Body"));
}

const QStringList& probeExpressions()
{
    static const QStringList expressions = [] {
        QStringList result;
        for (const Probe& probe : kProbes) {
            QString xpath = envelopeBody() + localNameStep(QString::fromUtf16(probe.pai)) +
                            localNameStep(QString::fromUtf16(probe.filho));
            if (probe.tag)
                xpath += localNameStep(QString::fromUtf16(probe.tag));
            result.append(xpath);
        }
        return result;
    }();
    return expressions;
}

} // namespace

void TkvoCTe::CheckCertificate()
{
    try {
        GetGov().CheckCertificate();
    } catch (const std::exception& e) {
        throw EkvoCTeChecaCertificadoException(messageOf(e), GetDiretorioLogErro());
    }
}

QString TkvoCTe::ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, QString aNSU,
                                          TNSUKind aTipoNSU)
{
    CheckCertificate();

    QString ultNSU;
    if (aTipoNSU == TNSUKind::nkUltimo) {
        ultNSU = aNSU;
        aNSU.clear();
    }
    QString cnpj;
    QString cpf;
    if (aCNPJCPF.size() == 14)
        cnpj = aCNPJCPF;
    else if (aCNPJCPF.size() == 11)
        cpf = aCNPJCPF;

    QString request = platform::delphiFormat(
        TkvoCTeXmlUtils::LimparXML(LoadTemplate(QStringLiteral("consultadfe.xml"))),
        {GetTipoAmbiente(), escaped(aCodigoUF), escaped(cnpj), escaped(cpf), escaped(ultNSU), escaped(aNSU)});
    if (cpf.isEmpty())
        request.remove(QStringLiteral("<CPF></CPF>"));
    if (cnpj.isEmpty())
        request.remove(QStringLiteral("<CNPJ></CNPJ>"));
    if (ultNSU.isEmpty())
        request.remove(QStringLiteral("<distNSU><ultNSU></ultNSU></distNSU>"));
    if (aNSU.isEmpty())
        request.remove(QStringLiteral("<consNSU><NSU></NSU></consNSU>"));

    ValidarXMLCTe(request, QStringLiteral("CONSULTADFE"), false);

    try {
        const QString envelope =
            platform::delphiFormat(LoadTemplate(QStringLiteral("consultadfe_soap.xml")), {request});
        GetGov().SignerSettings().SetXmlElement(QStringLiteral("distDFeInt"));
        // SOAP 1.1 (the library tells the version from the envelope) with this content type.
        GetGov().HttpSettings().SetContentTypeUTF8(QStringLiteral("text/xml; charset=\"utf-8\""));
        // distDFeInt carries no Id, so the signer hands the envelope back as it stands and that is what is posted.
        const QString signedEnvelope = GetGov().SignXmlById(envelope, QStringLiteral("distDFeInt"));
        Log(envelope, QStringLiteral("envi-dfe"), aCNPJCPF);
        QString result = GetGov().PostSOAP(GetWSAddress(QStringLiteral("CTeDistribuicaoDFe")), signedEnvelope,
                                           kSoapAction, QStringLiteral("cteDistDFeInteresseResult"), kSoapAction);
        result = Cte_DesenveloparSOAP(result);
        Log(result, QStringLiteral("ret-dfe"), aCNPJCPF, GetLogFileName(QStringLiteral("ret-dfe"), aCNPJCPF));
        return result;
    } catch (const std::exception& e) {
        throw EkvoCTeException(messageOf(e), GetDiretorioLogErro());
    }
}

QString TkvoCTe::Cte_DesenveloparSOAP(const QString& aXML)
{
    try {
        // One parse, then each known shape is looked for in the same document.
        const corvix::XmlDocument document = corvix::XmlDocument::parse(aXML);
        // Every shape sits in an envelope's body: without one (the answer as the transport hands it on) none can
        // match.
        if (document.selectFirst(envelopeBody()).isNull())
            return aXML;
        for (const QString& xpath : probeExpressions()) {
            const corvix::XmlNode payload = document.selectFirst(xpath);
            if (!payload.isNull())
                return payload.outerXml();
        }
    } catch (const std::exception& e) {
        throw platform::Exception(platform::delphiFormat(
            QStringLiteral("Não foi possível desenvelopar o XML. Erro: %s  XML: %s"), {messageOf(e), aXML}));
    }
    return aXML;
}

template <class Unzip> auto TkvoCTe::descompactar(const QString& aXML, Unzip unzip) -> decltype(unzip(aXML))
{
    try {
        auto xml = unzip(platform::delphiTrim(aXML));
        if (xml.isEmpty()) {
            throw EkvoCteDescompactarXMLException(
                QStringLiteral("Verifique se o conteúdo informado é um xml compactado válido"), GetDiretorioLogErro());
        }
        return xml;
    } catch (const std::exception& e) {
        throw EkvoCteDescompactarXMLException(QStringLiteral("Ocorreu um erro ao descompactar o XML: ") + messageOf(e),
                                              GetDiretorioLogErro());
    }
}

QString TkvoCTe::DescompactarXMLZip(const QString& aXML)
{
    return descompactar(aXML, [this](const QString& xml) { return GetGovUtils().DecompressBase64Gz(xml); });
}

QByteArray TkvoCTe::DescompactarXMLZipUtf8(const QString& aXML)
{
    return descompactar(aXML, [this](const QString& xml) { return GetGovUtils().DecompressBase64GzUtf8(xml); });
}

} // namespace cte
