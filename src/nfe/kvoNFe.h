#pragma once

#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventos.h"
#include "nfe/kvoNFeType.h"
#include "platform/inifile.h"
#include "platform/setting.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nfe {

using TOnCheckCertificateEventNFe = std::function<void(QString& CertificateName)>;
using TOnLogEventNFe = std::function<void(const QString& aNome, const QString& aID, const QString& aFileName)>;
using TOnLogContentEventNFe =
    std::function<void(const QString& aNome, const QString& aID, const QString& aFileName, const QString& aContent)>;

// XML delivery option of the issuing functions.
enum TEntregaXML : int { exEmail = 0 };

// The 27 states and their IBGE codes (cUF, cUFAutor), without the national environment "AN".
extern const std::array<QString, 27> UF_SIGLA;
extern const std::array<QString, 27> UF_CODIGO;

// The NF-e service component as a holder of settings: defaults, folders, UF list, the configuration file and the
// hand-over of the certificate and transport settings to the signing and transport library. One per company, made,
// configured and destroyed on the UI thread, then used by one worker at a time.
//
// Secrets (SenhaCertificado, Senha, PinCode, the e-mail password and tokens) are held for the library only: never
// put them into a message or a log line.
class TkvoCustomNFe {
public:
    TkvoCustomNFe();
    virtual ~TkvoCustomNFe();
    TkvoCustomNFe(const TkvoCustomNFe&) = delete;
    TkvoCustomNFe& operator=(const TkvoCustomNFe&) = delete;

    // Settings read and written unchanged.
    PLATFORM_SETTING(QString, CNPJ, {})
    PLATFORM_SETTING(QString, CaminhoCertificado, {})
    PLATFORM_SETTING(QString, SenhaCertificado, {})
    PLATFORM_SETTING(QString, Proxy, {})
    PLATFORM_SETTING(QString, Usuario, {})
    PLATFORM_SETTING(QString, Senha, {})
    PLATFORM_SETTING(QString, PinCode, {})
    PLATFORM_SETTING(QString, CaracteresRemoverAcentos, {})
    PLATFORM_SETTING(QString, IdCSRT, {})
    PLATFORM_SETTING(QString, CSRT, {})
    PLATFORM_SETTING(int, TimeOut, 0)
    PLATFORM_SETTING(bool, ConexaoSegura, false)
    PLATFORM_SETTING(bool, IgnoreInvalidCertificates, false)
    PLATFORM_SETTING(TCertificadoKind, TipoCertificado, ckMemory)
    PLATFORM_SETTING(bool, ValidarEsquemaAntesEnvio, false)
    PLATFORM_SETTING(TModoOperacao, ModoOperacao, moNormal)
    PLATFORM_SETTING(bool, AtualizarArquivoServidores, false)
    PLATFORM_SETTING(bool, DiagnosticMode, false)
    PLATFORM_SETTING(TAmbienteKind, Ambiente, akHomologacao)
    PLATFORM_SETTING(bool, SalvarLogsEmDisco, true)
    PLATFORM_SETTING(bool, AnexarDanfePDF, false)
    PLATFORM_SETTING(QString, HttpLibs, {})
    PLATFORM_SETTING(QString, SectionINI, {})
    // PEM file of extra certificate authorities trusted for the tax services' servers (the ICP-Brasil chain), on
    // top of the system store; empty: the system store only.
    PLATFORM_SETTING(QString, ArquivoCadeiaCertificados, {})
    // The simplified-print flag of the print settings ("DanfeSimplificado" of section "DANFE").
    PLATFORM_SETTING(bool, DanfeSimplificado, false)

public:
    [[nodiscard]] static QString Versao() { return QStringLiteral("14.1.2.21"); }

    // UF: a name of the UF list ("AN" included), any case, stored in upper case; else EkvoCheckParams.
    [[nodiscard]] QString UF() const { return FUF; }
    virtual void SetUF(const QString& Value);
    // The code of the current UF from the UF list ("91" for "AN"; "" while no UF is set).
    [[nodiscard]] QString GetLocalCode() const;

