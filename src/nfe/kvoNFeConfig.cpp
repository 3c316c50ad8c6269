// Loading of nfeConfig.ini into the component.

#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace nfe {

namespace {

// Default file name. It is joined straight onto the folder texts below with no separator added, so
// those folder parts must already end with one.
const QString kConfigFileName = QStringLiteral("nfeConfig.ini");

} // namespace

// Resolves the path from the first case that applies. An empty argument gives the program folder
// plus nfeConfig.ini, and an existing file is returned expanded. An existing folder gives its
// folder part plus nfeConfig.ini. A name inside an existing folder is returned as given, even if
// the file is not there. Otherwise the name part is looked up in the program folder. For example,
// "X:/falta/cfg.ini" with no X:/falta but a cfg.ini beside the program returns programa +
// "cfg.ini". A bare "cfg.ini" returns programa + "cfg.ini" whether it exists or not.
QString TkvoCustomNFe::GetINIFilePath(const QString& aConfigFile)
{
    const QString programa = GetActualDir(QString());
    if (aConfigFile.isEmpty())
        return programa + kConfigFileName;
    // Backslashes become forward slashes before any check, so every existence test and every
    // returned path except the empty-argument case use that form.
    const QString config = platform::toSlashes(aConfigFile);
    if (platform::fileExists(config))
        return GetGovUtils().ExpandPath(config);
    // The folder part is joined to file names with no separator added, so it carries its trailing
    // separator.
    const auto [pasta, arquivo] = platform::splitPath(config);
    // A folder given without its final separator yields its parent folder, as the name part is taken off.
    if (kvoDirectoryExists(config))
        return pasta + kConfigFileName;
    // A file that does not exist yet is returned unexpanded here, and LoadConfig then reports it
    // as not found.
    if (!pasta.isEmpty() && kvoDirectoryExists(pasta) && !arquivo.isEmpty())
        return config;
    // Reached only when the folder part is empty or missing, so only the bare name is tried next
    // to the program.
    if (!arquivo.isEmpty() && platform::fileExists(programa + arquivo))
        return programa + arquivo;
    if (!arquivo.isEmpty() && pasta.isEmpty())
        return programa + arquivo;
    return programa + kConfigFileName;
}

// Opens the default path lazily when nothing is loaded yet. After LoadConfig it returns the file
// LoadConfig opened, not the default one.
platform::IniFile& TkvoCustomNFe::ConfigINI()
{
    if (!FConfigINI)
        FConfigINI = std::make_unique<platform::IniFile>(GetINIFilePath(QString()));
    return *FConfigINI;
}

// The missing-file check runs before FConfigINI is replaced, so a failed load keeps the previously
// held file. The new file is installed before CarregarConfiguracoes, which reads through
// ConfigINI().
void TkvoCustomNFe::LoadConfig(const QString& aConfigFile)
{
    const QString arquivo = GetINIFilePath(aConfigFile);
    if (!platform::fileExists(arquivo)) {
        throw EkvoConfigINIException(platform::delphiFormat(QStringLiteral("Arquivo %s não foi encontrado"), {arquivo}),
                                     DiretorioLogErro());
    }
    FConfigINI = std::make_unique<platform::IniFile>(arquivo);
    CarregarConfiguracoes();
}

