// Schema check of the outgoing CT-e texts: the mapping-file lookup and the validation, one at a time per process.
#include "cte/kvoCTe.h"
#include "cte/kvoCTeException.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFileInfo>

#include <mutex>

namespace cte {

namespace {

// Every validation of the process runs under this lock; an exception built while it is held takes the exception-log
// lock after it, never the other way round.
std::mutex& schemaLock()
{
    static std::mutex lock;
    return lock;
}

// Each error is followed by CR LF, so {"a", "b"} gives "a" CR LF "b" CR LF, and an empty list
// gives an empty text; splitTextLines turns it back into the same lines.
QString joinedErrors(const QStringList& errors)
{
    QString text;
    for (const QString& error : errors)
        text += error + QStringLiteral("\r\n");
    return text;
}

// The schema folder must exist; a relative one is taken from the program folder. Returns it with '/' at the end.
QString checkedSchemaFolder(const QString& folder)
{
    // Backslashes become slashes first; an empty text is left as it is and is not joined to the
    // program folder.
    QString path = platform::toSlashes(folder);
    if (!path.isEmpty() && !platform::isRootedPath(path))
        path = platform::programFolder() + path;
    if (!platform::directoryExists(path)) {
        // The message quotes the folder as given, not the resolved one, and the empty log folder
        // puts the line in the program folder.
        throw EkvoCTeSchemaNotFoundException(
            platform::delphiFormat(QStringLiteral("Invalid Schema Folder %s. Directory doesn´t exist."), {folder}),
            QString());
    }
    FixSlash(path);
    return path;
}

// A text that is not well-formed cannot be validated: a plain failure with the parser's reason.
void requireWellFormed(corvix::TkvoGovUtils& utils, const QString& aXML, const QString& xsdFile)
{
    if (utils.IsValidXml(aXML))
        return;
    QString reason = utils.ValidateSchemaErrors(aXML, xsdFile).value(0);
    const QString prefix = QStringLiteral("XML inválido: ");
    if (reason.startsWith(prefix))
        reason.remove(0, prefix.size());
    // This is a plain platform::Exception, outside the EkvoCTe family, and the message ends with
    // the text's first line, up to the first LF.
    throw platform::Exception(
        platform::delphiFormat(QStringLiteral("could not load xml %s [%s]"), {reason, aXML.section(u'\n', 0, 0)}));
}

QString raiseWhenErrors(const QStringList& found, const QString& aPathLogErro, QString* errors)
{
    // The text is stored before the raise, so a caller's errors string holds every error even
    // though the exception message carries only the first.
    const QString text = joinedErrors(found);
    if (errors)
        *errors = text;
    if (!found.isEmpty()) {
        throw EkvoCTeSchemaValidationException(
            platform::delphiFormat(QStringLiteral("O arquivo contém 1 ou mais erros no de validação de esquema %s"),
                                   {found.first()}),
            aPathLogErro);
    }
    return text;
}

} // namespace

// The key has 44 characters and the first 43 must be digits, weighted 2 to 9 from the right and
// cycling back to 2, then summed modulo 11; a remainder of 0 or 1 gives check digit 0 and any
// other r gives 11 - r (remainder 7 gives 4), which must be the last character.
bool chaveAcessoValida(const QString& chave)
{
    if (chave.size() != 44)
        return false;
    int sum = 0;
    int weight = 2;
    for (qsizetype i = 42; i >= 0; --i) {
        const QChar c = chave.at(i);
        if (c < u'0' || c > u'9')
            return false;
        sum += (c.unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    const int digit = rest < 2 ? 0 : 11 - rest;
    return chave.at(43) == QChar(u'0' + digit);
}

QString TkvoCTeXmlUtils::ValidarEsquemaXML(const QString& aXML, const QString& aURI, const QString& aFileNameXSD,
                                           const QString& aPathLogErro, QString* errors)
{
    if (errors)
        errors->clear();
    if (!platform::fileExists(aFileNameXSD)) {
        throw EkvoCTeFileNotFoundException(
            platform::delphiFormat(QStringLiteral("Arquivo de esquema: %s não encontrado."), {aFileNameXSD}),
            aPathLogErro);
    }
    if (aURI.isEmpty()) {
        throw EkvoCTeCheckParams(QStringLiteral("URI deve ser informado para realizar a validação de Esquema"),
                                 aPathLogErro);
    }
    corvix::TkvoGovUtils utils;
    // The lock is taken after the two argument checks, so their exceptions are built without it;
    // everything from the folder check to the validation runs under it.
    const std::lock_guard lock(schemaLock());
    const QString folder = checkedSchemaFolder(QFileInfo(platform::toSlashes(aFileNameXSD)).path());
    const QString xsd = folder + QFileInfo(aFileNameXSD).fileName();
    requireWellFormed(utils, aXML, xsd);
    return raiseWhenErrors(utils.ValidateSchemaErrors(aXML, xsd), aPathLogErro, errors);
}

QString TkvoCTeXmlUtils::ValidarEsquemaXML(const QString& aXML, const QString& aDiretorioEsquemas,
                                           const QString& aPathLogErro, QString* errors)
{
    if (errors)
        errors->clear();
    corvix::TkvoGovUtils utils;
    const std::lock_guard lock(schemaLock());
    const QString folder = checkedSchemaFolder(aDiretorioEsquemas);
    // The schemas come from the document's own hints: pairs of namespace and file name, files found in the folder.
    QString hints;
    // Without a schemaLocation attribute on the root, nothing is validated and the errors text
    // comes back empty.
    if (!utils.XPathSelectSingleNode(aXML, QStringLiteral("/*/@*[local-name()=\"schemaLocation\"]"), hints, QString(),
                                     true))
        return raiseWhenErrors({}, aPathLogErro, errors);
    // The hints read as namespace, file, namespace, file, so odd indexes are the files: "ns1
    // x/a.xsd ns2 b.xsd" checks a.xsd and then b.xsd, both in the schema folder, because a hint's
    // own folder is dropped and a trailing namespace with no file is skipped.
    const QStringList parts = platform::delphiTrim(hints).split(QStringLiteral(" "), Qt::SkipEmptyParts);
    QStringList found;
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        const QString xsd = folder + QFileInfo(parts.at(i)).fileName();
        if (!platform::fileExists(xsd)) {
            throw EkvoCTeFileNotFoundException(
                platform::delphiFormat(QStringLiteral("Arquivo de esquema: %s não encontrado."), {xsd}), aPathLogErro);
        }
        requireWellFormed(utils, aXML, xsd);
        // Errors from every schema are gathered before one raise, but a missing file or a
        // malformed text stops the loop at once.
        found += utils.ValidateSchemaErrors(aXML, xsd);
    }
    return raiseWhenErrors(found, aPathLogErro, errors);
}

void TkvoCustomCTe::ValidarXML(const QString& aXml, const QString& aURI, const QString& aFileNameXSD)
{
    RunSchemaCheck(aXml, [&](QString& errors) {
        (void)TkvoCTeXmlUtils::ValidarEsquemaXML(aXml, aURI, aFileNameXSD, GetDiretorioLogErro(), &errors);
    });
}

void TkvoCustomCTe::ValidarXML(const QString& aXml, const QString& aDiretorioEsquemas)
{
    RunSchemaCheck(aXml, [&](QString& errors) {
        const QString folder = aDiretorioEsquemas.isEmpty() ? GetDiretorioEsquemas() : aDiretorioEsquemas;
        (void)TkvoCTeXmlUtils::ValidarEsquemaXML(aXml, folder, GetDiretorioLogErro(), &errors);
    });
}

void TkvoCustomCTe::RunSchemaCheck(const QString& aXml, const std::function<void(QString& errors)>& validate)
{
    // ErrosValidador receives what was found also when the check raises.
    QString errors;
    try {
        // When fValidarEsquemaAntesEnvio is off, nothing is checked and fErrosValidador is rebuilt
        // from the empty text.
        if (fValidarEsquemaAntesEnvio) {
            validate(errors);
            CheckCarriedKeys(aXml, errors);
        }
    } catch (...) {
        fErrosValidador = splitTextLines(errors);
        throw;
    }
    fErrosValidador = splitTextLines(errors);
}

void TkvoCustomCTe::CheckCarriedKeys(const QString& aXml, QString& errors)
{
    if (!errors.isEmpty())
        return;
    // The selection's return value is not tested; only the keys it puts here are checked, each one
    // a chave under infNFe inside the infDoc of infCTeNorm.
    QStringList keys;
    (void)GetGovUtils().XPathSelectNodes(
        aXml,
        QStringLiteral("//*[local-name()=\"infCte\"]//*[local-name()=\"infCTeNorm\"]//*[local-name()=\"infDoc\"]"
                       "//*[local-name()=\"infNFe\"]//*[local-name()=\"chave\"]"),
        keys, QString(), true);
    QStringList invalid;
    for (const QString& key : std::as_const(keys)) {
        if (!chaveAcessoValida(key))
            invalid.append(key);
    }
    if (invalid.isEmpty())
        return;
    // All bad keys, joined by commas, become a single errors line, so fErrosValidador ends up with
    // one entry naming them all.
    errors = invalid.join(u',');
    throw EkvoCTeException(
        platform::delphiFormat(QStringLiteral("O arquivo contém 1 ou mais NFe´s transportadas com chave inválida: %s"),
                               {errors}),
        GetDiretorioLogErro());
}

void TkvoCTe::ValidarXMLCTe(const QString& aXML, const QString& aMethodName, bool aVersaoSimplificada)
{
    // The document counts as simplified when the caller says so or when the text itself is a
    // simplified CT-e; schemaLocation is looked for as plain text anywhere in the XML.
    const bool simplificado = aVersaoSimplificada || TkvoCTEUtils::isXMlSimplificado(aXML);
    const bool possuiXSDLocation = aXML.contains(QStringLiteral("schemaLocation"));
    // A simplified text with hints validates against the version's SIMP folder, and one without
    // hints uses the SIMP mapping; a full text with hints passes an empty folder, so ValidarXML
    // falls back to the configured folder rather than the version one, and one without hints uses
    // the version folder's mapping.
    if (simplificado && possuiXSDLocation)
        ValidarXML(aXML, ObterDiretorioEsquemasCompleto(true));
    else if (simplificado)
        ValidarXML(aXML, GetURIEsquema(), GetXSDFileName(aMethodName, true));
    else if (possuiXSDLocation)
        ValidarXML(aXML, QString());
    else
        ValidarXML(aXML, GetURIEsquema(), GetXSDFileName(aMethodName, false));
}

QString TkvoCTe::ObterDiretorioEsquemasCompleto(bool aVersaoSimplificada)
{
    QString folder = GetGovUtils().ExpandPath(GetDiretorioEsquemas());
    FixSlash(folder);
    // For example, schemas in /app/Esquemas with a version text of 4.00 give
    // /app/Esquemas/4.00/SIMP/ for the simplified layout and /app/Esquemas/4.00/ otherwise.
    return folder + VersaoManualStr() + (aVersaoSimplificada ? QStringLiteral("/SIMP/") : QStringLiteral("/"));
}

QString TkvoCTe::GetXSDFileName(const QString& aMethodName, bool aVersaoSimplificada)
{
    const QString folder = ObterDiretorioEsquemasCompleto(aVersaoSimplificada);
    const QString mapping = folder + GetMappingFileName();
    if (!platform::fileExists(mapping)) {
        throw EkvoCTeFileNotFoundException(
            platform::delphiFormat(QStringLiteral("Arquivo %s utilizado na validação de esquema, não foi encontrado"),
                                   {mapping}),
            GetDiretorioLogErro());
    }
    const QString value = platform::IniFile(mapping).readString(QStringLiteral("ValidarXML"), aMethodName, QString());
    if (value.isEmpty()) {
        throw EkvoCTeCheckParams(
            platform::delphiFormat(QStringLiteral("Não foi encontrado mapeamento de esquema XML para o comando %s"),
                                   {aMethodName}),
            GetDiretorioLogErro());
    }
    // The mapped value is relative to the version folder and its separators become slashes, so
    // sub\a.xsd gives folder + sub/a.xsd.
    return folder + platform::toSlashes(value);
}

} // namespace cte
