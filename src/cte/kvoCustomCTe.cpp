// Settings of the component: construction defaults, the state list rule and the folder rules.
#include "cte/kvoCustomCTe.h"

#include "cte/kvoCTeException.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>

namespace cte {

namespace {

// Creates a missing folder with all its parents; an existing one is left alone.
void ensureFolder(const QString& folder)
{
    // An empty setting means no folder and nothing is created. mkpath makes every missing parent
    // in one call.
    if (!folder.isEmpty() && !TkvoCTEUtils::kvoDirectoryExists(folder))
        QDir().mkpath(folder);
}

// An expanded folder, created when missing and then given its trailing separator, so that a file name can be glued
// to it right away (the exception logs are).
QString expandAndCreate(const QString& setting)
{
    // ExpandPath gives an existing folder its trailing '/', but not a missing one. So after
    // creating the folder the setting is expanded again. Example: "Log\\" with the program folder
    // /opt/app/ first gives "/opt/app/Log". The folder is then created, and the second expansion
    // gives "/opt/app/Log/".
    QString folder = TkvoCTEUtils::ExpandPath(setting);
    if (!folder.isEmpty() && !TkvoCTEUtils::kvoDirectoryExists(folder)) {
        ensureFolder(folder);
        folder = TkvoCTEUtils::ExpandPath(setting);
    }
    return folder;
}

// Keeps the text through its last separator: an existing folder (which ends with one) yields itself, a missing one
// its parent.
QString cutToFolder(const QString& path)
{
    return platform::splitPath(path).folder;
}

} // namespace

// The server list starts on an empty file name; LoadIniFile hands this pointer to openServerList
// at every lookup.
TkvoCustomCTe::TkvoCustomCTe()
    : fServersIni(std::make_unique<platform::IniFile>(QString()))
    , FCaracteresRemoverAcentos(DefaultCaracteresRemoverAcentos())
{
    // The state list is filled by the concrete component's constructor (LoadLocal cannot dispatch from here).
    fNomeCertificado.SetOnSetText([this](const QString& aText) { SetNomeCert(aText); });
}

TkvoCustomCTe::~TkvoCustomCTe() = default;

QString TkvoCustomCTe::DefaultCaracteresRemoverAcentos()
{
    return QStringLiteral("áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª");
}

void TkvoCustomCTe::SetLocal(const QString& Value)
{
    // Each entry is "state=code", and only the text before the first '=' is compared. Value is
    // stored as typed, so "sp" matching an "SP=..." entry leaves fLocal as "sp", and GetWSAddress
    // reads that section name.
    for (const QString& entry : std::as_const(fLocalList)) {
        if (platform::sameTextAscii(entry.section(u'=', 0, 0), Value)) {
            fLocal = Value;
            return;
        }
    }
    throw EkvoCTeException(platform::delphiFormat(QStringLiteral("Valor inválido para Local: %s"), {Value}),
                           GetDiretorioLogErro());
}

QString TkvoCustomCTe::GetLocalCode() const
{
    // Returns everything after the first '=', and empty when the state is not listed (for instance
    // before LoadLocal filled the list).
    for (const QString& entry : fLocalList) {
        if (platform::sameTextAscii(entry.section(u'=', 0, 0), fLocal))
            return entry.section(u'=', 1);
    }
    return {};
}

QString TkvoCustomCTe::GetTipoAmbiente() const
{
    // Any other environment value gives an empty text.
    switch (fAmbiente) {
    case TAmbienteKind::akProducao:
        return QStringLiteral("1");
    case TAmbienteKind::akHomologacao:
        return QStringLiteral("2");
    }
    return {};
}

QString TkvoCustomCTe::GetDiretorioLog()
{
    // The default is stored back into the setting; expandAndCreate then creates the folder under
    // the program folder.
    if (fDiretorioLog.isEmpty())
        fDiretorioLog = QStringLiteral("Log\\");
    return expandAndCreate(fDiretorioLog);
}

QString TkvoCustomCTe::GetDiretorioLogErro()
{
    // Unlike the log folder, the default is not stored, so the field stays empty until a non-empty
    // value is set.
    return expandAndCreate(FDiretorioLogErro.isEmpty() ? QStringLiteral("LogErro\\") : FDiretorioLogErro);
}

void TkvoCustomCTe::SetDiretorioLogErro(const QString& Value)
{
    // An empty value keeps the previous folder; otherwise the expanded, created folder with its
    // '/' is stored.
    if (Value.isEmpty())
        return;
    FDiretorioLogErro = expandAndCreate(Value);
}

QString TkvoCustomCTe::GetDiretorioEsquemas()
{
    // A leading single '\' still counts as relative, so the default lands in the program folder.
    // cutToFolder keeps an existing "/opt/app/Esquemas/" but turns a missing one into "/opt/app/";
    // the folder is never created here.
    if (fDiretorioEsquemas.isEmpty())
        fDiretorioEsquemas = QStringLiteral("\\Esquemas");
    return cutToFolder(TkvoCTEUtils::ExpandPath(fDiretorioEsquemas));
}

QString TkvoCustomCTe::GetDiretorioTemplates()
{
    if (fDiretorioTemplates.isEmpty())
        fDiretorioTemplates = QStringLiteral("Templates\\");
    return cutToFolder(TkvoCTEUtils::ExpandPath(fDiretorioTemplates));
}

void TkvoCustomCTe::SetDiretorioTemplates(const QString& Value)
{
    fDiretorioTemplates = Value;
    // FAllowedElementsFile is derived only here, so templates must be set before GetGov pushes it
    // to the signer. When the folder comes back empty, FixSlash leaves it empty and the file name
    // stands alone.
    QString folder = GetDiretorioTemplates();
    FixSlash(folder);
    FAllowedElementsFile = folder + QStringLiteral("elementospermitidos.bin");
}

QString TkvoCustomCTe::GetDiretorioTemporario()
{
    // The default is the machine-wide application data folder (index 1). It is created when
    // missing and then re-expanded to gain its '/'.
    if (FDiretorioTemporario.isEmpty())
        FDiretorioTemporario = TkvoCTEUtils::ExpandPath(TkvoCTEUtils::GetDiretoriosEspeciais(1));
    if (!TkvoCTEUtils::kvoDirectoryExists(FDiretorioTemporario)) {
        ensureFolder(FDiretorioTemporario);
        FDiretorioTemporario = TkvoCTEUtils::ExpandPath(FDiretorioTemporario);
    }
    return FDiretorioTemporario;
}

void TkvoCustomCTe::SetDiretorioTemporario(const QString& Value)
{
    if (Value.isEmpty())
        return;
    FDiretorioTemporario = expandAndCreate(Value);
}

QString TkvoCustomCTe::GetDiretorioXmlTomadorServico()
{
    if (FDiretorioXmlTomadorServico.isEmpty())
        FDiretorioXmlTomadorServico = QStringLiteral("XmlTomadorServico\\");
    // This getter and its setter expand through the utility object. Each GetGovUtils call creates
    // that object on first use and re-hooks its events.
    const QString folder = GetGovUtils().ExpandPath(FDiretorioXmlTomadorServico);
    if (!folder.isEmpty() && !TkvoCTEUtils::kvoDirectoryExists(folder)) {
        ensureFolder(folder);
        return GetGovUtils().ExpandPath(FDiretorioXmlTomadorServico);
    }
    return folder;
}

void TkvoCustomCTe::SetDiretorioXmlTomadorServico(const QString& Value)
{
    // The stored value is the expanded path, so only a repeat of that exact text is skipped.
    // Unlike the temporary folder, an empty value is not skipped.
    if (Value == FDiretorioXmlTomadorServico)
        return;
    QString folder = GetGovUtils().ExpandPath(Value);
    if (!folder.isEmpty() && !TkvoCTEUtils::kvoDirectoryExists(folder)) {
        ensureFolder(folder);
        folder = GetGovUtils().ExpandPath(Value);
    }
    FDiretorioXmlTomadorServico = folder;
}

QString TkvoCustomCTe::GetArquivoServidoresHom()
{
    // A file name, not a folder, so no '/' is appended; a relative name resolves in the program
    // folder.
    if (fArquivoServidoresHom.isEmpty())
        fArquivoServidoresHom = QStringLiteral("cteServidoresHom.ini");
    return TkvoCTEUtils::ExpandPath(fArquivoServidoresHom);
}

QString TkvoCustomCTe::GetArquivoServidoresProd()
{
    if (fArquivoServidoresProd.isEmpty())
        fArquivoServidoresProd = QStringLiteral("cteServidoresProd.ini");
    return TkvoCTEUtils::ExpandPath(fArquivoServidoresProd);
}

void TkvoCustomCTe::SetMappingFileName(const QString& Value)
{
    if (Value != fMappingFile)
        fMappingFile = Value;
}

void TkvoCustomCTe::SetMappingFileNameCCe(const QString& Value)
{
    // A non-empty existing file is kept as given. Anything else is built from the raw schemas
    // setting, not from GetDiretorioEsquemas's default. Example: schemas "/opt/app/Esquemas/" and
    // a missing "Map.txt" give "/opt/app/Esquemas/" + version + "/Map.txt".
    if (!Value.isEmpty() && Value == fMappingFileCCe)
        return;
    if (!Value.isEmpty() && platform::fileExists(Value)) {
        fMappingFileCCe = Value;
        return;
    }
    QString folder = TkvoCTEUtils::ExpandPath(fDiretorioEsquemas);
    FixSlash(folder);
    const QString name = Value.isEmpty() ? QStringLiteral("MappingCCeCTe.txt") : platform::toSlashes(Value);
    fMappingFileCCe = folder + VersaoManualStr() + u'/' + name;
}

void TkvoCustomCTe::SetModoOperacao(TModoOperacao Value)
{
    FModoOperacao = Value;
    ConfigurarModoOperacao();
}

void TkvoCustomCTe::ConfigurarModoOperacao()
{
    // FixDir first cuts each name back to its prefix, and the getters then expand that prefix.
    // Example: "/opt/app/old-cteServidoresHom.ini" is cut to "/opt/app/old-" and rebuilt as
    // "/opt/app/old-cteServidoresHom.ini". A name without the stem becomes its folder plus the
    // standard name.
    FixDir();
    fArquivoServidoresHom = GetArquivoServidoresHom() + QStringLiteral("cteServidoresHom.ini");
    fArquivoServidoresProd = GetArquivoServidoresProd() + QStringLiteral("cteServidoresProd.ini");
}

void TkvoCustomCTe::FixDir()
{
    // Keeps what comes before the standard stem (the folder, and any prefix such as "old-"). A name without the stem
    // keeps its folder, so the standard name is then looked for in the configured folder.
    const auto keepBeforeStem = [](const QString& expanded, const QString& stem) {
        // The stem match is case-sensitive, so "CTeServidoresHom.ini" falls back to its folder.
        const qsizetype at = expanded.indexOf(stem, 0, Qt::CaseSensitive);
        return at >= 0 ? expanded.left(at) : cutToFolder(expanded);
    };
    fArquivoServidoresHom = keepBeforeStem(GetArquivoServidoresHom(), QStringLiteral("cteServidoresHom"));
    fArquivoServidoresProd = keepBeforeStem(GetArquivoServidoresProd(), QStringLiteral("cteServidoresProd"));
}

TkvoEmailSettings& TkvoCustomCTe::GetEmailSettings()
{
    if (!FEmailSettings)
        FEmailSettings = std::make_unique<TkvoEmailSettings>();
    return *FEmailSettings;
}

platform::IniFile& TkvoCustomCTe::GetConfigINI()
{
    // Without an earlier ReplaceConfigINI this opens cteConfig.ini in the program folder.
    if (!fConfigINI)
        fConfigINI = std::make_unique<platform::IniFile>(GetINIFilePath(QString()));
    return *fConfigINI;
}

void TkvoCustomCTe::ReplaceConfigINI(const QString& aFileName)
{
    // The previous object is destroyed here, so a reference taken from GetConfigINI must not be
    // kept across this call.
    fConfigINI = std::make_unique<platform::IniFile>(aFileName);
}

QString TkvoCustomCTe::GetINIFilePath(const QString& aConfigFile)
{
    const QString name = QStringLiteral("cteConfig.ini");
    // Order tried: empty name; the file as given; cteConfig.ini in the given file's existing
    // folder; the same file name in the program folder; cteConfig.ini in the program folder.
    // Example: "/x/meu.ini" with /x missing gives the program folder + "meu.ini" if that file
    // exists.
    if (aConfigFile.isEmpty())
        return TkvoCTEUtils::GetActualDir() + name;
    const QString path = platform::toSlashes(aConfigFile);
    if (platform::fileExists(path))
        return path;
    const QString folder = cutToFolder(path);
    if (!folder.isEmpty() && TkvoCTEUtils::kvoDirectoryExists(folder))
        return folder + name;
    // FixSlash is needed because this folder comes from the utility object rather than
    // TkvoCTEUtils::GetActualDir, which already ends with '/'.
    QString program = GetGovUtils().GetActualDir();
    FixSlash(program);
    const QString fileName = path.mid(folder.size());
    if (!fileName.isEmpty() && platform::fileExists(program + fileName))
        return program + fileName;
    return program + name;
}

} // namespace cte