// Reads the section named by SectionINI(). Keys whose default is the current property value keep
// that value when absent: the log folders, DiagnosticMode, VersaoManual and
// CaracteresRemoverAcentos. Absent keys with a fixed default overwrite whatever was set before.
void TkvoCustomNFe::CarregarConfiguracoes()
{
    const platform::IniFile& ini = ConfigINI();
    const QString s = SectionINI();
    auto texto = [&](const char* key, const QString& padrao) { return ini.readString(s, QLatin1String(key), padrao); };
    auto inteiro = [&](const char* key, int padrao) { return ini.readInteger(s, QLatin1String(key), padrao); };
    auto logico = [&](const char* key, bool padrao) { return ini.readBool(s, QLatin1String(key), padrao); };

    try {
        // Read first, so every exception raised later in this method, the wrappers included, is
        // logged in the configured folder.
        SetDiretorioLogErro(texto("DiretorioLogErro", DiretorioLogErro()));
        SetDiretorioLog(texto("DiretorioLog", DiretorioLog()));
        SetDiagnosticMode(logico("DiagnosticMode", DiagnosticMode()));
        SetCNPJ(texto("CNPJ", QString()));
        SetCaminhoCertificado(texto("CaminhoCertificado", QString()));
        SetSenhaCertificado(texto("SenhaCertificado", QString()));
        GetNomeCertificado().SetText(texto("NomeCertificado", QString()));
        SetTipoCertificado(StrToTipoCertificado(texto("TipoCertificado", QString())));
        // Tested after SetTipoCertificado, so it reflects the type just read from the file.
        if (TipoCertificado() == ckFile) {
            // A file certificate has no PIN. The key is emptied in the file; when it is already empty nothing is
            // written, so a configuration file that cannot be written still loads.
            const bool jaVazio = ini.valueExists(s, QStringLiteral("PinCode")) && texto("PinCode", QString()).isEmpty();
            if (!jaVazio)
                ConfigINI().writeString(s, QStringLiteral("PinCode"), QString());
        }
        // The default is the current version turned into text, so a missing key round-trips the
        // present value.
        SetVersaoManual(StrToVersaoManual(texto("VersaoManual", VersaoManualToStr(VersaoManual())), QString()));
        // These defaults are relative texts with a leading backslash and are not passed through
        // toSlashes here.
        SetDiretorioTemplates(texto("DiretorioTemplates", QStringLiteral("\\Templates")));
        SetDiretorioEsquemas(texto("DiretorioEsquemas", QStringLiteral("\\Esquemas")));
        SetArquivoServidoresHom(texto("ArquivoServidoresHom", QStringLiteral("nfeServidoresHom.ini")));
        SetArquivoServidoresProd(texto("ArquivoServidoresProd", QStringLiteral("nfeServidoresProd.ini")));
        // Only 1 or 2 is accepted, and an absent key counts as 2. The value minus one becomes the
        // enum, so 1 maps to the first enumerator and 2 to the second. For example, Ambiente=3
        // raises EkvoCheckParams with "Ambiente informado: 3 não é suportado."
        const int ambiente = inteiro("Ambiente", 2);
        if (ambiente != 1 && ambiente != 2) {
            throw EkvoCheckParams(platform::delphiFormat(QStringLiteral("Ambiente informado: %d não é suportado. "
                                                                        "Utilize: 1 (Produção) ou 2 (Homologação)"),
                                                         {qint64{ambiente}}),
                                  DiretorioLogErro());
        }
        SetAmbiente(static_cast<TAmbienteKind>(ambiente - 1));
        SetValidarEsquemaAntesEnvio(logico("ValidarEsquema", false));
        SetIgnoreInvalidCertificates(logico("IgnoreInvalidCertificates", false));
        SetArquivoCadeiaCertificados(texto("ArquivoCadeiaCertificados", QString()));
        // The stored text is passed through GetGovUtils().Decrypt before it is kept.
        SetPinCode(GetGovUtils().Decrypt(texto("PinCode", QString())));
        SetConexaoSegura(logico("ConexaoSegura", true));
        SetProxy(texto("Proxy", QString()));
        SetSenha(texto("Senha", QString()));
        SetUsuario(texto("Usuario", QString()));
        SetTimeOut(inteiro("TimeOut", 0));
        SetCaracteresRemoverAcentos(texto("CaracteresRemoverAcentos", CaracteresRemoverAcentos()));
        SetUF(texto("UF", QStringLiteral("SP")));
        // The default is computed and expanded on every load, even when the key is present,
        // because the argument is built before the read.
        SetDiretorioTemporario(texto("DiretorioTemporario", ExpandPath(GetGovUtils().GetSpecialDirectories(1))));
        SetModoOperacao(StrToModoOperacao(texto("ModoOperacao", QStringLiteral("Normal")), QString()));
        SetSalvarLogsEmDisco(logico("SalvarLogsEmDisco", true));
        SetAnexarDanfePDF(logico("AnexarDanfePDF", true));
        SetAtualizarArquivoServidores(logico("AtualizarArquivoServidores", true));
        SetIdCSRT(texto("IdCSRT", QString()));
        SetCSRT(texto("CSRT", QString()));
        SetHttpLibs(texto("HttpLibs", QString()));
        // These sections use their fixed names, not SectionINI(), and are read inside the try so
        // their errors are wrapped too.
        LerSecaoMail(ini);
        LerSecaoDanfe(ini);
    } catch (const platform::Exception& e) {
        throw EkvoNFeConfigException(QStringLiteral("Erro ao carregar configurações: ") + e.message(),
                                     DiretorioLogErro());
    } catch (const platform::IniFileError& e) {
        throw EkvoNFeConfigException(QStringLiteral("Erro ao carregar configurações: ") + QString::fromUtf8(e.what()),
                                     DiretorioLogErro());
    }
}

