#pragma once

#include "platform/exception.h"
#include "platform/loggedexception.h"

#include <QString>

namespace cte {

// Root of the CT-e component's failures. It writes no log line itself; it is the common type of the family.
class EkvoCTeBaseException : public platform::Exception {
public:
    using platform::Exception::Exception;
    [[nodiscard]] QString className() const override { return QStringLiteral("EkvoCTeBaseException"); }
};

// Building one appends a line to its branch's log file ("cte_exception.log", or "cteeventos_exception.log" for the
// events branch) in the folder the raising code gives (the program folder when it gives none), so a failure leaves a
// trace even when a caller swallows it. The line names the most-derived class: each class hands its name down
// through the protected constructor, because a virtual call from the root's constructor would only see the root.
// Copies and rethrows write nothing. A line that cannot be written is lost; the exception is raised all the same.
class EkvoCTeException : public platform::LoggedException<EkvoCTeBaseException> {
public:
    EkvoCTeException(const QString& msg, const QString& aPathLog)
        : EkvoCTeException(msg, aPathLog, ClassTag{u"EkvoCTeException"}, QStringLiteral("cte_exception.log"))
    {
    }

protected:
    using ClassTag = platform::ExceptionClassTag;

    EkvoCTeException(const QString& msg, const QString& aPathLog, ClassTag tag)
        : EkvoCTeException(msg, aPathLog, tag, QStringLiteral("cte_exception.log"))
    {
    }
    // Every caller passes a folder that ends with a separator, or none for the program folder.
    EkvoCTeException(const QString& msg, const QString& aPathLog, ClassTag tag, QString logFileName)
        : LoggedException(msg, aPathLog, tag, std::move(logFileName))
    {
    }
};

// The events operations' branch: "cteeventos_exception.log".
PLATFORM_LOGGED_EXCEPTION_BRANCH(EkvoCTeEventosException, EkvoCTeException, "cteeventos_exception.log")

#define KVO_CTE_EXCEPTION(Name, Parent) PLATFORM_LOGGED_EXCEPTION(Name, Parent)

// Raised by the component.
KVO_CTE_EXCEPTION(EkvoCTeAddressException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeCheckParams, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeVersaoManualException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeFileNotFoundException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeSchemaValidationException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeModoOperacaoException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDirNotFoundException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeConfigINIException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeTemplateNotFoundException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeCertStoreException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeLogException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeSchemaNotFoundException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCteDescompactarXMLException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeChecaCertificadoException, EkvoCTeEventosException)

// Declared for the component pack's other operations; nothing in this program raises them.
KVO_CTE_EXCEPTION(EkvoCTeMaxSizeException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoChaveCTeException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeXmlTomadorServico, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeEnvioEmail, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDataSetError, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDataSetNaoEncontradoException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDataSetXMLConvertException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeNotaCanceladaDestinatario, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeLoadLogCancelamento, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDuplicidadeCTeLote, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeSignatureException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCteObterNotaIDException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeDeprecatedException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoCTeAutoUpdaterException, EkvoCTeException)
KVO_CTE_EXCEPTION(EkvoEventoFileNotFoundException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeEventosCNPJCPFInvalidException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeEventosTpEmisInvalidException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeEventosLoteEPECException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeAssinarEventoException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeCCeException, EkvoCTeEventosException)
KVO_CTE_EXCEPTION(EkvoCTeXMLInvalidoException, EkvoCTeEventosException)

#undef KVO_CTE_EXCEPTION

} // namespace cte
