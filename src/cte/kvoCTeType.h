#pragma once

#include "platform/inifile.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace cte {

// The CT-e component's own enumerations, declared like the NF-e ones. They share names with them but are distinct
// types (other members, other texts). Underlying ints because values read from files arrive as numbers and are not
// range-checked.
enum TNSUKind : int { nkUltimo = 0, nkEspecifico = 1 };
enum TAmbienteKind : int { akProducao = 0, akHomologacao = 1 };
enum TCertificadoKind : int { ckMemory = 0, ckLocalMachine = 1, ckFile = 2, ckActiveDiretory = 3, ckSmartCard = 4 };
enum TUseTLS : int { utNoTLSSupport = 0, utUseImplicitTLS = 1, utUseRequireTLS = 2, utUseExplicitTLS = 3 };
enum TEventoKind : int {
    ekEPEC = 0,
    ekCCe = 1,
    ekMultiModal = 2,
    ekDesacordo = 3,
    ekComprovanteEntrega = 4,
    ekCancelamentoComprovanteEntrega = 5,
    ekInsucessoEntrega = 6,
    ekCancelamentoInsucessoEntrega = 7,
    ekCancelamentoDesacordo = 8
};
enum TAutoUpdaterCTeOption : int {
    auCTeReiniciarAplicacao = 0,
    auCTeNaoAtualizarRTMs = 1,
    auCTeNaoMostrarProgresso = 2
};

using TOnSetTextEvent = std::function<void(const QString& aText)>;

// The certificate-name list: setting its whole text replaces the lines (split at CR, LF or CR LF) and then hands the
// whole text, once, to the handler.
class TkvoCertStringCTe {
public:
    virtual ~TkvoCertStringCTe() = default;

    [[nodiscard]] const TOnSetTextEvent& GetOnSetText() const { return FOnSetText; }
    void SetOnSetText(TOnSetTextEvent handler) { FOnSetText = std::move(handler); }

    void SetTextStr(const QString& Value);
    // Every line followed by CR LF.
    [[nodiscard]] QString Text() const;
    [[nodiscard]] const QStringList& Lines() const { return m_lines; }

protected:
    virtual void DoOnSetText(const QString& aText);

private:
    QStringList m_lines;
    TOnSetTextEvent FOnSetText;
};

// Splits a text into lines the way a string list does: CR, LF or CR LF end a line, and a final line end adds no
// empty line.
[[nodiscard]] QStringList splitTextLines(const QString& text);

// Long INI read for values beyond the usual 2047 characters (e-mail tokens): at most 100,000 characters arrive.
inline constexpr int kWideStringMaxLength = 100000;
[[nodiscard]] QString ReadWideString(const platform::IniFile& ini, const QString& Section, const QString& Ident,
                                     const QString& Default);

} // namespace cte
