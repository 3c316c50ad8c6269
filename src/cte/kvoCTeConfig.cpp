// Loading cteConfig.ini: every key in its fixed order, each handed at once to its setting.
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace cte {

namespace {

using platform::messageOf;

} // namespace

void TkvoCTe::LoadConfig(const QString& aConfigFile)
{
    try {
        const QString path = GetINIFilePath(aConfigFile);
        // The file is checked before ReplaceConfigINI, so a missing file leaves the INI already in
        // use untouched.
        if (!platform::fileExists(path)) {
            throw EkvoCTeConfigINIException(
                platform::delphiFormat(QStringLiteral("Arquivo %s não foi encontrado"), {path}), QString());
        }
        ReplaceConfigINI(path);
        CarregarConfiguracoes();
    } catch (const std::exception& e) {
        // A failure from CarregarConfiguracoes that reaches this handler already carries its "Erro
        // ao carregar configurações: " prefix, so the message keeps that text.
        throw EkvoCTeException(messageOf(e), GetDiretorioLogErro());
    }
}

void TkvoCTe::CarregarConfiguracoes()
{
    try {
        // A section name set before loading is kept; only an empty one falls back to "CTE".
        if (GetSectionINI().isEmpty())
            SetSectionINI(QStringLiteral("CTE"));
        const platform::IniFile& ini = GetConfigINI();
        const QString s = GetSectionINI();
        // The section is a parameter because the same helpers also read the DACTE and MAIL
        // sections.
        const auto text = [&](const QString& section, const char16_t* key, const QString& def) {
            return ini.readString(section, QString::fromUtf16(key), def);
        };
        const auto integer = [&](const QString& section, const char16_t* key, int def) {
            return ini.readInteger(section, QString::fromUtf16(key), def);
        };
        const auto boolean = [&](const QString& section, const char16_t* key, bool def) {
            return ini.readBool(section, QString::fromUtf16(key), def);
        };

        // Read first, so the exceptions thrown further down, which take GetDiretorioLogErro,
        // already use the file's error-log directory.
        SetDiretorioLogErro(text(s, u"DiretorioLogErro", QString()));
        SetDiretorioLog(text(s, u"DiretorioLog", QStringLiteral("\\Log")));
        // The default is the current value, so a missing key leaves DiagnosticMode as it was,
        // whereas keys with a literal default overwrite earlier settings.
        SetDiagnosticMode(boolean(s, u"DiagnosticMode", GetDiagnosticMode()));
        SetCNPJ(text(s, u"CNPJ", QString()));
        {
            // A missing key keeps the current version; the conversion gets the log directory that
            // was read just above.
            const QString versao = text(s, u"VersaoManual", VersaoManualStr());
            // This also updates the print settings' version text, because they already exist from
            // the constructor.
            SetVersaoManual(TkvoCTEUtils::StrToVersaoManual(versao, GetDiretorioLog()));
        }
        SetMappingFileName(text(s, u"MappingFileName", QStringLiteral("MappingCTe.txt")));
        SetMaxSizeLoteEnvio(integer(s, u"MaxSizeLoteEnvio", 500));
        SetDiretorioXmlTomadorServico(text(s, u"DiretorioXmlTomadorServico", QStringLiteral("XmlTomadorServico\\")));
        SetAnexarDactePDF(boolean(s, u"AnexarDactePDF", true));
        SetIgnoreInvalidCertificates(boolean(s, u"IgnoreInvalidCertificates", false));
        SetArquivoCadeiaCertificados(text(s, u"ArquivoCadeiaCertificados", QString()));
        SetCaminhoCertificado(text(s, u"CaminhoCertificado", QString()));
        SetSenhaCertificado(text(s, u"SenhaCertificado", QString()));
        GetNomeCertificado().SetTextStr(text(s, u"NomeCertificado", QString()));
        // UF is the same value as Local, so it changes the state folder that LoadTemplate reads
        // from.
        SetUF(text(s, u"UF", QStringLiteral("SP")));
        SetArquivoServidoresHom(text(s, u"ArquivoServidoresHom", QStringLiteral("cteServidoresHom.ini")));
        SetArquivoServidoresProd(text(s, u"ArquivoServidoresProd", QStringLiteral("cteServidoresProd.ini")));
        SetDiretorioEsquemas(text(s, u"DiretorioEsquemas", QStringLiteral("\\Esquemas")));
        SetDiretorioTemplates(text(s, u"DiretorioTemplates", QStringLiteral("\\Templates")));
        SetDiretorioTemporario(
            text(s, u"DiretorioTemporario", TkvoCTEUtils::ExpandPath(TkvoCTEUtils::GetDiretoriosEspeciais(1))));
        {
            // Only 1 (production) and 2 (homologation) name a server list; any other value is refused here rather
            // than failing later at every request.
            const int ambiente = integer(s, u"Ambiente", 2);
            // For example, Ambiente=3 raises "Valor inválido para Ambiente: 3 ..."; the settings
            // read before this key stay applied.
            if (ambiente != 1 && ambiente != 2) {
                throw EkvoCTeException(
                    platform::delphiFormat(QStringLiteral("Valor inválido para Ambiente: %d. Utilize: 1 (Produção) "
                                                          "ou 2 (Homologação)"),
                                           {qint64{ambiente}}),
                    GetDiretorioLogErro());
            }
            // The file value 1 becomes enum value 0 and 2 becomes 1.
            SetAmbiente(static_cast<TAmbienteKind>(ambiente - 1));
        }
        SetUsuario(text(s, u"Usuario", QString()));
        SetSenha(text(s, u"Senha", QString()));
        SetTimeOut(integer(s, u"TimeOut", 0));
        SetConexaoSegura(boolean(s, u"ConexaoSegura", false));
        // The INI key is named ValidarEsquema, not ValidarEsquemaAntesEnvio.
        SetValidarEsquemaAntesEnvio(boolean(s, u"ValidarEsquema", false));
        SetProxy(text(s, u"Proxy", QString()));
        SetModoOperacao(StrToModoOperacao(text(s, u"ModoOperacao", QStringLiteral("NORMAL"))));
        // When the key is absent, the empty default replaces the "MappingCCeCTe.txt" set in the
        // constructor.
        SetMappingFileNameCCe(text(s, u"MappingFileNameCCe", QString()));
        // The stored value goes through Decrypt before it is set; an absent key passes an empty
        // string to Decrypt.
        SetPinCode(GetGovUtils().Decrypt(text(s, u"PinCode", QString())));
        SetAtualizarArquivoServidores(boolean(s, u"AtualizarArquivoServidores", true));
        SetHttpLibs(text(s, u"HttpLibs", QString()));
        SetCaracteresRemoverAcentos(text(s, u"CaracteresRemoverAcentos", DefaultCaracteresRemoverAcentos()));

        const QString dacte = QStringLiteral("DACTE");
        // Most DACTE defaults are the current field values, so missing keys keep them;
        // LogotipoEmitente, QtdeCopias and LineDelimiter instead reset to fixed values.
        TDacteSettings& d = GetDacteSettings();
        d.LogotipoEmitente = text(dacte, u"LogotipoEmitente", QString());
        d.ModeloRetrato = text(dacte, u"ModeloRetrato", d.ModeloRetrato);
        d.ModeloPaisagem = text(dacte, u"ModeloPaisagem", d.ModeloPaisagem);
        d.ModeloRetratoSimplificado = text(dacte, u"ModeloRetratoSimplificado", d.ModeloRetratoSimplificado);
        d.ModeloPaisagemSimplificado = text(dacte, u"ModeloPaisagemSimplificado", d.ModeloPaisagemSimplificado);
        d.FraseHomologacao = text(dacte, u"FraseHomologacao", d.FraseHomologacao);
        d.FraseContingencia = text(dacte, u"FraseContingencia", d.FraseContingencia);
        d.QtdeCopias = integer(dacte, u"QtdeCopias", 1);
        // The default here is "|", although the struct starts with an empty delimiter.
        d.LineDelimiter = text(dacte, u"LineDelimiter", QStringLiteral("|"));
        d.ModeloRTMCCe = text(dacte, u"ModeloRTMCCe", d.ModeloRTMCCe);

        const QString mail = QStringLiteral("MAIL");
        // Every MAIL key has a fixed default, so a missing key resets its field, for example
        // TimeOut to 30000 and QtdeTentativas to 3.
        TkvoEmailSettings& m = GetEmailSettings();
        m.ServidorSmtp = text(mail, u"Servidor", QString());
        m.EmailRemetente = text(mail, u"EmailRemetente", QString());
        m.EmailDestinatario = text(mail, u"EmailDestinatario", QString());
        m.Assunto = text(mail, u"Assunto", QString());
        m.Mensagem = text(mail, u"Mensagem", QString());
        m.Usuario = text(mail, u"Usuario", QString());
        m.Senha = text(mail, u"Senha", QString());
        m.Porta = integer(mail, u"Porta", 0);
        m.Autenticacao = boolean(mail, u"Autenticacao", false);
        m.TimeOut = integer(mail, u"TimeOut", 30000);
        m.CCo = text(mail, u"CCo", QString());
        m.CC = text(mail, u"CC", QString());
        m.ConteudoHtml = boolean(mail, u"ConteudoHtml", false);
        m.UseSecureBlackBox = boolean(mail, u"UseSecureBlackBox", false);
        m.QtdeTentativas = integer(mail, u"QtdeTentativas", 3);
        // StrToUseTLS gets an empty second argument.
        m.UseTLS = TkvoCTEUtils::StrToUseTLS(text(mail, u"UseTLS", QStringLiteral("UseRequireTLS")), QString());
        // This reads the main section's AnexarDactePDF again with the same default, so it ends
        // with the value already set.
        SetAnexarDactePDF(boolean(s, u"AnexarDactePDF", true));
        m.ProvedorOAuth = text(mail, u"ProvedorOAuth", QString());
        // The two tokens are read through ReadWideString on the INI itself rather than through the
        // text helper.
        m.RefreshToken = ReadWideString(ini, mail, QStringLiteral("RefreshToken"), QString());
        m.AccessToken = ReadWideString(ini, mail, QStringLiteral("AccessToken"), QString());
        m.ExpireIn = text(mail, u"ExpireIn", QString());
        m.UseOAuth2 = boolean(mail, u"UseOAuth2", false);
        m.ClientId = text(mail, u"ClientId", QString());
        m.ClientSecret = text(mail, u"ClientSecret", QString());
        m.TenantId = text(mail, u"TenantId", QString());
    } catch (const std::exception& e) {
        // Every failure in the sequence is rewrapped with this prefix, and the settings assigned
        // before it stay applied.
        throw EkvoCTeConfigINIException(QStringLiteral("Erro ao carregar configurações: ") + messageOf(e),
                                        GetDiretorioLogErro());
    }
}

} // namespace cte
