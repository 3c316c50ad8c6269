/*
 * Carries out the service steps shared by the NF-e event clients. It picks web-service addresses
 * from a server list, checks the certificate, the signature and the schema before a post, fills
 * SOAP envelopes from templates, and posts them through the component's signing and transport
 * object. Settings are plain fields written through the header's setters, and each address lookup
 * reloads the server list named by the current environment. An event goes through EnviarPorSoap,
 * which builds the envelope with EnveloparSoapEnvio and hands it to PostarSoapEvento for the
 * address and the post. A distribution query runs ConsultarDFe, ValidarLoteParaDFe and
 * ConsultarDFePorSoap in that order, and library errors come back as the module's own exception
 * types carrying FDiretorioLogErro.
 */
#include "nfe/kvoNFeEventosBase.h"

#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventosUtils.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeTemplates.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uf.h"

namespace nfe {

namespace {

// EnviarPorSoap looks for this text in an exception message to decide whether to post once more.
const QString kNotFound404 = QStringLiteral("Not Found (404)");

} // namespace

const QString& TkvoEventos::NamespaceNFe()
{
    static const QString ns = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
    return ns;
}

TkvoEventos::TkvoEventos(corvix::TkvoCorvix* aGov, corvix::TkvoGovUtils* aUtils, TkvoEmailSettings* aEmailSettings)
    : FEmailSettings(aEmailSettings)
    , FUtils(aUtils)
    , FGov(aGov)
{
    LoadLocal();
    FDiretorioLogErro.clear();
}

TkvoEventos::~TkvoEventos() = default;

void TkvoEventos::LoadLocal()
{
    FLocalList = platform::ufLines();
    // Appended after the platform list, so a name already present there wins, because CodigoLocal
    // returns the first match.
    FLocalList.append(QStringLiteral("AN=91"));
}

QString TkvoEventos::CodigoLocal(const QString& aUF) const
{
    // Each line has the form NAME=CODE and names compare without case. A line without '=' gives
    // -1, left(-1) is the whole line and mid(0) returns it whole.
    for (const QString& line : FLocalList) {
        const qsizetype eq = line.indexOf(u'=');
        if (line.left(eq).compare(aUF, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

corvix::TkvoCorvix& TkvoEventos::Gov() const
{
    return *FGov;
}

corvix::TkvoGovUtils& TkvoEventos::Utils() const
{
    return *FUtils;
}

void TkvoEventos::ConfigurarWsNacional()
{
    // SetUF is virtual, so an override in a derived client also runs here.
    SetUF(QStringLiteral("AN"));
    FUFWS = QStringLiteral("AN");
}

// ---- server lists ----

void TkvoEventos::LoadIniFile(const QString& aFile)
{
    QString fullPath;
    // The callback expands folders through Utils().ExpandPath, and fullPath comes back filled so
    // that the error can name the file that was looked for.
    if (!platform::openServerList(
            FServersIni, aFile, [this](const QString& folder) { return Utils().ExpandPath(folder); }, fullPath))
        throw EkvoFileNotFoundException(
            QStringLiteral("O arquivo de servidores informado não existe: %1").arg(fullPath), FDiretorioLogErro);
}

platform::IniFile& TkvoEventos::GetServersIni()
{
    // LoadIniFile runs on every call with the file of the current environment: akProducao picks
    // the production list and any other value the homologation list. A change of environment
    // therefore applies at the next lookup.
    LoadIniFile(FAmbiente == akProducao ? FArquivoServidoresProd : FArquivoServidoresHom);
    return *FServersIni;
}

QString TkvoEventos::SecaoServidores() const
{
    // moSVCAN and moSVCRS read their fixed sections; every other mode reads the section named by
    // FUFWS, for example "AN" after ConfigurarWsNacional.
    switch (FModoOperacao) {
    case moSVCAN:
        return QStringLiteral("SVCAN");
    case moSVCRS:
        return QStringLiteral("SVCRS");
    default:
        return FUFWS;
    }
}

QString TkvoEventos::ObterEnderecoWS(const QString& aNomeWS)
{
    platform::IniFile& ini = GetServersIni();
    // An empty default makes a missing section and a missing key look alike, and both raise below.
    const QString url = ini.readString(SecaoServidores(), aNomeWS, QString());
    if (url.isEmpty())
        throw EkvoEventosAddressException(
            QStringLiteral("Servidor para %1 não definido no arquivo: %2").arg(aNomeWS, ini.fileName()),
            FDiretorioLogErro);
    return url;
}

bool TkvoEventos::ChecarEnderecoWs(const QString& aNomeWS)
{
    // In moEPEC the answer is false without opening the server list; otherwise a missing list file
    // still raises from GetServersIni.
    if (FModoOperacao == moEPEC)
        return false;
    return !GetServersIni().readString(SecaoServidores(), aNomeWS, QString()).isEmpty();
}

// ---- checks ----

void TkvoEventos::CheckCertificate()
{
    try {
        Gov().CheckCertificate();
    } catch (const platform::Exception& e) {
        throw EkvoCertStoreException(e.message(), FDiretorioLogErro);
    }
}

QString TkvoEventos::GetURIEsquema() const
{
    return NamespaceNFe();
}

QString TkvoEventos::GetXSDFileName(const QString& aMethodName)
{
    // FDiretorioEsquemas is joined without a separator, so it must end with one.
    const QString mapping = FDiretorioEsquemas + QStringLiteral("Mapping.txt");
    if (!platform::fileExists(mapping))
        throw EkvoEventoFileNotFoundException(
            QStringLiteral("Arquivo %1 utilizado na validação de esquema, não foi encontrado").arg(mapping),
            FDiretorioLogErro);
    const QString value = platform::IniFile(mapping).readString(QStringLiteral("ValidarXML"), aMethodName, QString());
    if (value.isEmpty())
        throw EkvoEventoCheckParams(
            QStringLiteral("Não foi encontrado mapeamento de XSD para o comando %1 ").arg(aMethodName),
            FDiretorioLogErro);
    return FDiretorioEsquemas + platform::toSlashes(value);
}

void TkvoEventos::ValidarXmlEvento(const QString& aXML, const QString& aMethodName)
{
    try {
        const QString xsd = GetXSDFileName(aMethodName);
        (void)Utils().ValidateSchema(aXML, GetURIEsquema(), xsd);
    } catch (const platform::Exception& e) {
        throw EkvoSchemaValidationException(e.message(), FDiretorioLogErro);
    }
}

void TkvoEventos::ValidarLoteParaEnvio(const QString& aXmlEvento, const QString& aCampoMapping)
{
    CheckCertificate();
    // The test is a plain text search for this exact opening tag, so a signature with a namespace
    // prefix or extra attributes counts as absent.
    if (!aXmlEvento.contains(QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")))
        throw EkvoEventoInvalidSigner(QStringLiteral("A nota não possui assinatura"), FDiretorioLogErro);
    ValidarXmlEvento(aXmlEvento, aCampoMapping);
}

void TkvoEventos::ValidarLoteParaDFe(const QString& aXml)
{
    CheckCertificate();
    ValidarXmlEvento(aXml, QStringLiteral("DISTRIBUICAODFE"));
}

// ---- templates ----

QString TkvoEventos::ObterPastaTemplate() const
{
    return FDiretorioTemplates + FUF + u'/';
}

QString TkvoEventos::LoadTemplate(const QString& aXMLFileName)
{
    // From vm50a on, by the order of TVersaoManual, templates come from TkvoNFeTemplates for the
    // current UF; older versions read files.
    if (FVersaoManual >= vm50a)
        return TkvoNFeTemplates::LoadTemplate(FVersaoManual, GetUF(), aXMLFileName, nullptr);
    QString path = aXMLFileName;
    // An existing path is used as given; any other name is looked up in the expanded template
    // folder of FUF, which is FDiretorioTemplates plus the UF plus '/'.
    if (!platform::fileExists(path))
        path = Utils().ExpandPath(ObterPastaTemplate()) + aXMLFileName;
    return TkvoEventosXMLUtils::LoadTemplate(path);
}

QString TkvoEventos::EnveloparConsultaDFeSoap(const QString& aXmlConsulta)
{
    return platform::delphiFormat(LoadTemplate(QStringLiteral("consulta_dfe.soap")), {aXmlConsulta});
}

QString TkvoEventos::EnveloparSoapEnvio(const QString& aXmlEvento)
{
    const QString envelope = LoadTemplate(QStringLiteral("envio.soap"));
    // The vm60 envelope has one placeholder, for the event. The others take the UF's code from
    // CodigoLocal first, and that code is empty for a name missing from the UF list.
    if (FVersaoManual == vm60)
        return platform::delphiFormat(envelope, {aXmlEvento});
    return platform::delphiFormat(envelope, {CodigoLocal(GetUF()), aXmlEvento});
}

// ---- posts ----

QString TkvoEventos::PostarSoapEvento(const QString& aEnvelope, const QString& aNomeWS)
{
    const QString ns = NamespaceNFe();
    QString targetNamespace;
    QString key;
    QString soapAction;
    if (FVersaoManual == vm60) {
        // The target namespace comes from the FUFWS section, not from the mode's section, with a
        // default per manual version.
        targetNamespace = GetServersIni().readString(FUFWS, QStringLiteral("TargetNamespaceCCe"),
                                                     ns + QStringLiteral("/wsdl/NFeRecepcaoEvento4"));
        key = QStringLiteral("nfeRecepcaoEvento4");
        soapAction = ns + QStringLiteral("/wsdl/NFeRecepcaoEvento4/NFeRecepcaoEvento4");
    } else {
        targetNamespace = GetServersIni().readString(FUFWS, QStringLiteral("TargetNamespaceCCe"),
                                                     ns + QStringLiteral("/wsdl/RecepcaoEvento"));
        // In vm60 the key is fixed and aNomeWS is ignored. Before vm60 the nfeRecepcaoEvento3
        // address is preferred whenever the list has one, and aNomeWS is used only otherwise,
        // which includes every post in moEPEC.
        key = ChecarEnderecoWs(QStringLiteral("nfeRecepcaoEvento3")) ? QStringLiteral("nfeRecepcaoEvento3") : aNomeWS;
        soapAction = ns + QStringLiteral("/wsdl/RecepcaoEvento/nfeRecepcaoEvento");
    }
    const QString url = ObterEnderecoWS(key);
    return Gov().PostSOAP(url, aEnvelope, soapAction, QStringLiteral("nfeRecepcaoEventoResult"), targetNamespace);
}

QString TkvoEventos::EnviarPorSoap(const QString& aXmlEvento)
{
    return EnviarPorSoap(aXmlEvento, QStringLiteral("nfeRecepcaoEvento"));
}

QString TkvoEventos::EnviarPorSoap(const QString& aXmlEvento, const QString& aNomeWS)
{
    const QString envelope = EnveloparSoapEnvio(aXmlEvento);
    try {
        return PostarSoapEvento(envelope, aNomeWS);
    } catch (const platform::Exception& e) {
        // Only a failure whose message contains "Not Found (404)" earns one more identical post
        // with the same envelope. Any other error, or a second failure, reaches the caller.
        if (!e.message().contains(kNotFound404))
            throw;
    }
    return PostarSoapEvento(envelope, aNomeWS);
}

QString TkvoEventos::ConsultarDFePorSoap(const QString& aXmlConsulta)
{
    const QString envelope = EnveloparConsultaDFeSoap(aXmlConsulta);
    const QString url = ObterEnderecoWS(QStringLiteral("nfeConsultaDFe"));
    const QString action = NamespaceNFe() + QStringLiteral("/wsdl/NFeDistribuicaoDFe");
    return Gov().PostSOAP(url, envelope, action, QStringLiteral("nfeDistDFeInteresseResult"), action);
}

QString TkvoEventos::ConsultarDFe(const QString& aXML, const QString& aLogCons, const QString& aLogRet)
{
    const QString logCons = aLogCons.isEmpty() ? QStringLiteral("env-dfe") : aLogCons;
    const QString logRet = aLogRet.isEmpty() ? QStringLiteral("ret-dfe") : aLogRet;
    ValidarLoteParaDFe(aXML);
    // The request log always uses id "1", and the answer is logged with no id and no file name.
    const QString id = QStringLiteral("1");
    Utils().Log(aXML, logCons, id, Utils().GetLogFileName(logCons, id), FDiretorioLog);
    const QString answer = ConsultarDFePorSoap(aXML);
    Utils().Log(answer, logRet, QString(), QString(), FDiretorioLog);
    // The answer is returned as the post gave it, unlike EnviarEvento, which passes it through
    // Eventos_DesenveloparSOAP first.
    return answer;
}

// ---- events ----

int TkvoEventos::ObterNumEventos(const QString& aLote)
{
    return TkvoEventosXMLUtils::ObterNumEventos(aLote);
}

QString TkvoEventos::ObterEvento(int aIndex, const QString& aLote)
{
    return TkvoEventosXMLUtils::ObterEvento(aIndex, aLote);
}

QString TkvoEventos::GerarIdEvento(const QString& aChaveNFe, int aSeqEvento)
{
    // The %2.2d pads to at least two digits: type T, key K and sequence 3 give "IDTK03", while 12
    // gives "IDTK12" and 123 gives "IDTK123".
    return platform::delphiFormat(QStringLiteral("ID%s%s%2.2d"), {ObterTpEvento(), aChaveNFe, qint64(aSeqEvento)});
}

} // namespace nfe
