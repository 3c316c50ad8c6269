/*
 * Text and path helpers for the CT-e component. Tag values are cut out of raw XML text by 1-based
 * string positions, not by parsing. Mode, TLS and manual-version names convert to their enums and
 * back. The free GetValueTag and GetValueTagFilho work on plain text, and TkvoCTEUtils builds on
 * them to recognize a simplified CT-e. Path helpers resolve against the program folder, and a
 * failed lookup raises a logging exception with an empty log folder or the one given.
 */
#include "cte/kvoCTeUtils.h"

#include "corvix/kvoGovUtils.h"
#include "cte/kvoCTeException.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QStandardPaths>

#include <array>

namespace cte {

namespace {

// The table is indexed by enum value, so position 0 holds the text for the value 0.
constexpr std::array<const char16_t*, 6> kModoOperacaoTexts{u"NORMAL", u"FSDA", u"SVCRS", u"SVCSP", u"EPEC", u"NFF"};
constexpr std::array<const char16_t*, 4> kUseTLSTexts{u"NOTLSSUPPORT", u"USEIMPLICITTLS", u"USEREQUIRETLS",
                                                      u"USEEXPLICITTLS"};

// Delphi's Copy(text, index, count) with a 1-based index.
QString copy(const QString& text, int index, int count)
{
    if (count <= 0 || index > text.size())
        return {};
    // For example, copy("abcdef", 0, 3) shortens count to 2 because of index 0 and gives "ab"; an
    // index past the end or a count of 0 gives an empty text, and mid stops at the end.
    if (index < 1) {
        count += index - 1;
        index = 1;
    }
    return text.mid(index - 1, count);
}

QString valueBetween(const QString& aTag, const QString& aTxt, const QString& closing)
{
    // For tag a in "<a>xy</a>", "<a" is at 1, so start is 1 + 1 + 2 = 4, the x; the closing tag is
    // at 6, giving copy(4, 2) = "xy". When neither tag is found, end is 0 and the result is empty.
    const int start = PosStr(QStringLiteral("<") + aTag, aTxt) + static_cast<int>(aTag.size()) + 2;
    const int end = PosStr(closing, aTxt);
    if (end <= start)
        return {};
    return copy(aTxt, start, end - start);
}

} // namespace

int PosStr(const QString& SubTexto, const QString& Texto)
{
    // The position is 1-based and case-sensitive, is 0 when the text is absent, and only the first
    // match counts.
    return static_cast<int>(Texto.indexOf(SubTexto, 0, Qt::CaseSensitive)) + 1;
}

QString GetValueTag(const QString& aTag, const QString& aTxt)
{
    return valueBetween(aTag, aTxt, QStringLiteral("</") + aTag + QStringLiteral(">"));
}

QString LinearizarXML(const QString& aXML)
{
    QString result = aXML;
    result.remove(u'\r');
    result.remove(u'\n');
    result.remove(u'\t');
    return result;
}

QString GetValueTagFilho(const QString& aTagPai, const QString& aTagFilho, const QString& aXML)
{
    const QString text = LinearizarXML(aXML);
    const int open = PosStr(QStringLiteral("<") + aTagPai, text);
    if (open == 0)
        return {};
    const int start = open + static_cast<int>(aTagPai.size()) + 2;
    // The search is for the parent's closing tag preceded by the '>' of the last child; when it is
    // not found, close is 0, the count is not positive and the result is empty.
    const int close = PosStr(QStringLiteral("></") + aTagPai + QStringLiteral(">"), text);
    // Up to and including the '>' that ends the last child, just before the parent's closing tag.
    const QString inner = copy(text, start, close + 1 - start);
    return GetValueTag(aTagFilho, inner);
}

QString ModoOperacaoToString(TModoOperacao aModoOp)
{
    const auto index = static_cast<std::size_t>(aModoOp);
    // Values outside the table give an empty text.
    return index < kModoOperacaoTexts.size() ? QString::fromUtf16(kModoOperacaoTexts[index]) : QString();
}

TModoOperacao StrToModoOperacao(const QString& aModoOp)
{
    if (const auto modo = platform::enumFromUpperName<TModoOperacao>(aModoOp, kModoOperacaoTexts))
        return *modo;
    throw EkvoCTeModoOperacaoException(
        platform::delphiFormat(
            QStringLiteral(
                "Modo de Operação informado: %s não é suportado. \rUtilize: NORMAL, FSDA, SVCRS, SVCSP ou EPEC"),
            {aModoOp}),
        QString());
}

void FixSlash(QString& aPath)
{
    // An empty path stays empty rather than becoming "/".
    if (!aPath.isEmpty() && !aPath.endsWith(u'/'))
        aPath.append(u'/');
}

QString GetActualDir()
{
    return TkvoCTEUtils::GetActualDir();
}

QString GetSpecialFolderPath(int aSpecialFolder)
{
    // 0 is the documents folder and 2 the generic data folder from QStandardPaths; 3 and 4 are
    // fixed folders, and anything else gives an empty text.
    switch (aSpecialFolder) {
    case 0:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case 1:
        // Machine-wide, writable by every user and kept across restarts.
        return QStringLiteral("/var/tmp");
    case 2:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case 3:
        return QStringLiteral("/opt");
    case 4:
        return QStringLiteral("/srv");
    default:
        return {};
    }
}

QString TkvoCTEUtils::GetDiretoriosEspeciais(int aFolder)
{
    // Only 0 to 4 are accepted, so the empty default of GetSpecialFolderPath is never reached from
    // here.
    if (aFolder < 0 || aFolder > 4) {
        throw EkvoCTeException(platform::delphiFormat(QStringLiteral("Valor inesperado %s. Utilize: %s"),
                                                      {QString::number(aFolder), QStringLiteral("0,1,2,3 ou 4")}),
                               QString());
    }
    return GetSpecialFolderPath(aFolder);
}

QString TkvoCTEUtils::GetValueTag(const QString& aTag, const QString& aTxt)
{
    QString closing = QStringLiteral("</") + aTag + QStringLiteral(">");
    // A tag passed with its '>' (for example "ide>") would give "</ide>>", so the extra '>' is
    // dropped.
    if (closing.contains(QStringLiteral(">>")))
        closing.chop(1);
    return valueBetween(aTag, aTxt, closing);
}

bool TkvoCTEUtils::isXMlSimplificado(const QString& aXml)
{
    // The argument can be either a file name or the XML text itself.
    const QString text = platform::fileExists(aXml) ? LoadFromFile(aXml) : aXml;
    if (GetValueTag(QStringLiteral("CTeSimp"), text).isEmpty())
        return false;
    const QString tpCTe =
        GetValueTag(QStringLiteral("tpCTe"), GetValueTagFilho(QStringLiteral("infCte"), QStringLiteral("ide"), text));
    // The text counts as simplified only with a non-empty CTeSimp value and a tpCTe of 5 or 6
    // inside the ide of infCte, compared without regard to ASCII case.
    return platform::sameTextAscii(tpCTe, QStringLiteral("5")) || platform::sameTextAscii(tpCTe, QStringLiteral("6"));
}

QString TkvoCTEUtils::LoadFromFile(const QString& aFileName)
{
    corvix::TkvoGovUtils utils;
    return utils.LoadFromFile(aFileName);
}

QString TkvoCTEUtils::VersaoManualToStr(TVersaoManualCTe aVersao)
{
    switch (aVersao) {
    case TVersaoManualCTe::vm300:
        return QStringLiteral("3.00");
    case TVersaoManualCTe::vm300a:
        return QStringLiteral("3.00a");
    case TVersaoManualCTe::vm400:
        return QStringLiteral("4.00");
    default:
        return {};
    }
}

TUseTLS TkvoCTEUtils::StrToUseTLS(const QString& aUseTLS, const QString& aPathLog)
{
    if (const auto tls = platform::enumFromUpperName<TUseTLS>(aUseTLS, kUseTLSTexts))
        return *tls;
    throw EkvoCTeModoOperacaoException(
        platform::delphiFormat(QStringLiteral("UseTLS informado: %s não é suportado. \rUtilize: NoTLSSupport, "
                                              "UseImplicitTLS, UseRequireTLS ou UseExplicitTLS"),
                               {aUseTLS}),
        aPathLog);
}

TVersaoManualCTe TkvoCTEUtils::StrToVersaoManual(const QString& aVersao, const QString& aPathLogErro)
{
    for (const TVersaoManualCTe v : {TVersaoManualCTe::vm300, TVersaoManualCTe::vm300a, TVersaoManualCTe::vm400}) {
        // The match is exact and case-sensitive: "4.00" is found, while "3.00A" or "4.0" raise.
        if (aVersao == VersaoManualToStr(v))
            return v;
    }
    throw EkvoCTeVersaoManualException(
        platform::delphiFormat(
            QStringLiteral("Versão do Manual informada: %s não é suportada. \rUtilize: 3.00 ou 3.00a ou 4.00"),
            {aVersao}),
        aPathLogErro);
}

QString TkvoCTEUtils::ExpandPath(const QString& aPath)
{
    // "\Esquemas" means the folder beside the program, not the root of the disk.
    return platform::resolveAgainstProgramFolder(aPath, [] { return GetActualDir(); });
}

QString TkvoCTEUtils::ExpandPathFull(const QString& aPath)
{
    // The program folder is the executable's folder, so the original's "program folder + path" and "executable
    // folder + path" rules resolve a relative text the same way ExpandPath already did; what remains is the path
    // itself, with a separator added when it names an existing folder.
    QString result = platform::toSlashes(aPath);
    // Only the separators change, and a folder that exists gets a trailing slash.
    if (kvoDirectoryExists(result))
        FixSlash(result);
    return result;
}

bool TkvoCTEUtils::kvoDirectoryExists(const QString& aDirectoryPath)
{
    return platform::directoryExists(aDirectoryPath);
}

QString TkvoCTEUtils::GetActualDir()
{
    const QString folder = platform::programFolder();
    if (!kvoDirectoryExists(folder)) {
        throw EkvoCTeDirNotFoundException(QStringLiteral("Não foi possível encontrar o Diretório Atual: ") + folder,
                                          QString());
    }
    return folder;
}

QString TkvoCTeXmlUtils::LimparXML(const QString& aXMLSujo)
{
    QString text = aXMLSujo;
    const QString declaration = QStringLiteral("<?xml version=\"1.0\"?>");
    const qsizetype at = text.indexOf(declaration);
    // Only the first declaration, and only in exactly this form, is removed.
    if (at >= 0)
        text.remove(at, declaration.size());
    text.remove(QStringLiteral("\r\n"));
    text.remove(u'\n');
    text.remove(u'\r');
    // Line breaks go first, so the space runs left where they stood inside KeyInfo and
    // SignatureValue are collapsed too.
    text = RemoveEspacosTagEspecifica(QStringLiteral("KeyInfo"), text);
    return RemoveEspacosTagEspecifica(QStringLiteral("SignatureValue"), text);
}

QString TkvoCTeXmlUtils::RemoveEspacosTagEspecifica(const QString& aTag, const QString& aXMLSujo)
{
    const QString before = TkvoCTEUtils::GetValueTag(aTag, aXMLSujo);
    if (before.isEmpty())
        return aXMLSujo;
    QString after = before;
    // Pairs of spaces are removed until none is left, so four spaces vanish and three leave one.
    while (after.contains(QStringLiteral("  ")))
        after.remove(QStringLiteral("  "));
    QString result = aXMLSujo;
    // Every occurrence of the old value anywhere in the text is replaced, case-insensitively, not
    // only the one inside the tag.
    result.replace(before, after, Qt::CaseInsensitive);
    return result;
}

} // namespace cte
