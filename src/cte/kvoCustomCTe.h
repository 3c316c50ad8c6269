#pragma once

#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "cte/kvoCTeType.h"
#include "cte/kvoCTeUtils.h"
#include "platform/inifile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cte {

using TOnLogEvent = std::function<void(const QString& aNome, const QString& aID, const QString& aFileName)>;
using TOnLogContentEvent =
    std::function<void(const QString& aNome, const QString& aID, const QString& aFileName, const QString& aContent)>;
using TOnCheckCertificateEventCTe = std::function<void(QString& CertificateName)>;

// The e-mail values that travel with the configuration file; only stored and handed to the library (nothing here
// sends e-mail). Every value starts empty, zero or false.
struct TkvoEmailSettings {
    QString EmailDestinatario;
    QString Assunto;
    bool Autenticacao = false;
    QString CC;
    QString CCo;
    QString EmailRemetente;
    QString Mensagem;
    int Porta = 0;
    QString Senha;
    QString ServidorSmtp;
    int TimeOut = 0;
    QString Usuario;
    bool ConteudoHtml = false;
    bool UseSecureBlackBox = false;
    int QtdeTentativas = 0;
    TUseTLS UseTLS = TUseTLS::utNoTLSSupport;
    QString RefreshToken;
    QString ExpireIn;
    bool UseOAuth2 = false;
    QString TenantId;
    QString AccessToken;
    QString ClientId;
    QString ClientSecret;
    QString ProvedorOAuth;
};

// The CT-e component's settings and what faces the signing/transport library: folders with their defaults and
// creation rules, the state list, the server lists and service addresses, and the request/response logs.
// Paths use '/'; configured values may use '\' and are expanded against the program folder.
// One thread at a time uses a component; it takes no lock.
class TkvoCustomCTe {
public:
    TkvoCustomCTe();
    virtual ~TkvoCustomCTe();
    TkvoCustomCTe(const TkvoCustomCTe&) = delete;
    TkvoCustomCTe& operator=(const TkvoCustomCTe&) = delete;

    // State: looked up in the state list without regard to case and stored as given; an unknown state raises
    // EkvoCTeException "Valor inválido para Local: %s" and keeps the previous one.
    [[nodiscard]] virtual QString GetLocal() const { return fLocal; }
    virtual void SetLocal(const QString& Value);
    [[nodiscard]] const QStringList& GetLocalList() const { return fLocalList; }
    [[nodiscard]] virtual QString GetLocalCode() const;
    [[nodiscard]] virtual QString GetTipoAmbiente() const;

    [[nodiscard]] TAmbienteKind GetAmbiente() const { return fAmbiente; }
    void SetAmbiente(TAmbienteKind Value) { fAmbiente = Value; }
    [[nodiscard]] QString GetCNPJ() const { return fCNPJ; }
    virtual void SetCNPJ(const QString& Value) { fCNPJ = Value; }
    [[nodiscard]] TVersaoManualCTe GetVersaoManualCustom() const { return fVersaoManualCustom; }
    void SetVersaoManualCustom(TVersaoManualCTe Value) { fVersaoManualCustom = Value; }
    [[nodiscard]] QString VersaoManualStr() const { return TkvoCTEUtils::VersaoManualToStr(fVersaoManualCustom); }
    [[nodiscard]] QString GetVersao() const { return QStringLiteral("14.1.0.1"); }

    // Folders (each ends with '/' once it exists).
    [[nodiscard]] QString GetDiretorioLog();
    void SetDiretorioLog(const QString& Value) { fDiretorioLog = Value; }
    [[nodiscard]] QString GetDiretorioLogErro();
    void SetDiretorioLogErro(const QString& Value);
    [[nodiscard]] QString GetDiretorioEsquemas();
    void SetDiretorioEsquemas(const QString& Value) { fDiretorioEsquemas = Value; }
    [[nodiscard]] QString GetDiretorioTemplates();
    void SetDiretorioTemplates(const QString& Value);
    [[nodiscard]] QString GetDiretorioTemporario();
    void SetDiretorioTemporario(const QString& Value);
    [[nodiscard]] QString GetDiretorioXmlTomadorServico();
    void SetDiretorioXmlTomadorServico(const QString& Value);
    [[nodiscard]] const QString& GetAllowedElementsFile() const { return FAllowedElementsFile; }

    [[nodiscard]] QString GetArquivoServidoresHom();
    void SetArquivoServidoresHom(const QString& Value) { fArquivoServidoresHom = Value; }
    [[nodiscard]] QString GetArquivoServidoresProd();
    void SetArquivoServidoresProd(const QString& Value) { fArquivoServidoresProd = Value; }

    [[nodiscard]] QString GetMappingFileName() const { return fMappingFile; }
    void SetMappingFileName(const QString& Value);
    [[nodiscard]] QString GetMappingFileNameCCe() const { return fMappingFileCCe; }
    void SetMappingFileNameCCe(const QString& Value);

    [[nodiscard]] TModoOperacao GetModoOperacao() const { return FModoOperacao; }
    // Stores the mode, then rewrites the server-list names to the standard names in their folders.
    void SetModoOperacao(TModoOperacao Value);