    [[nodiscard]] TVersaoManual VersaoManual() const { return fVersaoManual; }
    virtual void SetVersaoManual(TVersaoManual Value);
    // Replaces a layout-version folder at the end of the path by the current version's folder.
    virtual void UpdatePathVersaoManual(QString& aPath);

    // Folders. The getters resolve (and several store) the configured value; results use '/'.
    [[nodiscard]] QString DiretorioLogErro();
    void SetDiretorioLogErro(const QString& Value);
    [[nodiscard]] QString DiretorioLog();
    void SetDiretorioLog(const QString& Value) { FDiretorioLog = Value; }
    [[nodiscard]] QString DiretorioTemplates();
    virtual void SetDiretorioTemplates(const QString& Value);
    [[nodiscard]] QString DiretorioEsquemas();
    void SetDiretorioEsquemas(const QString& Value) { FDiretorioEsquemas = Value; }
    [[nodiscard]] QString DiretorioTemporario();
    void SetDiretorioTemporario(const QString& Value);

    // Servers lists: the getters give the expanded path, the setters store the text unchanged.
    [[nodiscard]] QString ArquivoServidoresHom() const;
    void SetArquivoServidoresHom(const QString& Value) { FArquivoServidoresHom = Value; }
    [[nodiscard]] QString ArquivoServidoresProd() const;
    void SetArquivoServidoresProd(const QString& Value) { FArquivoServidoresProd = Value; }
    // The servers list of the current environment, opened on first use; EkvoFileNotFoundException when missing.
    platform::IniFile& GetServersIni();

    // The certificate name; when empty while a certificate path is set, the name is asked from the library.
    TkvoCertStringNFe& GetNomeCertificado();
    TkvoEmailSettings& EmailSettings();
    TDanfeSettings& DanfeSettings() { return *FDanfeSettings; }

    // The open configuration file; made on the default file name when none is open.
    platform::IniFile& ConfigINI();
    void SetConfigINI(std::unique_ptr<platform::IniFile> Value) { FConfigINI = std::move(Value); }
    [[nodiscard]] QString GetINIFilePath(const QString& aConfigFile);
    // Opens the configuration file (beside the program when aConfigFile is empty) and loads every key.
    virtual void LoadConfig(const QString& aConfigFile);
    virtual void CarregarConfiguracoes();

    // Asks the library to check the configured certificate; EkvoCertStoreException with the library's message.
    void CheckCertificate();

    TOnCheckCertificateEventNFe OnCheckCertificate;
    TOnLogEventNFe OnLog;
    // Told, with the file and the reason, of a request or response log or a recipient's event file that could not
    // be written; the operation went on without it. Unassigned, the failure goes to the diagnostic output.
    std::function<void(const QString& message)> OnLogFailure;

protected:
    // The signing and transport object, made on first use; every call pushes all settings into it.
    corvix::TkvoCorvix& GetGov();
    // The utility object, made on first use; its log-to-file flag follows SalvarLogsEmDisco.
    corvix::TkvoGovUtils& GetGovUtils();
    // The layout version put in force by the last settings push; none before the first GetGov.
    [[nodiscard]] std::optional<TVersaoManual> VersaoEmVigor() const { return FVersaoEmVigor; }
    [[nodiscard]] QString GetDirTemp();

    void ConfigurarEmailSettings();
    void ConfigurarPropriedades();
    void SetNomeCert(const QString& aText);
    void DoOnCheckCertificate(const QString& CertificateName);
    void DoOnLogGov(const QString& aName, const QString& aId, const QString& aFilename);
    void DoOnLogContent(const QString& aNome, const QString& aID, const QString& aFileName, const QString& aContent);
    void DoOnLog(const QString& aNome, const QString& aID, const QString& aFileName);

    // Called by SetDiretorioLogErro with the resolved folder, so an events client, once there, follows it.
    virtual void DiretorioLogErroAlterado(const QString& aDiretorio) { Q_UNUSED(aDiretorio); }

