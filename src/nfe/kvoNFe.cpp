/*
 * Holds the NF-e component's settings. It builds the UF list from the platform table plus "AN" and
 * swaps the layout-version folder at the end of a path. It resolves folders for error logs, logs,
 * templates, schemas, temporary files, recipient files and downloads, several of them falling back
 * to a folder below the program folder. Getters expand the configured text and often store the
 * result; several setters also create the folder. The servers list is loaded from the production
 * or homologation file chosen by Ambiente. TkvoNFe adds its own defaults and re-reads these
 * settings after a version change.
 */
#include "nfe/kvoNFe.h"

#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uf.h"

#include <QDir>

namespace nfe {

namespace {

// Takes one field of each of the first 27 kUfTable entries, chosen by pick, as a QString.
template <typename Pick> std::array<QString, 27> ufColumn(Pick pick)
{
    std::array<QString, 27> column;
    for (std::size_t i = 0; i < column.size(); ++i)
        column[i] = QString::fromUtf16(pick(platform::kUfTable[i]));
    return column;
}

} // namespace

// Both arrays follow kUfTable's order, so UF_SIGLA[i] and UF_CODIGO[i] belong to the same state.
const std::array<QString, 27> UF_SIGLA = ufColumn([](const platform::UfEntry& uf) { return uf.sigla; });
const std::array<QString, 27> UF_CODIGO = ufColumn([](const platform::UfEntry& uf) { return uf.codigo; });

namespace {

// Creates the folder with its missing parents; whether it exists afterwards is the caller's test.
void forceDirectories(const QString& path)
{
    // An empty path is skipped; mkpath's result is ignored, so callers test the folder themselves.
    if (!path.isEmpty() && !kvoDirectoryExists(path))
        QDir().mkpath(platform::toSlashes(path));
}

} // namespace

TkvoCustomNFe::TkvoCustomNFe()
    : FCaracteresRemoverAcentos(QStringLiteral("áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª"))
    , FNomeCertificado(std::make_unique<TkvoCertStringNFe>())
    , FServersIni(std::make_unique<platform::IniFile>(QString()))
    , FDanfeSettings(std::make_unique<TDanfeSettings>())
{
    // FLocalList must be filled before any SetUF or GetLocalCode, since both only search it.
    LoadLocal();
}

TkvoCustomNFe::~TkvoCustomNFe() = default;

QString TkvoCustomNFe::PastaDoPrograma(const QString& aSubpasta)
{
    // GetActualDir is called with empty text, and the subfolder is appended directly to its
    // result.
    return GetActualDir(QString()) + aSubpasta;
}

// ---- UF ------------------------------------------------------------------------------------------------------------

void TkvoCustomNFe::LoadLocal()
{
    for (std::size_t i = 0; i < UF_SIGLA.size(); ++i)
        FLocalList.emplace_back(UF_SIGLA.at(i), UF_CODIGO.at(i));
    // "AN" with code "91" goes last, making 28 entries.
    FLocalList.emplace_back(QStringLiteral("AN"), QStringLiteral("91"));
}

void TkvoCustomNFe::SetUF(const QString& Value)
{
    for (const auto& [sigla, codigo] : FLocalList) {
        // ASCII names compare without regard to case, and the stored UF is the given text
        // upper-cased: "sp" becomes "SP".
        if (platform::sameTextAscii(sigla, Value)) {
            FUF = platform::asciiUpper(Value);
            return;
        }
    }
    throw EkvoCheckParams(platform::delphiFormat(QStringLiteral("a sigla da UF %s, é inválida."), {Value}),
                          DiretorioLogErro());
}

QString TkvoCustomNFe::GetLocalCode() const
{
    // Returns empty text when FUF matches no entry.
    for (const auto& [sigla, codigo] : FLocalList) {
        if (platform::sameTextAscii(sigla, FUF))
            return codigo;
    }
    return {};
}

// ---- Version -------------------------------------------------------------------------------------------------------

void TkvoCustomNFe::SetVersaoManual(TVersaoManual Value)
{
    fVersaoManual = Value;
    // Before the library object exists, the version in force is left unset.
    if (FGov)
        FVersaoEmVigor = fVersaoManual;
}

void TkvoCustomNFe::UpdatePathVersaoManual(QString& aPath)
{
    // The old version folder is stripped first, so repeated calls do not stack version folders.
    RemoveVersaoManualDoPath(aPath);
    // The range test keeps the index into folders within its six entries; the first two versions
    // share "vm30/".
    if (static_cast<int>(fVersaoManual) < static_cast<int>(vm202a) ||
        static_cast<int>(fVersaoManual) > static_cast<int>(vm60)) {
        throw EkvoNFeVersaoManualException(
            QStringLiteral("Não foi possível completar o processo. A versão do manual não é válida."),
            DiretorioLogErro());
    }
    static const std::array<QString, 6> folders = {
        QStringLiteral("vm30/"), QStringLiteral("vm30/"),  QStringLiteral("vm40/"),
        QStringLiteral("vm50/"), QStringLiteral("vm50a/"), QStringLiteral("vm60/"),
    };
    // A cut path that names no existing folder has no separator left at its end; the version folder still goes
    // below it, not glued to its last name.
    if (!aPath.isEmpty() && !platform::endsWithSeparator(aPath))
        aPath.append(u'/');
    aPath += folders.at(static_cast<std::size_t>(fVersaoManual));
}

// ---- Folders -------------------------------------------------------------------------------------------------------

QString TkvoCustomNFe::DiretorioLogErro()
{
    // The fallback is neither checked for existence nor created here; only SetDiretorioLogErro
    // creates a folder.
    const QString fallback = PastaDoPrograma(QStringLiteral("LogErro/"));
    if (FDiretorioLogErro.isEmpty())
        FDiretorioLogErro = fallback;
    // The stored value is expanded; a folder that does not exist reverts to the fallback.
    FDiretorioLogErro = ExpandPath(FDiretorioLogErro);
    if (!kvoDirectoryExists(FDiretorioLogErro))
        FDiretorioLogErro = fallback;
    return FDiretorioLogErro;
}

void TkvoCustomNFe::SetDiretorioLogErro(const QString& Value)
{
    const QString fallback = PastaDoPrograma(QStringLiteral("LogErro/"));
    FDiretorioLogErro = Value.isEmpty() ? fallback : Value;
    FDiretorioLogErro = ExpandPath(FDiretorioLogErro);
    // The folder is created before the existence test, so a creatable path is kept.
    forceDirectories(FDiretorioLogErro);
    if (!kvoDirectoryExists(FDiretorioLogErro))
        FDiretorioLogErro = fallback;
    // DiretorioLogErro re-resolves the folder, and the subclass hook receives that result.
    DiretorioLogErroAlterado(DiretorioLogErro());
}

QString TkvoCustomNFe::DiretorioLog()
{
    if (FDiretorioLog.isEmpty())
        FDiretorioLog = PastaDoPrograma(QStringLiteral("Log/"));
    // A '/' is added to the stored text, which is expanded again on every call.
    if (!platform::endsWithSeparator(FDiretorioLog))
        FDiretorioLog.append(u'/');
    return ExpandPath(FDiretorioLog);
}

QString TkvoCustomNFe::DiretorioTemplates()
{
    // Unlike the log folders, the default is a relative name left for ExpandPath to resolve.
    if (FDiretorioTemplates.isEmpty())
        FDiretorioTemplates = QStringLiteral("Templates/");
    // Only the folder part of the expanded path is kept before the version folder is added.
    QString result = platform::splitPath(ExpandPath(FDiretorioTemplates)).folder;
    UpdatePathVersaoManual(result);
    return result;
}

void TkvoCustomNFe::SetDiretorioTemplates(const QString& Value)
{
    // Reading the folder back raises EkvoNFeVersaoManualException when the current version is out
    // of range.
    FDiretorioTemplates = Value;
    (void)DiretorioTemplates();
}

QString TkvoCustomNFe::DiretorioEsquemas()
{
    if (FDiretorioEsquemas.isEmpty())
        FDiretorioEsquemas = QStringLiteral("Esquemas/");
    QString result = platform::splitPath(ExpandPath(FDiretorioEsquemas)).folder;
    UpdatePathVersaoManual(result);
    return result;
}

QString TkvoCustomNFe::GetDirTemp()
{
    // Fetched once from the utility object and cached; later calls return the cached folder.
    if (fDirTemp.isEmpty())
        fDirTemp = ExpandPath(GetGovUtils().GetSpecialDirectories(1));
    return fDirTemp;
}

QString TkvoCustomNFe::DiretorioTemporario()
{
    // The temporary folder is created again on each call.
    forceDirectories(GetDirTemp());
    return fDirTemp;
}

void TkvoCustomNFe::SetDiretorioTemporario(const QString& Value)
{
    // An empty value keeps the current temporary folder.
    if (!Value.isEmpty())
        fDirTemp = ExpandPath(Value);
    forceDirectories(GetDirTemp());
}

// ---- Servers lists -------------------------------------------------------------------------------------------------

QString TkvoCustomNFe::ArquivoServidoresHom() const
{
    return ExpandPath(FArquivoServidoresHom);
}

QString TkvoCustomNFe::ArquivoServidoresProd() const
{
    return ExpandPath(FArquivoServidoresProd);
}

platform::IniFile& TkvoCustomNFe::GetServersIni()
{
    // The file is reloaded on every call, so a change of Ambiente takes effect at the next use.
    LoadServers();
    return *FServersIni;
}

void TkvoCustomNFe::LoadServers()
{
    LoadIniFile(Ambiente() == akProducao ? ArquivoServidoresProd() : ArquivoServidoresHom());
}

void TkvoCustomNFe::LoadIniFile(const QString& FileName)
{
    QString fullName;
    // fullName receives the resolved name, used only in the error message.
    if (!platform::openServerList(
            FServersIni, FileName, [](const QString& folder) { return ExpandPath(folder); }, fullName)) {
        throw EkvoFileNotFoundException(
            platform::delphiFormat(QStringLiteral("O arquivo de servidores informado não existe: %s"), {fullName}),
            DiretorioLogErro());
    }
}

// ---- TkvoNFe -------------------------------------------------------------------------------------------------------

TkvoNFe::TkvoNFe()
{
    // These override the base class's defaults for the same settings.
    FAnexarDanfePDF = true;
    FAtualizarArquivoServidores = true;
    FDiagnosticMode = true;
}

TkvoNFe::~TkvoNFe() = default;

void TkvoNFe::SetVersaoManual(TVersaoManual Value)
{
    // The base class records the version first, so UpdateNFeData re-reads the folders with the new
    // version folder.
    TkvoCustomNFe::SetVersaoManual(Value);
    UpdateNFeData();
}

void TkvoNFe::UpdateNFeData()
{
    (void)DiretorioLogErro();
    (void)DiretorioLog();
    (void)DiretorioTemplates();
    (void)DiretorioEsquemas();
    (void)GetNomeCertificado();
    // The servers list is opened only when its file exists, so a missing file raises nothing here.
    const QString servidores = Ambiente() == akProducao ? ArquivoServidoresProd() : ArquivoServidoresHom();
    if (platform::fileExists(servidores))
        (void)GetServersIni();
}

QString TkvoNFe::DiretorioXmlDestinatario()
{
    if (fDiretorioXmlDestinatario.isEmpty())
        fDiretorioXmlDestinatario = PastaDoPrograma(QStringLiteral("XmlDestinatario/"));
    return ExpandPath(fDiretorioXmlDestinatario);
}

void TkvoNFe::SetDiretorioXmlDestinatario(const QString& Value)
{
    // A given value is stored expanded; the fallback is stored as is and expanded by the getter.
    fDiretorioXmlDestinatario =
        Value.isEmpty() ? PastaDoPrograma(QStringLiteral("XmlDestinatario/")) : ExpandPath(Value);
    forceDirectories(fDiretorioXmlDestinatario);
}

QString TkvoNFe::DiretorioDownloads()
{
    if (FDiretorioDownloads.isEmpty())
        FDiretorioDownloads = PastaDoPrograma(QStringLiteral("Downloads/"));
    return ExpandPath(FDiretorioDownloads);
}

void TkvoNFe::SetDiretorioDownloads(const QString& Value)
{
    // The same rule as for the recipient folder: a given value is expanded before it is stored,
    // and the folder is created.
    FDiretorioDownloads = Value.isEmpty() ? PastaDoPrograma(QStringLiteral("Downloads/")) : ExpandPath(Value);
    forceDirectories(FDiretorioDownloads);
}

} // namespace nfe