    // Plain settings.
    [[nodiscard]] bool GetValidarEsquemaAntesEnvio() const { return fValidarEsquemaAntesEnvio; }
    void SetValidarEsquemaAntesEnvio(bool Value) { fValidarEsquemaAntesEnvio = Value; }
    [[nodiscard]] bool GetConexaoSegura() const { return fConexaoSegura; }
    void SetConexaoSegura(bool Value) { fConexaoSegura = Value; }
    [[nodiscard]] bool GetIgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
    void SetIgnoreInvalidCertificates(bool Value) { FIgnoreInvalidCertificates = Value; }
    // PEM file of extra trusted authorities for the tax services' server certificates (the ICP-Brasil chain), on
    // top of the system store; relative to the program folder unless rooted; empty: the system store only.
    [[nodiscard]] QString GetArquivoCadeiaCertificados() const { return FArquivoCadeiaCertificados; }
    void SetArquivoCadeiaCertificados(const QString& Value) { FArquivoCadeiaCertificados = Value; }
    [[nodiscard]] QString GetSectionINI() const { return fSectionINI; }
    void SetSectionINI(const QString& Value) { fSectionINI = Value; }
    [[nodiscard]] QString GetProxy() const { return fProxy; }
    void SetProxy(const QString& Value) { fProxy = Value; }
    [[nodiscard]] QString GetUsuario() const { return fUsuario; }
    void SetUsuario(const QString& Value) { fUsuario = Value; }
    [[nodiscard]] QString GetSenha() const { return fSenha; }
    void SetSenha(const QString& Value) { fSenha = Value; }
    [[nodiscard]] int GetTimeOut() const { return fTimeOut; }
    void SetTimeOut(int Value) { fTimeOut = Value; }
    [[nodiscard]] TCertificadoKind GetTipoCertificado() const { return FTipoCertificado; }
    void SetTipoCertificado(TCertificadoKind Value) { FTipoCertificado = Value; }
    [[nodiscard]] QString GetPinCode() const { return fPinCode; }
    void SetPinCode(const QString& Value) { fPinCode = Value; }
    [[nodiscard]] QString GetCaminhoCertificado() const { return FCaminhoCertificado; }
    void SetCaminhoCertificado(const QString& Value) { FCaminhoCertificado = Value; }
    [[nodiscard]] QString GetSenhaCertificado() const { return FSenhaCertificado; }
    void SetSenhaCertificado(const QString& Value) { FSenhaCertificado = Value; }
    [[nodiscard]] bool GetDiagnosticMode() const { return FDiagnosticMode; }
    void SetDiagnosticMode(bool Value) { FDiagnosticMode = Value; }
    [[nodiscard]] QString GetHttpLibs() const { return FHttpLibs; }
    void SetHttpLibs(const QString& Value) { FHttpLibs = Value; }
    [[nodiscard]] QString GetCaracteresRemoverAcentos() const { return FCaracteresRemoverAcentos; }
    // The 50 accented characters a new component starts with.
    [[nodiscard]] static QString DefaultCaracteresRemoverAcentos();
    void SetCaracteresRemoverAcentos(const QString& Value) { FCaracteresRemoverAcentos = Value; }
    [[nodiscard]] int GetFormatoExportacao() const { return fFormatoExportacao; }
    void SetFormatoExportacao(int Value) { fFormatoExportacao = Value; }
    [[nodiscard]] virtual bool GetSalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
    virtual void SetSalvarLogsEmDisco(bool Value) { FSalvarLogsEmDisco = Value; }
    [[nodiscard]] QString GetUltimoLogEnvio() const { return FUltimoLogEnvio; }
    void SetUltimoLogEnvio(const QString& Value) { FUltimoLogEnvio = Value; }
    [[nodiscard]] QString GetUltimoLogRetorno() const { return FUltimoLogRetorno; }
    void SetUltimoLogRetorno(const QString& Value) { FUltimoLogRetorno = Value; }
    [[nodiscard]] QStringList& GetErrosValidador() { return fErrosValidador; }
    [[nodiscard]] TkvoCertStringCTe& GetNomeCertificado() { return fNomeCertificado; }
    [[nodiscard]] const QString& GetSignerCertificateName() const { return FSignerSettingsCertificateName; }
    [[nodiscard]] TkvoEmailSettings& GetEmailSettings();

    // The open configuration file; opened on the default path when none is open.
    [[nodiscard]] platform::IniFile& GetConfigINI();
    // cteConfig.ini beside the program for an empty name; see the implementation for the other forms.
    [[nodiscard]] QString GetINIFilePath(const QString& aConfigFile);

    // The signing/transport object, made once; every call pushes the e-mail, certificate and transport settings.
    corvix::TkvoCorvix& GetGov();
    // The utility object, made once; every call re-hooks its log-content event and its save-to-disk switch.
    corvix::TkvoGovUtils& GetGovUtils();
    // Certificate check of the configuration: the library's failure becomes EkvoCTeCertStoreException.
    void CheckCertificate();