    // Folder fall-backs below the program folder.
    [[nodiscard]] static QString PastaDoPrograma(const QString& aSubpasta);

    TOnLogContentEventNFe FOnLogContent;

    std::unique_ptr<TkvoCertStringNFe> FNomeCertificado;
    std::unique_ptr<TkvoEmailSettings> FEmailSettings;
    std::unique_ptr<platform::IniFile> FConfigINI;
    QString FArquivoServidoresHom;
    QString FArquivoServidoresProd;
    QString FUF;
    std::unique_ptr<platform::IniFile> FServersIni;
    QString FDiretorioLog;
    std::vector<std::pair<QString, QString>> FLocalList;
    QString fDirTemp;
    QString FDiretorioLogErro;
    TVersaoManual fVersaoManual = vm60;
    QString FDiretorioTemplates;
    QString FDiretorioEsquemas;
    std::unique_ptr<TDanfeSettings> FDanfeSettings;
    std::optional<TVersaoManual> FVersaoEmVigor;

    // The library objects. Members are destroyed in reverse order of declaration: an object that uses them (the
    // events client) must be declared after these two so that it goes first.
    std::unique_ptr<corvix::TkvoCorvix> FGov;
    std::unique_ptr<corvix::TkvoGovUtils> FUtils;

    // The operations the application calls (kvoNFeOperacoes.cpp).
public:
    // The events client, made on first use with the component's library objects.
    TkvoNFeEventos& GetNFeEventos();
    // The checks before a request: a layout version in force and the servers list of the environment in place.
    void GetNFE();
    void GetNFeSefaz() { GetNFE(); }
    TkvoNFeEventos& GetNFeEventosSefaz();
    // The library's XML text escape.
    [[nodiscard]] QString Escape(const QString& aValue);

protected:
    std::unique_ptr<TkvoNFeEventos> FNFeEventos;

private:
    void LoadLocal();
    void LoadServers();
    void LoadIniFile(const QString& FileName);
    void LerSecaoMail(const platform::IniFile& ini);
    void LerSecaoDanfe(const platform::IniFile& ini);
};

class TkvoNFe : public TkvoCustomNFe {
public:
    TkvoNFe();
    ~TkvoNFe() override;

    PLATFORM_SETTING(int, MaxSizeLoteEnvio, 500)

public:
    void SetVersaoManual(TVersaoManual Value) override;
    void LoadConfig(const QString& aConfigFile) override;
    void CarregarConfiguracoes() override;

    // Folder of the recipient's event files and of downloaded documents; the setters create the folder.
    [[nodiscard]] QString DiretorioXmlDestinatario();
    void SetDiretorioXmlDestinatario(const QString& Value);
    [[nodiscard]] QString DiretorioDownloads();
    void SetDiretorioDownloads(const QString& Value);

    // The operations the application calls (kvoNFeOperacoes.cpp).
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU, TNSUKind aTipoNSU);
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao);
    [[nodiscard]] QString DescompactarXMLZip(const QString& aXML);
    // The same document as UTF-8 bytes, to be parsed without a detour through QString; the same failures.
    [[nodiscard]] QByteArray DescompactarXMLZipUtf8(const QString& aXML);
    [[nodiscard]] int ObterCodigoUF(const QString& aUF);
    // Copies the settings into the events client.
    virtual void AtualizaDadosNFeEventos();

protected:
    void DiretorioLogErroAlterado(const QString& aDiretorio) override;

    // Re-reads the settings the issuing data depends on; the reads normalise the folders, may resolve the
    // certificate name through the library, and open the servers list of the environment when it exists.
    virtual void UpdateNFeData();

    QString fDiretorioXmlDestinatario;
    QString FDiretorioDownloads;

private:
    // The unzipping operations' one rule: an empty result or any failure raises EkvoNFeDescompactarXMLException.
    template <class Unzip> auto descompactar(const QString& aXML, Unzip unzip) -> decltype(unzip(aXML));
};

} // namespace nfe
