// How the component's settings reach the signing and transport library and its utility object.

#include "nfe/kvoNFe.h"

#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/text.h"

namespace nfe {

corvix::TkvoGovUtils& TkvoCustomNFe::GetGovUtils()
{
    if (!FUtils) {
        FUtils = std::make_unique<corvix::TkvoGovUtils>();
        FUtils->OnLog = [this](const QString& aName, const QString& aId, const QString& aFilename) {
            DoOnLogGov(aName, aId, aFilename);
        };
        FUtils->OnLogContent = [this](const QString& aNome, const QString& aID, const QString& aFileName,
                                      const QString& aContent) { DoOnLogContent(aNome, aID, aFileName, aContent); };
    }
    FUtils->SaveLogToFile = SalvarLogsEmDisco();
    return *FUtils;
}

corvix::TkvoCorvix& TkvoCustomNFe::GetGov()
{
    if (!FGov) {
        FGov = std::make_unique<corvix::TkvoCorvix>();
        FGov->OnCheckCertificate = [this](const QString& name) { DoOnCheckCertificate(name); };
        FGov->SignerSettings().setAllowedTransformations(corvix::atBoth);
        // Only certificate files exist here. IgnoreInvalidCertificates keeps its configured value: the servers'
        // certificates are checked unless the configuration says otherwise.
        SetTipoCertificado(ckFile);
        FNomeCertificado->SetOnSetText([this](const QString& aText) { SetNomeCert(aText); });
    }
    ConfigurarEmailSettings();
    ConfigurarPropriedades();
    return *FGov;
}

void TkvoCustomNFe::ConfigurarEmailSettings()
{
    TkvoEmailSettings& mail = EmailSettings();
    corvix::IEmailSettings& target = FGov->EmailSettings();
    target.setSenderEmail(mail.EmailRemetente());
    target.setServer(mail.ServidorSmtp());
    target.setLogin(mail.Usuario());
    target.setPassword(mail.Senha());
    target.setSubject(mail.Assunto());
    target.setMessage(mail.Mensagem());
    target.setPort(mail.Porta());
    target.setAuthentication(mail.Autenticacao());
    target.setBCC(mail.CCo());
    target.setCC(mail.CC());
    target.setTimeout(mail.TimeOut());
    target.setisContentHTML(mail.ConteudoHtml());
    target.setUseSecureBlackBox(mail.UseSecureBlackBox());
    target.setQtdeTentativasEmail(mail.QtdeTentativas());
    target.setUseTLS(static_cast<int>(mail.UseTLS()));
    target.setProvedorOAuth(mail.ProvedorOAuth());
    target.setRefreshToken(mail.RefreshToken());
    target.setAccessToken(mail.AccessToken());
    target.setExpireIn(mail.ExpireIn());
    target.setUseOAuth2(mail.UseOAuth2());
    target.setClientId(mail.ClientId());
    target.setClientSecret(mail.ClientSecret());
    target.setTenantId(mail.TenantId());
}

void TkvoCustomNFe::ConfigurarPropriedades()
{
    QString templates = DiretorioTemplates();
    RemoveVersaoManualDoPath(templates);

    corvix::ISignerSettings& signer = FGov->SignerSettings();
    corvix::IHttpSettings& http = FGov->HttpSettings();
    http.setPincode(PinCode());
    signer.setPincode(PinCode());
    http.setProxy(Proxy());
    signer.setCertificateType(static_cast<int>(TipoCertificado()));
    http.setCertificateType(static_cast<int>(TipoCertificado()));
    signer.setAllowedElementsFile(templates + QStringLiteral("/elementospermitidos.bin"));
    http.setIgnoreInvalidCertificates(IgnoreInvalidCertificates());
    http.setCaBundle(ExpandPath(ArquivoCadeiaCertificados()));
    http.setSecuredConnection(ConexaoSegura());
    http.setTimeout(TimeOut());
    http.setProxyPassword(Senha());
    http.setProxyUser(Usuario());

    corvix::TkvoGovUtils& utils = GetGovUtils();
    utils.OnLogContent = [this](const QString& aNome, const QString& aID, const QString& aFileName,
                                const QString& aContent) { DoOnLogContent(aNome, aID, aFileName, aContent); };
    utils.SaveLogToFile = SalvarLogsEmDisco();

    // An empty path, name or password is not pushed: the library keeps what it had.
    if (!CaminhoCertificado().isEmpty()) {
        http.setCertificatePath(CaminhoCertificado());
        signer.setCertificatePath(CaminhoCertificado());
    }
    const QString nome = FNomeCertificado->Text();
    if (!nome.isEmpty()) {
        http.setCertificateName(nome);
        signer.setCertificateName(nome);
    }
    if (!SenhaCertificado().isEmpty()) {
        http.setCertificatePassword(SenhaCertificado());
        signer.setCertificatePassword(SenhaCertificado());
    }

    FGov->setDiagnosticMode(false);
    if (platform::delphiTrim(HttpLibs()).isEmpty())
        SetHttpLibs(QStringLiteral("wininet,sbb"));
    (void)FGov->Configure(QStringLiteral("HttpLibs"), HttpLibs());
    FVersaoEmVigor = VersaoManual();
}

void TkvoCustomNFe::SetNomeCert(const QString& aText)
{
    GetGov().SignerSettings().setCertificateName(aText);
    GetGov().HttpSettings().setCertificateName(aText);
    if (!aText.isEmpty())
        CheckCertificate();
}

void TkvoCustomNFe::CheckCertificate()
{
    try {
        GetGov().CheckCertificate();
    } catch (const platform::Exception& e) {
        throw EkvoCertStoreException(e.message(), DiretorioLogErro());
    }
}

TkvoCertStringNFe& TkvoCustomNFe::GetNomeCertificado()
{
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
    if (FOnLogContent)
        FOnLogContent(aNome, aID, aFileName, aContent);
}

void TkvoCustomNFe::DoOnLog(const QString& aNome, const QString& aID, const QString& aFileName)
{
    if (OnLog)
        OnLog(aNome, aID, aFileName);
}

} // namespace nfe
