#pragma once

#include "platform/exception.h"
#include "platform/loggedexception.h"

#include <QString>

#include <functional>

namespace nfe {

// Root of the NF-e component's failures. Building one appends a line to its branch's log file in the folder the
// raising code gives (the program folder when it gives none), so a failure leaves a trace even when a caller
// swallows it. The line names the most-derived class: each class hands its name down through the protected
// constructor, because a virtual call from the root's constructor would only see the root.
class EkvoException : public platform::LoggedException<platform::Exception> {
public:
    // Called at the end of every construction; nothing in the system sets it.
    static std::function<void(const EkvoException&)> OnError;

protected:
    using ClassTag = platform::ExceptionClassTag;

    EkvoException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName);

    virtual void DoError();
};

// The component's own branch: "nfe_exception.log".
PLATFORM_LOGGED_EXCEPTION_BRANCH(EkvoNFeException, EkvoException, "nfe_exception.log")

// The events client's branch: "nfeeventos_exception.log".
PLATFORM_LOGGED_EXCEPTION_BRANCH(EkvoNFeEventosException, EkvoException, "nfeeventos_exception.log")

#define KVO_NFE_EXCEPTION(Name, Parent) PLATFORM_LOGGED_EXCEPTION(Name, Parent)

// Raised by the component and the events client.
KVO_NFE_EXCEPTION(EkvoNFeConfigException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeEnviarManifestacaoDestinatario, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeVersaoManualException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeModoOperacaoException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeEventosCNPJInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosCPFInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosCNPJCPFInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosFusoHorarioInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosDataHoraInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosChaveInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosJustificativaInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosTipoEventoException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeUFInvalidaException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeCNPJInvalidoException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeChaveInvalidaException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeCPFInvalidoException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeNSUInvalidaException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDescompactarXMLException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDFeException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoCheckParams, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoFileNotFoundException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoInvalidSigner, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventosAddressException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoRetException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeDirNotFoundException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoFileNotFoundException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoCheckParams, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoTemplateNotFoundException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoSchemaValidationException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoCertStoreException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoSignatureException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoConfigINIException, EkvoNFeException)

// Declared for the component pack's other operations; nothing in this program raises them.
KVO_NFE_EXCEPTION(EkvoNFeReportNotFoundException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeLogException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeLogNotFoundException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeAddressException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeMaxSizeException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeEnviarNotaDestinatarioException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeCheckParams, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeXmlDestinatario, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeNotaCanceladaDestinatario, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeEnviarNotaCanceladaDestinatario, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeVersaoEsquemaException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFEConvertDateException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFEConvertHoraException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeCheckTXT, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoChaveNFeException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeIDInutilizacao, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeRuleException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeDataSetException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeGerarIdCCeException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeExportarPreverDanfeException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoLogException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeDeprecatedException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoNFeAutoUpdaterException, EkvoNFeException)
KVO_NFE_EXCEPTION(EkvoDataSetException, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoDataSetLoadTemplateException, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoDataSetFileNotFoundException, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoNfeDataSetConfigException, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoDataSetFieldNotFoundException, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoNFeConvTX2, EkvoNFeDataSetException)
KVO_NFE_EXCEPTION(EkvoNFeEventosIndNFeInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosIndEmiInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosUltNSUInvalidException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventosNumeroProtException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventoDownloadNFeException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventosException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoXmlDestinatario, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoMaxSizeException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoEventoLogNotFoundException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoCCeReportException, EkvoNFeEventosException)
KVO_NFE_EXCEPTION(EkvoNFeEventoDownloadLimitNotasException, EkvoNFeEventoDownloadNFeException)

} // namespace nfe
