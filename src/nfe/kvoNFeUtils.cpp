/*
 * Turns configuration texts into the component's enumerations and back, builds request codes, cuts
 * element text out of XML by plain search, and normalises configured paths against the program
 * folder. The enum readers either throw a family exception carrying the log folder or fall back to
 * a default. The path helpers go through GetActualDir and FixSlash, so a missing program folder
 * surfaces as an exception from them.
 */
#include "nfe/kvoNFeUtils.h"

#include "nfe/kvoNFeException.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uf.h"

#include <array>
#include <utility>

namespace nfe {

namespace {

// Index i is the text of TVersaoManual ordinal i in both directions, so the order must follow the
// enumeration.
const std::array<QString, 6> kVersaoTexts = {
    QStringLiteral("2.0.2a"), QStringLiteral("3.0"),  QStringLiteral("4.0"),
    QStringLiteral("5.0"),    QStringLiteral("5.0a"), QStringLiteral("6.0"),
};

// On a miss, result keeps the caller's default, which the readers then either return or skip by
// throwing.
template <typename Enum, std::size_t N>
bool matchUpper(const QString& value, const std::array<const char16_t*, N>& names, Enum& result)
{
    const std::optional<Enum> found = platform::enumFromUpperName<Enum>(value, names);
    if (found)
        result = *found;
    return found.has_value();
}

} // namespace

QString VersaoManualToStr(TVersaoManual aVersao)
{
    const auto index = static_cast<std::size_t>(aVersao);
    // A value outside 0..5 gives ""; a negative ordinal cast to size_t becomes huge and fails the
    // same test.
    return index < kVersaoTexts.size() ? kVersaoTexts.at(index) : QString();
}

TVersaoManual StrToVersaoManual(const QString& aVersao, const QString& aPathLog)
{
    for (std::size_t i = 0; i < kVersaoTexts.size(); ++i) {
        if (aVersao == kVersaoTexts.at(i))
            return static_cast<TVersaoManual>(i);
    }
    throw EkvoNFeVersaoManualException(
        platform::delphiFormat(QStringLiteral("Versão do Manual informada: %s não é suportada. \r"
                                              "Utilize: 2.0.2a, 3.0, 4.0, 5.0, 5.0a ou 6.0"),
                               {aVersao}),
        aPathLog);
}

TModoOperacao StrToModoOperacao(const QString& aValue, const QString& aPathLog)
{
    static const std::array<const char16_t*, 4> names = {u"NORMAL", u"SVCAN", u"SVCRS", u"EPEC"};
    TModoOperacao result = moNormal;
    if (matchUpper(aValue, names, result))
        return result;
    throw EkvoNFeModoOperacaoException(
        platform::delphiFormat(QStringLiteral("Modo Operação informado: %s não é suportado. \r"
                                              "Utilize: Normal, EPEC, SVCAN ou SVCRS"),
                               {aValue}),
        aPathLog);
}

TUseTLS StrToUseTLS(const QString& aUseTLS, const QString& aPathLog)
{
    static const std::array<const char16_t*, 4> names = {u"NOTLSSUPPORT", u"USEIMPLICITTLS", u"USEREQUIRETLS",
                                                         u"USEEXPLICITTLS"};
    TUseTLS result = utNoTLSSupport;
    if (matchUpper(aUseTLS, names, result))
        return result;
    throw EkvoNFeModoOperacaoException(
        platform::delphiFormat(QStringLiteral("UseTLS informado: %s não é suportado. \r"
                                              "Utilize: NoTLSSupport, UseImplicitTLS, UseRequireTLS ou UseExplicitTLS"),
                               {aUseTLS}),
        aPathLog);
}

TCertificadoKind StrToTipoCertificado(const QString& aTipoCertificado)
{
    static const std::array<const char16_t*, 5> names = {u"MEMORY", u"LOCALMACHINE", u"FILE", u"ACTIVEDIRECTORY",
                                                         u"SMARTCARD"};
    TCertificadoKind result = ckFile;
    // Both outcomes of a miss give ckFile, so an unreadable value falls back to a file
    // certificate.
    return matchUpper(aTipoCertificado, names, result) ? result : ckFile;
}

TImprimirFrenteVersoKind StrToImprimirFrenteVerso(const QString& aImprimirFrenteVerso)
{
    static const std::array<const char16_t*, 3> names = {u"DESABILITADO", u"VERTICAL", u"HORIZONTAL"};
    TImprimirFrenteVersoKind result = fvDesabilitado;
    return matchUpper(aImprimirFrenteVerso, names, result) ? result : fvDesabilitado;
}

QString GetTipoAmbiente(TAmbienteKind aAmbiente)
{
    // Any value other than akProducao, an out-of-range cast included, gives "2".
    return aAmbiente == akProducao ? QStringLiteral("1") : QStringLiteral("2");
}

QString GetDescricaoManifestacao(TTipoManifestacaoDestinatario aTipoEvento)
{
    switch (aTipoEvento) {
    case tmdConfirmacaoOperacao:
        return QStringLiteral("Confirmacao da Operacao");
    case tmdCienciaOperacao:
        return QStringLiteral("Ciencia da Operacao");
    case tmdDesconhecimentoOperacao:
        return QStringLiteral("Desconhecimento da Operacao");
    case tmdOperacaoNaoRealizada:
        return QStringLiteral("Operacao nao Realizada");
    }
    // Reached only for a value outside the four cases, such as a cast 210230.
    return {};
}

QString GetCodeUF(const QString& aUF)
{
    // The 27 states in the order of the UF table, then the national environment.
    for (const platform::UfEntry& uf : platform::kUfTable) {
        if (platform::sameTextAscii(aUF, QString::fromUtf16(uf.sigla)))
            return QString::fromUtf16(uf.codigo);
    }
    // "AN" is tried only after no state in the table matched.
    return platform::sameTextAscii(aUF, QStringLiteral("AN")) ? QStringLiteral("91") : QString();
}

QString GetValueTag(const QString& aTag, const QString& aTxt)
{
    QString work = aTxt;
    work.replace(QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"), QStringLiteral(">"));
    const qsizetype open = work.indexOf(u'<' + aTag + u'>');
    // Positions as the text search counts them: a missing opening tag starts the cut right after position 0.
    const qsizetype start = (open < 0 ? 0 : open + 1) + aTag.size() + 2;
    const qsizetype stop = work.indexOf(QStringLiteral("</") + aTag + u'>') + 1;
    const qsizetype length = stop - start;
    // A missing closing tag makes stop 0, and a closing tag before the opening one leaves stop
    // below start, so both give "".
    if (length <= 0)
        return {};
    return work.mid(start - 1, length);
}

bool kvoDirectoryExists(const QString& aDirectoryPath)
{
    return platform::directoryExists(aDirectoryPath);
}

QString GetActualDir(const QString& aPathLog)
{
    QString folder = platform::programFolder();
    // FixSlash adds the '/' only to an existing folder, so a missing one appears in the message in
    // its bare form.
    FixSlash(folder);
    if (!kvoDirectoryExists(folder))
        throw EkvoNFeDirNotFoundException(QStringLiteral("Não foi possível encontrar o Diretório Atual: ") + folder,
                                          aPathLog);
    return folder;
}

void FixSlash(QString& aPath)
{
    if (!aPath.isEmpty() && !platform::endsWithSeparator(aPath) && kvoDirectoryExists(aPath))
        aPath.append(u'/');
}

QString ExpandPathFull(const QString& aPath)
{
    QString result = aPath;
    QString base = GetActualDir(QString());
    FixSlash(base);
    // Only a relative text can name something below the program folder: an absolute path glued to the folder
    // would name a different place here, where on Windows such a text is never a valid name.
    const QString candidate = base + aPath;
    // Example: program folder "/opt/app/" and aPath "logs" naming an existing folder give
    // "/opt/app/logs", which gets its '/' below; a relative path naming nothing stays as given.
    if (!platform::isRootedPath(aPath) && (platform::fileExists(candidate) || kvoDirectoryExists(candidate)))
        result = candidate;
    if (kvoDirectoryExists(result))
        FixSlash(result);
    return result;
}

QString ExpandPath(const QString& aPath)
{
    // The program folder is passed as a callback, so GetActualDir runs, and can throw, only if the
    // resolver calls it.
    return platform::resolveAgainstProgramFolder(aPath, [] { return GetActualDir(QString()); });
}

void RemoveVersaoManualDoPath(QString& aPath)
{
    static const std::array<const char*, 4> markers = {"/VM30", "/VM40", "/VM50", "/VM60"};
    // The search runs on an upper-case, forward-slash copy; the position found then cuts the
    // original text, which keeps its own separators and case.
    const QString upper = platform::asciiUpper(platform::toSlashes(aPath));
    for (const char* marker : markers) {
        // A plain substring search, so "/VM400" also matches "/VM40", and the first marker of the
        // list that is found wins, not the first one in the path. Example: "C:\nfe\vm40\Schemas"
        // is cut to "C:\nfe".
        const qsizetype position = upper.indexOf(QLatin1String(marker));
        if (position >= 0) {
            aPath.truncate(position);
            break;
        }
    }
    FixSlash(aPath);
}

} // namespace nfe
