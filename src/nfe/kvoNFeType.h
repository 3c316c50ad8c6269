#pragma once

#include "platform/inifile.h"
#include "platform/setting.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace nfe {

// Enumerations of the NF-e component. The member order is part of the contract: ordinals are compared (for example
// "layout 5.0a or later") and handed unchanged to the signing and transport library.

enum TVersaoManual : int { vm202a = 0, vm30 = 1, vm40 = 2, vm50 = 3, vm50a = 4, vm60 = 5 };

enum TModoOperacao : int { moNormal = 0, moSVCAN = 1, moSVCRS = 2, moEPEC = 3 };

// Same order as the library's certificate kinds.
enum TCertificadoKind : int { ckMemory = 0, ckLocalMachine = 1, ckFile = 2, ckActiveDiretory = 3, ckSmartCard = 4 };

enum TAmbienteKind : int { akProducao = 0, akHomologacao = 1 };

// Kind of distribution query: after the last NSU, the document of one NSU, the document of one access key.
enum TNSUKind : int { nkUltimo = 0, nkEspecifico = 1, nkConsChNFe = 2 };

// Same order as the library's e-mail transport security values.
enum TUseTLS : int { utNoTLSSupport = 0, utUseImplicitTLS = 1, utUseRequireTLS = 2, utUseExplicitTLS = 3 };

enum TImprimirFrenteVersoKind : int { fvDesabilitado = 0, fvVertical = 1, fvHorizontal = 2 };

using TOnSetTextEvent = std::function<void(const QString& aText)>;

// Print settings of the component. This program never prints; the holder exists because the configuration file
// carries a "DANFE" section that is loaded into it.
class TDanfeSettings {
    PLATFORM_SETTING(QString, LogotipoEmitente, {})
    PLATFORM_SETTING(QString, ModeloRetrato, {})
    PLATFORM_SETTING(QString, FraseContingencia,
                     QStringLiteral("Danfe em contingência - Impresso em decorrência de problemas técnicos"))
    PLATFORM_SETTING(QString, ModeloPaisagem, {})
    PLATFORM_SETTING(QString, FraseHomologacao, QStringLiteral("SEM VALOR FISCAL"))
    PLATFORM_SETTING(int, QtdeCopias, 1)
    PLATFORM_SETTING(QString, LineDelimiter, QStringLiteral("|"))
    PLATFORM_SETTING(bool, ImprimirVolume, false)
    PLATFORM_SETTING(bool, ImprimirDuplicata, true)
    PLATFORM_SETTING(bool, ImprimirUnidadeTributada, false)
    PLATFORM_SETTING(QString, ModeloDanfeSimplificado, {})
    PLATFORM_SETTING(QString, ModeloRTMCCe, {})
    PLATFORM_SETTING(bool, MensagemPartilhaAutomatica, false)
    PLATFORM_SETTING(bool, MensagemFCP, false)
    PLATFORM_SETTING(bool, ImprimirObsCont, false)
    PLATFORM_SETTING(QString, ModeloRetratoCancelamento, {})
    PLATFORM_SETTING(TImprimirFrenteVersoKind, ImprimirFrenteVerso, fvDesabilitado)
    PLATFORM_SETTING(bool, ImprimirLocalRetiradaEntrega, true)
    PLATFORM_SETTING(bool, InfCplQuebrarLinhaAut, false)
    PLATFORM_SETTING(QString, ConfigTextoRodapeDir, {})
    PLATFORM_SETTING(QString, ConfigTextoRodapeEsq, {})
    PLATFORM_SETTING(bool, MensagemIcmsDesonerado, false)
    PLATFORM_SETTING(QString, ModeloDanfeXmlResumo, {})
    PLATFORM_SETTING(QString, EmailEmitente, {})
    PLATFORM_SETTING(bool, ImprimirVlrTotalDanfeSimplificado, false)
    PLATFORM_SETTING(bool, MensagemIcmsMonofasico, false)
    PLATFORM_SETTING(bool, ExibirAcrescimoEDesconto, false)

public:
    // The complementary-information box: 0 or a negative value restores the default.
    [[nodiscard]] int InfCplMaxCol() const { return fInfCplMaxCol; }
    void SetInfCplMaxCol(int value) { fInfCplMaxCol = value <= 0 ? 68 : value; }
    [[nodiscard]] int InfCplMaxRow() const { return fInfCplMaxRow; }
    void SetInfCplMaxRow(int value) { fInfCplMaxRow = value <= 0 ? 7 : value; }

private:
    int fInfCplMaxRow = 7;
    int fInfCplMaxCol = 68;
};

// E-mail settings of the component: loaded from section "MAIL" and handed to the library; nothing here sends mail.
// Holds secrets (password, tokens, client secret): never log or show them.
class TkvoEmailSettings {
    PLATFORM_SETTING(QString, EmailDestinatario, {})
    PLATFORM_SETTING(QString, EmailRemetente, {})
    PLATFORM_SETTING(QString, ServidorSmtp, {})
    PLATFORM_SETTING(QString, Usuario, {})
    PLATFORM_SETTING(QString, Senha, {})
    PLATFORM_SETTING(QString, Assunto, {})
    PLATFORM_SETTING(QString, Mensagem, {})
    PLATFORM_SETTING(int, Porta, 0)
    PLATFORM_SETTING(bool, Autenticacao, false)
    PLATFORM_SETTING(QString, CCo, {})
    PLATFORM_SETTING(QString, CC, {})
    PLATFORM_SETTING(int, TimeOut, 0)
    PLATFORM_SETTING(bool, ConteudoHtml, false)
    PLATFORM_SETTING(bool, UseSecureBlackBox, false)
    PLATFORM_SETTING(int, QtdeTentativas, 0)
    PLATFORM_SETTING(TUseTLS, UseTLS, utNoTLSSupport)
    PLATFORM_SETTING(QString, RefreshToken, {})
    PLATFORM_SETTING(QString, AccessToken, {})
    PLATFORM_SETTING(QString, ExpireIn, {})
    PLATFORM_SETTING(QString, ProvedorOAuth, {})
    PLATFORM_SETTING(bool, UseOAuth2, false)
    PLATFORM_SETTING(QString, ClientId, {})
    PLATFORM_SETTING(QString, ClientSecret, {})
    PLATFORM_SETTING(QString, TenantId, {})
};

// The configured certificate name, held as a list of lines. Assigning the whole text fires OnSetText with the text
// as assigned (also when it equals the old one); adding or clearing single lines fires nothing.
class TkvoCertStringNFe {
public:
    // The lines, each followed by CR LF (so a one-line name reads back with a trailing line break).
    [[nodiscard]] QString Text() const;
    // Splits at CR LF, CR or LF like a string list, then fires OnSetText(value).
    void SetText(const QString& value);

    [[nodiscard]] const QStringList& Lines() const { return FLines; }
    [[nodiscard]] int Count() const { return static_cast<int>(FLines.size()); }
    void Add(const QString& line) { FLines.append(line); }
    void Clear() { FLines.clear(); }

    [[nodiscard]] const TOnSetTextEvent& GetOnSetText() const { return FOnSetText; }
    void SetOnSetText(TOnSetTextEvent value) { FOnSetText = std::move(value); }

protected:
    void DoOnSetText(const QString& aText);

private:
    QStringList FLines;
    TOnSetTextEvent FOnSetText;
};

// Long read of an INI value: up to 100000 characters instead of the ordinary 2047 (the OAuth tokens of "MAIL").
[[nodiscard]] QString ReadWideString(const platform::IniFile& ini, const QString& Section, const QString& Ident,
                                     const QString& Default);

} // namespace nfe