// Every text key defaults to empty, so an absent key clears what was set before. The numeric
// defaults are Porta 0, TimeOut 30000 and QtdeTentativas 3. The tokens go through ReadWideString
// rather than readString.
void TkvoCustomNFe::LerSecaoMail(const platform::IniFile& ini)
{
    const QString s = QStringLiteral("MAIL");
    auto texto = [&](const char* key) { return ini.readString(s, QLatin1String(key), QString()); };
    TkvoEmailSettings& mail = EmailSettings();
    mail.SetServidorSmtp(texto("Servidor"));
    mail.SetEmailRemetente(texto("EmailRemetente"));
    mail.SetEmailDestinatario(texto("EmailDestinatario"));
    mail.SetAssunto(texto("Assunto"));
    mail.SetMensagem(texto("Mensagem"));
    mail.SetUsuario(texto("Usuario"));
    mail.SetSenha(texto("Senha"));
    mail.SetPorta(ini.readInteger(s, QStringLiteral("Porta"), 0));
    mail.SetAutenticacao(ini.readBool(s, QStringLiteral("Autenticacao"), false));
    mail.SetTimeOut(ini.readInteger(s, QStringLiteral("TimeOut"), 30000));
    mail.SetCCo(texto("CCo"));
    mail.SetCC(texto("CC"));
    mail.SetConteudoHtml(ini.readBool(s, QStringLiteral("ConteudoHtml"), false));
    mail.SetUseSecureBlackBox(ini.readBool(s, QStringLiteral("UseSecureBlackBox"), false));
    mail.SetQtdeTentativas(ini.readInteger(s, QStringLiteral("QtdeTentativas"), 3));
    mail.SetUseTLS(
        StrToUseTLS(ini.readString(s, QStringLiteral("UseTLS"), QStringLiteral("UseRequireTLS")), QString()));
    mail.SetProvedorOAuth(texto("ProvedorOAuth"));
    mail.SetRefreshToken(ReadWideString(ini, s, QStringLiteral("RefreshToken"), QString()));
    mail.SetAccessToken(ReadWideString(ini, s, QStringLiteral("AccessToken"), QString()));
    mail.SetExpireIn(texto("ExpireIn"));
    mail.SetUseOAuth2(ini.readBool(s, QStringLiteral("UseOAuth2"), false));
    mail.SetClientId(texto("ClientId"));
    mail.SetClientSecret(texto("ClientSecret"));
    mail.SetTenantId(texto("TenantId"));
}

