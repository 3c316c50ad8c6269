#pragma once

#include "platform/inifile.h"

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

// A plain read/write property over a field: Name() reads, SetName(v) stores unchanged.
#define KVO_NFE_PROPERTY(Type, Name, Init)                                                                             \
public:                                                                                                                \
    [[nodiscard]] Type Name() const { return F##Name; }                                                                \
    void Set##Name(const Type& value) { F##Name = value; }                                                             \
                                                                                                                       \
private:                                                                                                               \
    Type F##Name = Init;

// Print settings of the component. This program never prints; the holder exists because the configuration file
// carries a "DANFE" section that is loaded into it.
class TDanfeSettings {
    KVO_NFE_PROPERTY(QString, LogotipoEmitente, {})
    KVO_NFE_PROPERTY(QString, ModeloRetrato, {})
    KVO_NFE_PROPERTY(QString, FraseContingencia,
                     QStringLiteral("Danfe em contingência - Impresso em decorrência de problemas técnicos"))
    KVO_NFE_PROPERTY(QString, ModeloPaisagem, {})
    KVO_NFE_PROPERTY(QString, FraseHomologacao, QStringLiteral("SEM VALOR FISCAL"))
    KVO_NFE_PROPERTY(int, QtdeCopias, 1)
    KVO_NFE_PROPERTY(QString, LineDelimiter, QStringLiteral("|"))
    KVO_NFE_PROPERTY(bool, ImprimirVolume, false)
    KVO_NFE_PROPERTY(bool, ImprimirDuplicata, true)
    KVO_NFE_PROPERTY(bool, ImprimirUnidadeTributada, false)
    KVO_NFE_PROPERTY(QString, ModeloDanfeSimplificado, {})
    KVO_NFE_PROPERTY(QString, ModeloRTMCCe, {})
    KVO_NFE_PROPERTY(bool, MensagemPartilhaAutomatica, false)
    KVO_NFE_PROPERTY(bool, MensagemFCP, false)
    KVO_NFE_PROPERTY(bool, ImprimirObsCont, false)
    KVO_NFE_PROPERTY(QString, ModeloRetratoCancelamento, {})
    KVO_NFE_PROPERTY(TImprimirFrenteVersoKind, ImprimirFrenteVerso, fvDesabilitado)
    KVO_NFE_PROPERTY(bool, ImprimirLocalRetiradaEntrega, true)
    KVO_NFE_PROPERTY(bool, InfCplQuebrarLinhaAut, false)
    KVO_NFE_PROPERTY(QString, ConfigTextoRodapeDir, {})
    KVO_NFE_PROPERTY(QString, ConfigTextoRodapeEsq, {})
    KVO_NFE_PROPERTY(bool, MensagemIcmsDesonerado, false)
    KVO_NFE_PROPERTY(QString, ModeloDanfeXmlResumo, {})
    KVO_NFE_PROPERTY(QString, EmailEmitente, {})
    KVO_NFE_PROPERTY(bool, ImprimirVlrTotalDanfeSimplificado, false)
    KVO_NFE_PROPERTY(bool, MensagemIcmsMonofasico, false)
    KVO_NFE_PROPERTY(bool, ExibirAcrescimoEDesconto, false)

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
    KVO_NFE_PROPERTY(QString, EmailDestinatario, {})
    KVO_NFE_PROPERTY(QString, EmailRemetente, {})
    KVO_NFE_PROPERTY(QString, ServidorSmtp, {})
    KVO_NFE_PROPERTY(QString, Usuario, {})
    KVO_NFE_PROPERTY(QString, Senha, {})
    KVO_NFE_PROPERTY(QString, Assunto, {})
    KVO_NFE_PROPERTY(QString, Mensagem, {})
    KVO_NFE_PROPERTY(int, Porta, 0)
    KVO_NFE_PROPERTY(bool, Autenticacao, false)
    KVO_NFE_PROPERTY(QString, CCo, {})
    KVO_NFE_PROPERTY(QString, CC, {})
    KVO_NFE_PROPERTY(int, TimeOut, 0)
    KVO_NFE_PROPERTY(bool, ConteudoHtml, false)
    KVO_NFE_PROPERTY(bool, UseSecureBlackBox, false)
    KVO_NFE_PROPERTY(int, QtdeTentativas, 0)
    KVO_NFE_PROPERTY(TUseTLS, UseTLS, utNoTLSSupport)
    KVO_NFE_PROPERTY(QString, RefreshToken, {})
    KVO_NFE_PROPERTY(QString, AccessToken, {})
    KVO_NFE_PROPERTY(QString, ExpireIn, {})
    KVO_NFE_PROPERTY(QString, ProvedorOAuth, {})
    KVO_NFE_PROPERTY(bool, UseOAuth2, false)
    KVO_NFE_PROPERTY(QString, ClientId, {})
    KVO_NFE_PROPERTY(QString, ClientSecret, {})
    KVO_NFE_PROPERTY(QString, TenantId, {})
};

#undef KVO_NFE_PROPERTY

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