    // The server list of the current environment (read anew at every lookup), and a service's address in it.
    [[nodiscard]] platform::IniFile& GetServersIni();
    [[nodiscard]] QString GetWSAddress(const QString& aWSName);

    // Writes a request or response log (UTF-8 with BOM, CR LF) while logs are saved and records its path.
    void Log(const QString& aConteudo, const QString& aNome, const QString& aID, const QString& aLogFileName = {});
    // "YYYY-MM-DD-HH-NN-SS-Z[-id]-name.xml" with the current local time (milliseconds without leading zeros).
    [[nodiscard]] virtual QString GetLogFileName(const QString& aNome, const QString& aID);
    [[nodiscard]] static QString FormatLogFileName(const QDateTime& when, const QString& aNome, const QString& aID);

    // Schema check of an outgoing text when ValidarEsquemaAntesEnvio is on; ErrosValidador always receives the
    // errors found (none when the check is off).
    virtual void ValidarXML(const QString& aXml, const QString& aURI, const QString& aFileNameXSD);
    virtual void ValidarXML(const QString& aXml, const QString& aDiretorioEsquemas);

    // The built-in template under that key; EkvoCTeTemplateNotFoundException when there is none.
    [[nodiscard]] virtual QString LoadTemplate(const QString& aXMLFileName);

    TOnLogEvent OnLog;
    // Told, with the file and the reason, of a request or response log that could not be written; the request went
    // on without it. Unassigned, the failure goes to the diagnostic output.
    std::function<void(const QString& message)> OnLogFailure;
    [[nodiscard]] const TOnLogContentEvent& GetOnLogContent() const { return FOnLogContent; }
    void SetOnLogContent(TOnLogContentEvent Value) { FOnLogContent = std::move(Value); }

protected:
    virtual void LoadLocal() = 0;
    void ConfigurarEmailSettings();
    void ConfigurarSettingsGov();
    void SetNomeCert(const QString& aText);
    void DoOnCheckCertificate(const QString& CertificateName);
    virtual void DoOnLog(const QString& aNome, const QString& aID, const QString& aFileName);
    void DoOnLogContent(const QString& aNome, const QString& aID, const QString& aFileName, const QString& aContent);
    void LoadServers();
    void LoadIniFile(const QString& aFile);
    void ConfigurarModoOperacao();
    // Validation when ValidarEsquemaAntesEnvio is on, then the carried-key check; the errors go to ErrosValidador.
    void RunSchemaCheck(const QString& aXml, const std::function<void(QString& errors)>& validate);
    // Carried NF-e access keys of a CT-e with a wrong check digit: errors receives them, and the check raises.
    void CheckCarriedKeys(const QString& aXml, QString& errors);
    // Frees the current configuration object and opens one on the given file.
    void ReplaceConfigINI(const QString& aFileName);

    QStringList fLocalList;
    std::unique_ptr<corvix::TkvoCorvix> FGov;
    std::unique_ptr<corvix::TkvoGovUtils> FUtils;

private:
    void FixDir();

    QString FUltimoLogEnvio;
    QString FUltimoLogRetorno;
    TAmbienteKind fAmbiente = TAmbienteKind::akHomologacao;
    QString fDiretorioLog = QStringLiteral("Log\\");
    QString fArquivoServidoresHom;
    QString fArquivoServidoresProd = QStringLiteral("cteServidoresProd.ini");
    QString fDiretorioTemplates;
    QString fDiretorioEsquemas;
    std::unique_ptr<platform::IniFile> fServersIni;
    QString fCNPJ;
    TOnCheckCertificateEventCTe fOnCheckCertificate;
    bool fValidarEsquemaAntesEnvio = false;
    bool fConexaoSegura = false;
    QString fLocal = QStringLiteral("SP");
    std::unique_ptr<platform::IniFile> fConfigINI;
    QString fSectionINI;
    int fTimeOut = 0;
    QString fProxy;
    QString fUsuario;
    QString fSenha;
    QStringList fErrosValidador;
    TkvoCertStringCTe fNomeCertificado;
    QString fMappingFile;
    QString fMappingFileCCe;
    int fFormatoExportacao = 0;
    QString fPinCode;
    std::unique_ptr<TkvoEmailSettings> FEmailSettings;
    bool FIgnoreInvalidCertificates = false;
    QString FArquivoCadeiaCertificados;
    TCertificadoKind FTipoCertificado = TCertificadoKind::ckFile;
    QString FAllowedElementsFile;
    QString FSignerSettingsCertificateName;
    QString FHttpSettingsCertificateName;
    QString FDiretorioTemporario;
    QString FDiretorioLogErro;
    TVersaoManualCTe fVersaoManualCustom = TVersaoManualCTe::vm100;
    bool FSalvarLogsEmDisco = true;
    TOnLogContentEvent FOnLogContent;
    QString FCaminhoCertificado;
    QString FSenhaCertificado;
    bool FDiagnosticMode = true;
    QString FHttpLibs;
    TModoOperacao FModoOperacao = TModoOperacao::moNormal;
    QString FDiretorioXmlTomadorServico;
    QString FCaracteresRemoverAcentos;
};

} // namespace cte
