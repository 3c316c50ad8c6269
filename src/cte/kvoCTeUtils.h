#pragma once

#include "cte/kvoCTeType.h"

#include <QString>

namespace cte {

enum class TModoOperacao : int { moNormal, moFSDA, moSVCRS, moSVCSP, moEPEC, moNFF };
enum class TVersaoManualCTe : int { vm100, vm103, vm104, vm200, vm200a, vm300, vm300a, vm400 };

// Text search and tag extraction on raw XML text (no parsing; an opening tag is assumed to carry no attributes).
[[nodiscard]] int PosStr(const QString& SubTexto, const QString& Texto);
[[nodiscard]] QString GetValueTag(const QString& aTag, const QString& aTxt);
[[nodiscard]] QString LinearizarXML(const QString& aXML);
[[nodiscard]] QString GetValueTagFilho(const QString& aTagPai, const QString& aTagFilho, const QString& aXML);

[[nodiscard]] QString ModoOperacaoToString(TModoOperacao aModoOp);
// Any case; raises EkvoCTeModoOperacaoException (logged in the program folder) for an unknown text.
[[nodiscard]] TModoOperacao StrToModoOperacao(const QString& aModoOp);

// Paths on disk use '/'; FixSlash appends one to a non-empty path that lacks it.
void FixSlash(QString& aPath);
// The program folder, ending with '/'; raises EkvoCTeDirNotFoundException when it does not exist.
[[nodiscard]] QString GetActualDir();
// 0 documents, 1 machine-wide application data, 2 the user's application data, 3 programs, 4 shared documents;
// without a trailing separator; empty for any other value.
[[nodiscard]] QString GetSpecialFolderPath(int aSpecialFolder);

class TkvoCTEUtils {
public:
    // GetSpecialFolderPath of indexes 0 to 4; any other index raises EkvoCTeException.
    [[nodiscard]] static QString GetDiretoriosEspeciais(int aFolder);
    // As the unit routine, but a tag given with its closing '>' ("cStat>") still finds the closing tag.
    [[nodiscard]] static QString GetValueTag(const QString& aTag, const QString& aTxt);
    [[nodiscard]] static bool isXMlSimplificado(const QString& aXml);
    // The file's text (UTF-8 or the encoding its byte-order mark names); the library's exception when unreadable.
    [[nodiscard]] static QString LoadFromFile(const QString& aFileName);
    [[nodiscard]] static QString VersaoManualToStr(TVersaoManualCTe aVersao);
    // Any case: "NoTLSSupport", "UseImplicitTLS", "UseRequireTLS", "UseExplicitTLS"; else
    // EkvoCTeModoOperacaoException.
    [[nodiscard]] static TUseTLS StrToUseTLS(const QString& aUseTLS, const QString& aPathLog);
    // Exact, case-sensitive: "3.00", "3.00a", "4.00"; anything else raises EkvoCTeVersaoManualException.
    [[nodiscard]] static TVersaoManualCTe StrToVersaoManual(const QString& aVersao, const QString& aPathLogErro);
    // A configured path made absolute: empty stays empty; a path that does not start at the root (a leading single
    // '\' included) is placed in the program folder; '\' becomes '/'; an existing folder ends with '/'.
    [[nodiscard]] static QString ExpandPath(const QString& aPath);
    [[nodiscard]] static QString ExpandPathFull(const QString& aPath);
    [[nodiscard]] static bool kvoDirectoryExists(const QString& aDirectoryPath);
    [[nodiscard]] static QString GetActualDir();
};

class TkvoCTeXmlUtils {
public:
    // Removes a version-only XML declaration and every line break, and the doubled blanks inside KeyInfo and
    // SignatureValue.
    [[nodiscard]] static QString LimparXML(const QString& aXMLSujo);
    [[nodiscard]] static QString RemoveEspacosTagEspecifica(const QString& aTag, const QString& aXMLSujo);

    // Validates against one schema file (its includes resolved from its own folder), one validation of the process
    // at a time. Returns the errors, each followed by CR LF; when there is one or more, raises
    // EkvoCTeSchemaValidationException with the first, and *errors still receives them all.
    static QString ValidarEsquemaXML(const QString& aXML, const QString& aURI, const QString& aFileNameXSD,
                                     const QString& aPathLogErro, QString* errors = nullptr);
    // The same against the schemas the document's own xsi:schemaLocation names, found in the folder.
    static QString ValidarEsquemaXML(const QString& aXML, const QString& aDiretorioEsquemas,
                                     const QString& aPathLogErro, QString* errors = nullptr);
};

// Whether a 44-digit access key's last digit is the modulo-11 check digit of the other 43.
[[nodiscard]] bool chaveAcessoValida(const QString& chave);

} // namespace cte
