/*
 * Declares the abstract base of the NF-e event clients, together with the type of their log hook.
 * A derived client supplies ObterTpEvento and may override the virtual settings, address,
 * validation, envelope, signing and post steps. The non-virtual EnviarEvento and ConsultarDFe call
 * those steps in a fixed order. Fields are protected so that derived clients read the settings
 * directly; FServersIni is the only object the client owns, and the three library pointers are
 * borrowed.
 */
#pragma once

#include "nfe/kvoNFeType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvix {
class TkvoCorvix;
class TkvoGovUtils;
} // namespace corvix

namespace platform {
class IniFile;
}

namespace nfe {

class TkvoEmailSettings;

// The component's log hook, copied into the events client and kept only.
using TOnLogEventNFe = std::function<void(const QString& aNome, const QString& aID, const QString& aFileName)>;

// Service infrastructure shared by the distribution query and the event requests: the settings copied from the
// component before every request, the web-service addresses of the server lists, the certificate and schema checks,
// the request templates, and the SOAP posts through the component's signing and transport object.
// The library objects belong to the component; the client only uses them. One thread at a time uses a client.
class TkvoEventos {
public:
    // Stores the pointers unchecked and fills the UF code list. aGov and aUtils are dereferenced
    // later by the posts and checks, so neither may be null.
    TkvoEventos(corvix::TkvoCorvix* aGov, corvix::TkvoGovUtils* aUtils, TkvoEmailSettings* aEmailSettings);
    virtual ~TkvoEventos();
    // Copies are refused, since the client owns its server list.
    TkvoEventos(const TkvoEventos&) = delete;
    TkvoEventos& operator=(const TkvoEventos&) = delete;

    // Settings (each setter only stores its value).
    [[nodiscard]] virtual QString GetUF() const { return FUF; }
    // Virtual: ConfigurarWsNacional calls it, and GetUF selects templates and the code that
    // CodigoLocal returns.
    virtual void SetUF(const QString& aValue) { FUF = aValue; }
    [[nodiscard]] const QString& UFWS() const { return FUFWS; }
    // FUFWS names the address section in modes other than moSVCAN and moSVCRS, and the
    // TargetNamespaceCCe section in all modes. It follows FUF only in ConfigurarWsNacional.
    void SetUFWS(const QString& aValue) { FUFWS = aValue; }
    [[nodiscard]] const QString& CNPJ() const { return FCNPJ; }
    void SeCNPJ(const QString& aValue) { FCNPJ = aValue; }
    [[nodiscard]] const QString& DiretorioXmlDestinatario() const { return FDiretorioXmlDestinatario; }
    void SetDiretorioXmlDestinatario(const QString& aValue) { FDiretorioXmlDestinatario = aValue; }
    [[nodiscard]] TVersaoManual VersaoManual() const { return FVersaoManual; }
    // Changes the template source, the envelope's arguments and the reception service key.
    void SetVersaoManual(TVersaoManual aValue) { FVersaoManual = aValue; }
    [[nodiscard]] const QString& DiretorioTemplates() const { return FDiretorioTemplates; }
    void SetDiretorioTemplates(const QString& aValue) { FDiretorioTemplates = aValue; }
    [[nodiscard]] const QString& DiretorioEsquemas() const { return FDiretorioEsquemas; }
    void SetDiretorioEsquemas(const QString& aValue) { FDiretorioEsquemas = aValue; }
    [[nodiscard]] const QString& DiretorioLog() const { return FDiretorioLog; }
    void SetDiretorioLog(const QString& aValue) { FDiretorioLog = aValue; }
    [[nodiscard]] bool ValidarEsquemaAntesEnvio() const { return FValidarEsquemaAntesEnvio; }
    void SetValidarEsquemaAntesEnvio(bool aValue) { FValidarEsquemaAntesEnvio = aValue; }
    [[nodiscard]] const QString& VersaoProduto() const { return FVersaoProduto; }
    void SetVersaoProduto(const QString& aValue) { FVersaoProduto = aValue; }
    [[nodiscard]] TAmbienteKind Ambiente() const { return FAmbiente; }
    // akProducao selects ArquivoServidoresProd; every other value selects ArquivoServidoresHom.
    void SetAmbiente(TAmbienteKind aValue) { FAmbiente = aValue; }
    [[nodiscard]] const QString& ArquivoServidoresProd() const { return FArquivoServidoresProd; }
    void SetArquivoServidoresProd(const QString& aValue) { FArquivoServidoresProd = aValue; }
    [[nodiscard]] const QString& ArquivoServidoresHom() const { return FArquivoServidoresHom; }
    void SetArquivoServidoresHom(const QString& aValue) { FArquivoServidoresHom = aValue; }
    [[nodiscard]] TkvoEmailSettings* EmailSettings() const { return FEmailSettings; }
    [[nodiscard]] const TOnLogEventNFe& OnLog() const { return FOnLog; }
    void SetOnLog(const TOnLogEventNFe& aValue) { FOnLog = aValue; }
    [[nodiscard]] const QString& DiretorioLogErro() const { return FDiretorioLogErro; }
    // Passed to the exceptions this client raises.
    void SetDiretorioLogErro(const QString& aValue) { FDiretorioLogErro = aValue; }
    [[nodiscard]] TModoOperacao ModoOperacao() const { return FModoOperacao; }
    // moSVCAN and moSVCRS choose their own server sections; moEPEC makes ChecarEnderecoWs return
    // false.
    void SetModoOperacao(TModoOperacao aValue) { FModoOperacao = aValue; }
    [[nodiscard]] virtual QDateTime GetDataHoraEvento() const { return FDataHoraEvento; }
    virtual void SetDataHoraEvento(const QDateTime& aValue) { FDataHoraEvento = aValue; }
    [[nodiscard]] virtual int GetSeqEvento() const { return FSeqEvento; }
    virtual void SetSeqEvento(int aValue) { FSeqEvento = aValue; }
    [[nodiscard]] virtual QString GetOrgao() const { return FOrgao; }
    virtual void SetOrgao(const QString& aValue) { FOrgao = aValue; }

