// How the component's settings reach the signing and transport library and its utility object.

#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/text.h"

namespace nfe {

// Builds the utility object on the first call and wires its three log hooks back to this
// component. SaveLogToFile is refreshed on every call, so a changed setting reaches the utilities
// the next time anyone fetches them.
corvix::TkvoGovUtils& TkvoCustomNFe::GetGovUtils()
{
    if (!FUtils) {
        FUtils = std::make_unique<corvix::TkvoGovUtils>();
        FUtils->OnLog = [this](const QString& aName, const QString& aId, const QString& aFilename) {
            DoOnLogGov(aName, aId, aFilename);
        };
        FUtils->OnLogContent = [this](const QString& aNome, const QString& aID, const QString& aFileName,
                                      const QString& aContent) { DoOnLogContent(aNome, aID, aFileName, aContent); };
        FUtils->OnLogFailure = [this](const QString& message) { corvix::reportLogFailure(OnLogFailure, message); };
    }
    FUtils->SaveLogToFile = SalvarLogsEmDisco();
    return *FUtils;
}

// The library object is made once, but each call pushes the mail and property settings again. So
// every access costs a full push and picks up any setting changed since the last one.
corvix::TkvoCorvix& TkvoCustomNFe::GetGov()
{
    if (!FGov) {
        FGov = std::make_unique<corvix::TkvoCorvix>();
        FGov->OnCheckCertificate = [this](const QString& name) { DoOnCheckCertificate(name); };
        FGov->SignerSettings().SetAllowedTransformations(corvix::atBoth);
        // Only certificate files exist here. IgnoreInvalidCertificates keeps its configured value: the servers'
        // certificates are checked unless the configuration says otherwise.
        SetTipoCertificado(ckFile);
        // When the certificate name text changes, SetNomeCert runs. FGov is already set by then,
        // so its GetGov calls reuse this object.
        FNomeCertificado->SetOnSetText([this](const QString& aText) { SetNomeCert(aText); });
    }
    ConfigurarEmailSettings();
    ConfigurarPropriedades();
    return *FGov;
}

void TkvoCustomNFe::ConfigurarEmailSettings()
{
    TkvoEmailSettings& mail = EmailSettings();
    // Dereferences FGov without a check, so this must only run after GetGov has created it; each
    // mail field is copied one to one.
    corvix::IEmailSettings& target = FGov->EmailSettings();
    target.SetSenderEmail(mail.EmailRemetente());
    target.SetServer(mail.ServidorSmtp());
    target.SetLogin(mail.Usuario());
    target.SetPassword(mail.Senha());
    target.SetSubject(mail.Assunto());
    target.SetMessage(mail.Mensagem());
    target.SetPort(mail.Porta());
    target.SetAuthentication(mail.Autenticacao());
    target.SetBCC(mail.CCo());
    target.SetCC(mail.CC());
    target.SetTimeout(mail.TimeOut());
    target.SetisContentHTML(mail.ConteudoHtml());
    target.SetUseSecureBlackBox(mail.UseSecureBlackBox());
    target.SetQtdeTentativasEmail(mail.QtdeTentativas());
    target.SetUseTLS(static_cast<int>(mail.UseTLS()));
    target.SetProvedorOAuth(mail.ProvedorOAuth());
    target.SetRefreshToken(mail.RefreshToken());
    target.SetAccessToken(mail.AccessToken());
    target.SetExpireIn(mail.ExpireIn());
    target.SetUseOAuth2(mail.UseOAuth2());
    target.SetClientId(mail.ClientId());
    target.SetClientSecret(mail.ClientSecret());
    target.SetTenantId(mail.TenantId());
}

void TkvoCustomNFe::ConfigurarPropriedades()
{
    QString templates = DiretorioTemplates();
    RemoveVersaoManualDoPath(templates);

    // PIN and certificate type go to both the signer and the HTTP side so that the two agree.
    corvix::ISignerSettings& signer = FGov->SignerSettings();
    corvix::IHttpSettings& http = FGov->HttpSettings();
    http.SetPincode(PinCode());
    signer.SetPincode(PinCode());
    http.SetProxy(Proxy());
    signer.SetCertificateType(static_cast<int>(TipoCertificado()));
    http.SetCertificateType(static_cast<int>(TipoCertificado()));
    // The allowed-elements file is read from the templates folder as RemoveVersaoManualDoPath
    // leaves it, not as configured.
    signer.SetAllowedElementsFile(templates + QStringLiteral("/elementospermitidos.bin"));
    http.SetIgnoreInvalidCertificates(IgnoreInvalidCertificates());
    http.SetCaBundle(ExpandPath(ArquivoCadeiaCertificados()));
    http.SetSecuredConnection(ConexaoSegura());
    http.SetTimeout(TimeOut());
    http.SetProxyPassword(Senha());
    http.SetProxyUser(Usuario());

    // May create the utilities if they do not exist yet. The log-content hook is set to the same
    // forwarder that GetGovUtils installs.
    corvix::TkvoGovUtils& utils = GetGovUtils();
    utils.OnLogContent = [this](const QString& aNome, const QString& aID, const QString& aFileName,
                                const QString& aContent) { DoOnLogContent(aNome, aID, aFileName, aContent); };
    utils.SaveLogToFile = SalvarLogsEmDisco();

    // An empty path, name or password is not pushed: the library keeps what it had.
    if (!CaminhoCertificado().isEmpty()) {
        http.SetCertificatePath(CaminhoCertificado());
        signer.SetCertificatePath(CaminhoCertificado());
    }
    const QString nome = FNomeCertificado->Text();
    if (!nome.isEmpty()) {
        http.SetCertificateName(nome);
        signer.SetCertificateName(nome);
    }
    if (!SenhaCertificado().isEmpty()) {
        http.SetCertificatePassword(SenhaCertificado());
        signer.SetCertificatePassword(SenhaCertificado());
    }

    FGov->setDiagnosticMode(false);
    // A blank or whitespace-only value is replaced by the default and stored on the component
    // itself. The result of Configure is ignored.
    if (platform::delphiTrim(HttpLibs()).isEmpty())
        SetHttpLibs(QStringLiteral("wininet,sbb"));
    (void)FGov->Configure(QStringLiteral("HttpLibs"), HttpLibs());
    FVersaoEmVigor = VersaoManual();
}

void TkvoCustomNFe::SetNomeCert(const QString& aText)
{
    // Each GetGov() call pushes all settings again, so this pushes twice before the name is set on
    // both sides. A non-empty name is then checked at once.
    GetGov().SignerSettings().SetCertificateName(aText);
    GetGov().HttpSettings().SetCertificateName(aText);
    if (!aText.isEmpty())
        CheckCertificate();
}

void TkvoCustomNFe::CheckCertificate()
{
    try {
        GetGov().CheckCertificate();
    } catch (const platform::Exception& e) {
        // Only the platform's exceptions are rewrapped, which logs them under DiretorioLogErro;
        // other exceptions pass through unchanged.
        throw EkvoCertStoreException(e.message(), DiretorioLogErro());
    }
}

TkvoCertStringNFe& TkvoCustomNFe::GetNomeCertificado()
{
    // A name is looked up only when none is set and a path is. GetGov runs first, so its hook on
    // the name is in place before SetText.
    if (FNomeCertificado->Text().isEmpty() && !CaminhoCertificado().isEmpty()) {
        const QString nome = GetGov().CertificateNameByPath(QString(), QString());
        FNomeCertificado->SetText(nome);
    }
    return *FNomeCertificado;
}

TkvoEmailSettings& TkvoCustomNFe::EmailSettings()
{
    if (!FEmailSettings)
        FEmailSettings = std::make_unique<TkvoEmailSettings>();
    return *FEmailSettings;
}

void TkvoCustomNFe::DoOnCheckCertificate(const QString& CertificateName)
{
    if (OnCheckCertificate) {
        // The handler gets a local copy, so any change it makes to the text stays here.
        QString copy = CertificateName;
        OnCheckCertificate(copy);
    }
}

void TkvoCustomNFe::DoOnLogGov(const QString& aName, const QString& aId, const QString& aFilename)
{
    if (OnLog)
        OnLog(aName, aId, aFilename);
}

void TkvoCustomNFe::DoOnLogContent(const QString& aNome, const QString& aID, const QString& aFileName,
                                   const QString& aContent)
{
    // Forwards to the stored FOnLogContent field, whereas DoOnLogGov and DoOnLog both forward to
    // OnLog.
    if (FOnLogContent)
        FOnLogContent(aNome, aID, aFileName, aContent);
}

void TkvoCustomNFe::DoOnLog(const QString& aNome, const QString& aID, const QString& aFileName)
{
    if (OnLog)
        OnLog(aNome, aID, aFileName);
}

} // namespace nfe
