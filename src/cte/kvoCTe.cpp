/*
 * Sets the component's defaults once at construction, keeps the print settings' version text in
 * step with the manual version, and creates those settings lazily. Templates are looked up under a
 * key built from the current version and state, so changing either later changes which template is
 * read. Platform lookup failures come out as EkvoCTeException.
 */
#include "cte/kvoCTe.h"

#include "cte/kvoCTeException.h"
#include "platform/uf.h"

namespace cte {

TkvoCTe::TkvoCTe()
{
    // Filled here rather than from the base constructor, where the override could not be reached yet.
    LoadLocal();
    // FDacteSettings is still null here, so only the version is stored; the settings object
    // created just below copies VersaoManualStr itself.
    SetVersaoManual(TVersaoManualCTe::vm300);
    SetConexaoSegura(false);
    fMaxSizeLoteEnvio = 500;
    FAnexarDactePdf = true;
    SetMappingFileName(QStringLiteral("MappingCTe.txt"));
    SetMappingFileNameCCe(QStringLiteral("MappingCCeCTe.txt"));
    (void)GetDacteSettings();
    FAtualizarArquivoServidores = true;
}

TkvoCTe::~TkvoCTe() = default;

void TkvoCTe::LoadLocal()
{
    fLocalList.append(platform::ufLines());
}

void TkvoCTe::SetVersaoManual(TVersaoManualCTe Value)
{
    fVersaoManual = Value;
    SetVersaoManualCustom(Value);
    // Once the print settings exist, each version change also rewrites their VersaoManual text.
    if (FDacteSettings)
        FDacteSettings->VersaoManual = VersaoManualStr();
}

TDacteSettings& TkvoCTe::GetDacteSettings()
{
    if (!FDacteSettings) {
        FDacteSettings = std::make_unique<TDacteSettings>(this);
        FDacteSettings->VersaoManual = VersaoManualStr();
    }
    return *FDacteSettings;
}

QString TkvoCTe::LoadTemplate(const QString& aXMLFileName)
{
    const QString key = VersaoManualStr() + u'\\' + GetLocal() + u'\\' + aXMLFileName;
    try {
        return TkvoCustomCTe::LoadTemplate(key);
    } catch (const platform::Exception& e) {
        // Only platform::Exception is translated, carrying the error-log directory; other
        // exception types pass through unchanged.
        throw EkvoCTeException(e.message(), GetDiretorioLogErro());
    }
}

} // namespace cte
