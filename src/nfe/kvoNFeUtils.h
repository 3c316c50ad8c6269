#pragma once

#include "nfe/kvoNFeType.h"

#include <QString>

namespace nfe {

// Recipient-manifestation event types; the value is the event type code.
enum TTipoManifestacaoDestinatario : int {
    tmdConfirmacaoOperacao = 210200,
    tmdCienciaOperacao = 210210,
    tmdDesconhecimentoOperacao = 210220,
    tmdOperacaoNaoRealizada = 210240,
};

// Converters between the configuration file's texts and the enumerations, and the codes that go into requests.
// aPathLog is the folder the exception log goes to (empty: the program folder).

// "2.0.2a", "3.0", "4.0", "5.0", "5.0a", "6.0".
[[nodiscard]] QString VersaoManualToStr(TVersaoManual aVersao);
// Exact, case-sensitive match; anything else throws EkvoNFeVersaoManualException.
[[nodiscard]] TVersaoManual StrToVersaoManual(const QString& aVersao, const QString& aPathLog);
// Any letter case; anything else throws EkvoNFeModoOperacaoException.
[[nodiscard]] TModoOperacao StrToModoOperacao(const QString& aValue, const QString& aPathLog);
// Any letter case; anything else throws EkvoNFeModoOperacaoException (the family has no class of its own for it).
[[nodiscard]] TUseTLS StrToUseTLS(const QString& aUseTLS, const QString& aPathLog);
// Any letter case; anything else, the empty text included, gives ckFile. Never throws.
[[nodiscard]] TCertificadoKind StrToTipoCertificado(const QString& aTipoCertificado);
// Any letter case; anything else gives fvDesabilitado. Never throws.
[[nodiscard]] TImprimirFrenteVersoKind StrToImprimirFrenteVerso(const QString& aImprimirFrenteVerso);
// The tpAmb value of requests: "1" production, "2" homologation.
[[nodiscard]] QString GetTipoAmbiente(TAmbienteKind aAmbiente);
// The descEvento text of the event type (without accents); "" for any other value.
[[nodiscard]] QString GetDescricaoManifestacao(TTipoManifestacaoDestinatario aTipoEvento);
// The numeric state code of a UF abbreviation (any letter case), "91" for "AN"; "" when not listed.
[[nodiscard]] QString GetCodeUF(const QString& aUF);
// Text between the first <aTag> and the first </aTag>, found by plain text search (no XML parsing). An element that
// declares the NF-e namespace as its default is found by its bare opening tag; other attributes hide it.
[[nodiscard]] QString GetValueTag(const QString& aTag, const QString& aTxt);

// Path rules for configured folders and files. Results use '/'; configured values may use '\'. A value that begins
// with a single '\' or has no leading separator is relative to the program folder.

// Whether the path names an existing folder ("yes" when the look-up is refused for lack of rights).
[[nodiscard]] bool kvoDirectoryExists(const QString& aDirectoryPath);
// The program folder, ending with '/'; throws EkvoNFeDirNotFoundException when it does not exist.
[[nodiscard]] QString GetActualDir(const QString& aPathLog);
// Appends one '/' when the text is not empty, does not end with a separator and names an existing folder.
void FixSlash(QString& aPath);
// Resolves a relative path against the program folder when that names an existing file or folder.
[[nodiscard]] QString ExpandPathFull(const QString& aPath);
// Empty stays empty; a network path is used unchanged; anything else becomes absolute (relative paths against the
// program folder). A result naming an existing folder ends with '/'; a missing folder or a file gets none added.
[[nodiscard]] QString ExpandPath(const QString& aPath);
// Cuts a layout-version folder ("/vm30", "/vm40", "/vm50", "/vm60", any case, looked for in this order) and
// everything after it off the path, then FixSlash.
void RemoveVersaoManualDoPath(QString& aPath);

} // namespace nfe