    // Addresses the national environment: UF and UFWS become "AN".
    void ConfigurarWsNacional();

    // Server lists.
    [[nodiscard]] virtual QString ObterEnderecoWS(const QString& aNomeWS);
    // True when the current section lists an address for the name. A missing key gives false,
    // while a missing server file raises.
    [[nodiscard]] virtual bool ChecarEnderecoWs(const QString& aNomeWS);
    // Reloads the file of the current environment on each call before returning it.
    platform::IniFile& GetServersIni();
    // Raises EkvoFileNotFoundException, naming the resolved path, when the list cannot be opened.
    void LoadIniFile(const QString& aFile);

    // Checks.
    void CheckCertificate();
    // Any platform::Exception from the mapping lookup or the validator becomes
    // EkvoSchemaValidationException.
    virtual void ValidarXmlEvento(const QString& aXML, const QString& aMethodName);
    [[nodiscard]] virtual QString GetURIEsquema() const;
    // Reads Mapping.txt in the schema folder and raises when the file or the method's entry is
    // missing.
    [[nodiscard]] virtual QString GetXSDFileName(const QString& aMethodName);
    void ValidarLoteParaEnvio(const QString& aXmlEvento, const QString& aCampoMapping);
    void ValidarLoteParaDFe(const QString& aXml);

    // Templates and envelopes.
    [[nodiscard]] QString LoadTemplate(const QString& aXMLFileName);
    [[nodiscard]] virtual QString ObterPastaTemplate() const;
    // Before vm60 the envelope also carries the UF code, so GetUF must name a listed UF.
    [[nodiscard]] virtual QString EnveloparSoapEnvio(const QString& aXmlEvento);
    [[nodiscard]] virtual QString EnveloparConsultaDFeSoap(const QString& aXmlConsulta);

    // Posts.
    [[nodiscard]] virtual QString EnviarPorSoap(const QString& aXmlEvento);
    // Posts once more after a 404 message; the overload without a name uses nfeRecepcaoEvento.
    [[nodiscard]] virtual QString EnviarPorSoap(const QString& aXmlEvento, const QString& aNomeWS);
    [[nodiscard]] virtual QString ConsultarDFePorSoap(const QString& aXmlConsulta);
    // Checks, logs and posts a distribution request; empty suffixes mean "env-dfe" and "ret-dfe".
    [[nodiscard]] QString ConsultarDFe(const QString& aXML, const QString& aLogCons, const QString& aLogRet);