// Most text keys default to the current DANFE value, but LogotipoEmitente resets to empty when
// absent.
void TkvoCustomNFe::LerSecaoDanfe(const platform::IniFile& ini)
{
    const QString s = QStringLiteral("DANFE");
    TDanfeSettings& d = DanfeSettings();
    auto texto = [&](const char* key, const QString& padrao) { return ini.readString(s, QLatin1String(key), padrao); };
    auto logico = [&](const char* key, bool padrao) { return ini.readBool(s, QLatin1String(key), padrao); };
    d.SetFraseHomologacao(texto("FraseHomologacao", d.FraseHomologacao()));
    d.SetLogotipoEmitente(texto("LogotipoEmitente", QString()));
    d.SetFraseContingencia(texto("FraseContingencia", d.FraseContingencia()));
    d.SetModeloRetrato(texto("ModeloRetrato", d.ModeloRetrato()));
    d.SetModeloPaisagem(texto("ModeloPaisagem", d.ModeloPaisagem()));
    d.SetModeloDanfeSimplificado(texto("ModeloDanfeSimplificado", d.ModeloDanfeSimplificado()));
    d.SetLineDelimiter(texto("LineDelimiter", d.LineDelimiter()));
    d.SetQtdeCopias(ini.readInteger(s, QStringLiteral("QtdeCopias"), 1));
    d.SetInfCplMaxCol(ini.readInteger(s, QStringLiteral("InfCplMaxCol"), 68));
    d.SetInfCplMaxRow(ini.readInteger(s, QStringLiteral("InfCplMaxRow"), 7));
    d.SetInfCplQuebrarLinhaAut(logico("InfCplQuebrarLinhaAut", false));
    d.SetImprimirVolume(logico("ImprimirVolume", false));
    d.SetImprimirDuplicata(logico("ImprimirDuplicata", true));
    d.SetMensagemPartilhaAutomatica(logico("MensagemPartilhaAutomatica", true));
    d.SetMensagemFCP(logico("MensagemFCP", false));
    d.SetImprimirUnidadeTributada(logico("ImprimirUnidadeTributada", false));
    // Stored on the component itself, not on the DANFE settings object d.
    SetDanfeSimplificado(logico("DanfeSimplificado", false));
    d.SetModeloRTMCCe(texto("ModeloRTMCCe", d.ModeloRTMCCe()));
    d.SetImprimirObsCont(logico("ImprimirObsCont", true));
    d.SetModeloRetratoCancelamento(texto("ModeloRetratoCancelamento", d.ModeloRetratoCancelamento()));
    d.SetImprimirFrenteVerso(StrToImprimirFrenteVerso(texto("ImprimirFrenteVerso", QStringLiteral("Desabilitado"))));
    d.SetImprimirLocalRetiradaEntrega(logico("ImprimirLocalRetiradaEntrega", false));
    d.SetMensagemIcmsDesonerado(logico("MensagemIcmsDesonerado", true));
    d.SetModeloDanfeXmlResumo(texto("ModeloDanfeXmlResumo", d.ModeloDanfeXmlResumo()));
    d.SetEmailEmitente(texto("EmailEmitente", d.EmailEmitente()));
    d.SetImprimirVlrTotalDanfeSimplificado(logico("ImprimirVlrTotalDanfeSimplificado", true));
    d.SetMensagemIcmsMonofasico(logico("MensagemIcmsMonofasico", true));
    d.SetExibirAcrescimoEDesconto(logico("ExibirAcrescimoEDesconto", d.ExibirAcrescimoEDesconto()));
}

// "NFE" is used only when no section was set beforehand, so a section chosen by the caller is
// kept.
void TkvoNFe::LoadConfig(const QString& aConfigFile)
{
    if (SectionINI().isEmpty())
        SetSectionINI(QStringLiteral("NFE"));
    TkvoCustomNFe::LoadConfig(aConfigFile);
}

// The base reading runs first. The three keys read below are outside the base try, so an INI error
// here reaches the caller unwrapped. MaxSizeLoteEnvio defaults to 500, and the two folders keep
// their current values when absent.
void TkvoNFe::CarregarConfiguracoes()
{
    TkvoCustomNFe::CarregarConfiguracoes();
    const platform::IniFile& ini = ConfigINI();
    const QString s = SectionINI();
    SetMaxSizeLoteEnvio(ini.readInteger(s, QStringLiteral("MaxSizeLoteEnvio"), 500));
    SetDiretorioXmlDestinatario(
        ini.readString(s, QStringLiteral("DiretorioXmlDestinatario"), DiretorioXmlDestinatario()));
    SetDiretorioDownloads(ini.readString(s, QStringLiteral("DiretorioDownloads"), DiretorioDownloads()));
}

} // namespace nfe
