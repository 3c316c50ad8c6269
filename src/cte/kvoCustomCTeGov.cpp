// What the component hands to the signing/transport library, the server lists and the request/response logs.
#include "cte/kvoCTeException.h"
#include "cte/kvoCTeTemplates.h"
#include "cte/kvoCustomCTe.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>

namespace cte {

namespace {

// A file name built from an outside value (the ERP's CNPJ) must stay a plain name inside the log folder: anything
// but letters, digits and '-' becomes '_'. Real CNPJ/CPF digits pass unchanged.
QString safeFileId(const QString& id)
{
    // Example: "12.345/0001-90" becomes "12_345_0001-90"; the text keeps its length.
    QString result = id;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        const bool plain =
            (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'-';
        if (!plain)
            c = u'_';
    }
    return result;
}

// UTF-8 with a byte-order mark, every line ending with CR LF.
QByteArray logFileBytes(const QString& content)
{
    // The three bytes are the UTF-8 byte-order mark. The last line also receives CR LF.
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : splitTextLines(content))
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

} // namespace

corvix::TkvoCorvix& TkvoCustomCTe::GetGov()
{
    if (!FGov) {
        // The allowed transformations and the certificate-check hook are set only once, at
        // creation.
        FGov = std::make_unique<corvix::TkvoCorvix>();
        FGov->SignerSettings().SetAllowedTransformations(corvix::atBoth);
        FGov->OnCheckCertificate = [this](const QString& name) { DoOnCheckCertificate(name); };
    }
    // Settings are pushed on every call, so a change made after an earlier GetGov reaches the
    // library at the next call.
    ConfigurarEmailSettings();
    ConfigurarSettingsGov();
    return *FGov;
}

void TkvoCustomCTe::ConfigurarEmailSettings()
{
    // FGov must already exist; GetGov calls this only after creating it. GetEmailSettings supplies
    // all-empty values when none were set.
    const TkvoEmailSettings& mail = GetEmailSettings();
    corvix::IEmailSettings& e = FGov->EmailSettings();
    e.SetSubject(mail.Assunto);
    e.SetAuthentication(mail.Autenticacao);
    e.SetCC(mail.CC);
    e.SetBCC(mail.CCo);
    e.SetSenderEmail(mail.EmailRemetente);
    e.SetMessage(mail.Mensagem);
    e.SetPort(mail.Porta);
    e.SetPassword(mail.Senha);
    e.SetServer(mail.ServidorSmtp);
    e.SetTimeout(mail.TimeOut);
    e.SetLogin(mail.Usuario);
    e.SetisContentHTML(mail.ConteudoHtml);
    e.SetUseSecureBlackBox(mail.UseSecureBlackBox);
    // The TLS choice travels as its enum's integer.
    e.SetUseTLS(static_cast<int>(mail.UseTLS));
    e.SetQtdeTentativasEmail(mail.QtdeTentativas);
    e.SetProvedorOAuth(mail.ProvedorOAuth);
    e.SetRefreshToken(mail.RefreshToken);
    e.SetAccessToken(mail.AccessToken);
    e.SetExpireIn(mail.ExpireIn);
    e.SetUseOAuth2(mail.UseOAuth2);
    e.SetClientId(mail.ClientId);
    e.SetClientSecret(mail.ClientSecret);
    e.SetTenantId(mail.TenantId);
}

void TkvoCustomCTe::ConfigurarSettingsGov()
{
    corvix::ISignerSettings& signer = FGov->SignerSettings();
    corvix::IHttpSettings& http = FGov->HttpSettings();
    http.SetPincode(fPinCode);
    signer.SetPincode(fPinCode);
    http.SetProxy(fProxy);
    http.SetSecuredConnection(fConexaoSegura);
    http.SetTimeout(fTimeOut);
    http.SetProxyPassword(fSenha);
    http.SetProxyUser(fUsuario);
    signer.SetCertificateName(FSignerSettingsCertificateName);
    http.SetCertificateName(FHttpSettingsCertificateName);
    signer.SetAllowedElementsFile(FAllowedElementsFile);
    http.SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
    // The server's chain is checked against the system store plus this file.
    http.SetCaBundle(TkvoCTEUtils::ExpandPath(FArquivoCadeiaCertificados));
    signer.SetCertificateType(static_cast<int>(FTipoCertificado));
    http.SetCertificateType(static_cast<int>(FTipoCertificado));
    // An empty path or password is not pushed, so a value the library received earlier stays in
    // place.
    if (!FCaminhoCertificado.isEmpty()) {
        http.SetCertificatePath(FCaminhoCertificado);
        signer.SetCertificatePath(FCaminhoCertificado);
    }
    if (!FSenhaCertificado.isEmpty()) {
        http.SetCertificatePassword(FSenhaCertificado);
        signer.SetCertificatePassword(FSenhaCertificado);
    }
    // The library's diagnostic mode is turned off on every push, whatever GetDiagnosticMode holds.
    FGov->setDiagnosticMode(false);
    // A blank setting is replaced by the default and stored back; Configure's result is discarded.
    if (platform::delphiTrim(FHttpLibs).isEmpty())
        FHttpLibs = QStringLiteral("wininet,sbb");
    (void)FGov->Configure(QStringLiteral("HttpLibs"), FHttpLibs);
}

corvix::TkvoGovUtils& TkvoCustomCTe::GetGovUtils()
{
    if (!FUtils) {
        FUtils = std::make_unique<corvix::TkvoGovUtils>();
        // The failure hook is set once. The log-content hook and the save switch are refreshed on
        // every call, so a later SetSalvarLogsEmDisco reaches the object at the next GetGovUtils.
        FUtils->OnLogFailure = [this](const QString& message) { corvix::reportLogFailure(OnLogFailure, message); };
    }
    FUtils->OnLogContent = [this](const QString& aNome, const QString& aID, const QString& aFileName,
                                  const QString& aContent) { DoOnLogContent(aNome, aID, aFileName, aContent); };
    FUtils->SaveLogToFile = FSalvarLogsEmDisco;
    return *FUtils;
}

void TkvoCustomCTe::SetNomeCert(const QString& aText)
{
    // Both names change together. Only a non-empty name is checked, and the check's exception
    // propagates out of the text setter.
    FSignerSettingsCertificateName = aText;
    FHttpSettingsCertificateName = aText;
    if (!aText.isEmpty())
        CheckCertificate();
}

void TkvoCustomCTe::CheckCertificate()
{
    try {
        // GetGov pushes the new names before the check. Exceptions not derived from std::exception
        // pass through unchanged.
        GetGov().CheckCertificate();
    } catch (const std::exception& e) {
        throw EkvoCTeCertStoreException(platform::messageOf(e), GetDiretorioLogErro());
    }
}

void TkvoCustomCTe::DoOnCheckCertificate(const QString& CertificateName)
{
    // The handler gets a copy; anything it writes into the name is dropped.
    if (fOnCheckCertificate) {
        QString name = CertificateName;
        fOnCheckCertificate(name);
    }
}

void TkvoCustomCTe::DoOnLog(const QString& aNome, const QString& aID, const QString& aFileName)
{
    if (OnLog)
        OnLog(aNome, aID, aFileName);
}

void TkvoCustomCTe::DoOnLogContent(const QString& aNome, const QString& aID, const QString& aFileName,
                                   const QString& aContent)
{
    if (FOnLogContent)
        FOnLogContent(aNome, aID, aFileName, aContent);
}

platform::IniFile& TkvoCustomCTe::GetServersIni()
{
    // The file is read again on every lookup, chosen by the current environment, so edits take
    // effect at the next address lookup.
    LoadServers();
    return *fServersIni;
}

void TkvoCustomCTe::LoadServers()
{
    switch (fAmbiente) {
    case TAmbienteKind::akProducao:
        LoadIniFile(GetArquivoServidoresProd());
        break;
    case TAmbienteKind::akHomologacao:
        LoadIniFile(GetArquivoServidoresHom());
        break;
    }
}

void TkvoCustomCTe::LoadIniFile(const QString& aFile)
{
    QString path;
    // path receives the name that was tried and goes into the error message.
    if (!platform::openServerList(
            fServersIni, aFile, [](const QString& folder) { return TkvoCTEUtils::ExpandPath(folder); }, path)) {
        throw EkvoCTeFileNotFoundException(
            platform::delphiFormat(QStringLiteral("O arquivo de servidores informado não existe: %s"), {path}),
            GetDiretorioLogErro());
    }
}

QString TkvoCustomCTe::GetWSAddress(const QString& aWSName)
{
    QString section;
    // FSDA and NFF leave the section empty, so the lookup always raises for them. Example: moSVCSP
    // with "CteRecepcao" reads key CteRecepcao of section [SVCSP].
    switch (FModoOperacao) {
    case TModoOperacao::moNormal:
    case TModoOperacao::moEPEC:
        section = fLocal;
        break;
    case TModoOperacao::moSVCRS:
        section = QStringLiteral("SVCRS");
        break;
    case TModoOperacao::moSVCSP:
        section = QStringLiteral("SVCSP");
        break;
    case TModoOperacao::moFSDA:
    case TModoOperacao::moNFF:
        break;
    }
    QString address;
    if (!section.isEmpty())
        address = GetServersIni().readString(section, aWSName, QString());
    if (address.isEmpty()) {
        // This reloads the server list a second time to report its file name.
        const QString fileName = GetServersIni().fileName();
        throw EkvoCTeAddressException(
            platform::delphiFormat(QStringLiteral("Servidor para %s não definido no arquivo: %s"), {aWSName, fileName}),
            GetDiretorioLogErro());
    }
    return address;
}

void TkvoCustomCTe::Log(const QString& aConteudo, const QString& aNome, const QString& aID, const QString& aLogFileName)
{
    // A caller's file name is used as given. Otherwise the utility object's GetLogFileName, not
    // this class's, builds one from the cleaned id.
    const QString name = aLogFileName.isEmpty() ? GetGovUtils().GetLogFileName(aNome, safeFileId(aID)) : aLogFileName;
    QString folder;
    if (GetSalvarLogsEmDisco()) {
        // A log is a copy for people to read: one that cannot be written is said, and the request goes on with
        // what the service answered.
        folder = TkvoCTEUtils::ExpandPath(GetDiretorioLog());
        if (!folder.isEmpty() && !TkvoCTEUtils::kvoDirectoryExists(folder))
            QDir().mkpath(folder);
        // Checked again after mkpath, because creation can fail silently.
        if (folder.isEmpty() || !TkvoCTEUtils::kvoDirectoryExists(folder)) {
            GetGovUtils().LogFailure(platform::delphiFormat(
                QStringLiteral("Diretório de log não pode ser criado ou está vazio: %s"), {folder}));
        } else {
            FixSlash(folder);
            try {
                // Only platform::Exception is turned into a reported failure; any other exception
                // propagates.
                platform::writeWholeFile(folder + name, logFileBytes(aConteudo));
            } catch (const platform::Exception& e) {
                GetGovUtils().LogFailure(e.message());
            }
        }
    }
    // With logs off, or when the folder is empty or missing, folder stays empty here and the
    // recorded path is the bare name.
    const QString path = folder + name;
    // A case-insensitive "env-lot", "ped" or "envi" not directly preceded by "ret-" marks a
    // request. So "env-lot" is recorded as the last request, while "ret-env-lot" or a name with
    // none of these goes to the last response.
    if (GetGovUtils().RegexIsMatchInsensitive(QStringLiteral("(?<!ret-)(?:env-lot|ped|envi)"), name))
        FUltimoLogEnvio = path;
    else
        FUltimoLogRetorno = path;
    // Both events fire even when logs are off or the write failed. OnLog gets the path and
    // OnLogContent the bare name.
    DoOnLog(aNome, aID, path);
    DoOnLogContent(aNome, aID, name, aConteudo);
}

QString TkvoCustomCTe::GetLogFileName(const QString& aNome, const QString& aID)
{
    return FormatLogFileName(QDateTime::currentDateTime(), aNome, safeFileId(aID));
}

QString TkvoCustomCTe::FormatLogFileName(const QDateTime& when, const QString& aNome, const QString& aID)
{
    // Milliseconds are unpadded, so 5 ms ends the stamp with "-5" and 45 ms with "-45". An empty
    // id gives stamp + "-sta.xml", and id "123" gives stamp + "-123-sta.xml". This routine does
    // not clean the id itself.
    const QString stamp = when.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss-")) + QString::number(when.time().msec());
    const QString id = aID.isEmpty() ? QString() : QStringLiteral("-") + aID;
    return stamp + id + QStringLiteral("-") + aNome + QStringLiteral(".xml");
}

QString TkvoCustomCTe::LoadTemplate(const QString& aXMLFileName)
{
    const QString text = cte::LoadTemplate(aXMLFileName);
    // An empty text means not found, so a template whose text is empty also raises.
    if (text.isEmpty()) {
        throw EkvoCTeTemplateNotFoundException(
            platform::delphiFormat(QStringLiteral("Arquivo de template não encontrado: %s"), {aXMLFileName}),
            GetDiretorioLogErro());
    }
    return text;
}

} // namespace cte