    // Events.
    [[nodiscard]] virtual int ObterNumEventos(const QString& aLote);
    [[nodiscard]] virtual QString ObterEvento(int aIndex, const QString& aLote);
    // Each concrete client supplies the event type code that GerarIdEvento writes after "ID".
    [[nodiscard]] virtual QString ObterTpEvento() const = 0;
    [[nodiscard]] virtual QString GerarIdEvento(const QString& aChaveNFe, int aSeqEvento);
    // Returns the signed events joined with no separator; an empty lot, or one that is not valid
    // XML, raises.
    [[nodiscard]] virtual QString AssinarEvento(const QString& aXML);
    [[nodiscard]] virtual QString PrepararXMLAssinar(const QString& aNota);
    [[nodiscard]] virtual QString LimparXMLAssinado(const QString& aXmlSujo);
    [[nodiscard]] virtual QString RemoveEspacosAssinatura(const QString& aXmlAssinado);
    // Same send, with the two log paths discarded.
    [[nodiscard]] QString EnviarEvento(const QString& aIdLote, const QString& aTemplateEnvio,
                                       const QString& aCampoMapping, const QString& aLoteEvento, const QString& aLogEnv,
                                       const QString& aLogRet);
    // Checks the lot id, fills the lot template, validates, logs, posts and unwraps. The log paths
    // come back through the last two arguments, each set before its write.
    [[nodiscard]] QString EnviarEvento(const QString& aIdLote, const QString& aTemplateEnvio,
                                       const QString& aCampoMapping, const QString& aLoteEvento, const QString& aLogEnv,
                                       const QString& aLogRet, QString& aCaminhoLogEnv, QString& aCaminhoLogRet);

    // The UF list's code of a name ("91" for "AN"); empty when the name is not listed.
    [[nodiscard]] QString CodigoLocal(const QString& aUF) const;

    // The NF-e namespace, target of the published NF-e schemas.
    [[nodiscard]] static const QString& NamespaceNFe();

protected:
    corvix::TkvoCorvix& Gov() const;
    corvix::TkvoGovUtils& Utils() const;

    bool FValidarEsquemaAntesEnvio = false;
    TOnLogEventNFe FOnLog;
    QString FCNPJ;
    QString FArquivoServidoresProd;
    QString FArquivoServidoresHom;
    QString FDiretorioEsquemas;
    QString FDiretorioLog;
    QString FDiretorioTemplates;
    // Borrowed; only handed out through EmailSettings.
    TkvoEmailSettings* FEmailSettings = nullptr;
    // The defaults select the homologation server list and the vm60 envelope.
    TAmbienteKind FAmbiente = akHomologacao;
    QDateTime FDataHoraEvento;
    int FSeqEvento = 0;
    QString FUF;
    QString FUFWS;
    QString FOrgao;
    QString FDiretorioXmlDestinatario;
    TVersaoManual FVersaoManual = vm60;
    // The only object owned by the client, refreshed by LoadIniFile.
    std::unique_ptr<platform::IniFile> FServersIni;
    QString FDiretorioLogErro;
    TModoOperacao FModoOperacao = moNormal;
    // Borrowed from the component; Gov() and Utils() dereference these two without checks.
    corvix::TkvoGovUtils* FUtils = nullptr;
    corvix::TkvoCorvix* FGov = nullptr;
    QString FVersaoProduto;
    // NAME=CODE lines, searched in order by CodigoLocal.
    QStringList FLocalList;

private:
    void LoadLocal();
    // The section name for address lookups, chosen by FModoOperacao.
    [[nodiscard]] QString SecaoServidores() const;
    // Picks the service key and SOAP action by manual version, then posts through Gov().
    [[nodiscard]] QString PostarSoapEvento(const QString& aEnvelope, const QString& aNomeWS);
};

} // namespace nfe
