/*
 * Turns the error reports of OpenSSL, libxml2, xmlsec and curl into exception messages. OpenSSL
 * reasons are drained from its per-thread queue; libxml2 errors go to the XmlErrorCollector
 * installed for the thread; xmlsec errors arrive through a process-wide callback that stores them
 * in a thread-local list until takeXmlSecErrors or raiseXmlSec empties it. Every raise function
 * throws ECorvixException or ECorvixTransportException and never returns.
 */
#include "corvix/corvixerror.h"

#include <libxml/globals.h>
#include <openssl/err.h>
#include <xmlsec/xmlsec.h>

// After xmlsec.h, which it needs.
#include <xmlsec/errors.h>

#include <cstring>

namespace corvix::errors {

namespace {

// Per thread, so signings on different threads do not mix messages.
thread_local QStringList t_xmlSecErrors;

void collectXmlError(void* context, xmlErrorPtr error)
{
    // context is the XmlErrorCollector registered in its constructor.
    if (context && error)
        static_cast<XmlErrorCollector*>(context)->add(describeXmlError(error));
}

void xmlSecCallback(const char* /*file*/, int /*line*/, const char* func, const char* errorObject,
                    const char* errorSubject, int reason, const char* msg)
{
    QString text;
    // xmlsec's message table ends at the first index whose message is null; the reason code is
    // looked up there for its text.
    for (int i = 0; xmlSecErrorsGetMsg(static_cast<xmlSecSize>(i)); ++i) {
        if (xmlSecErrorsGetCode(static_cast<xmlSecSize>(i)) == reason) {
            text = QString::fromUtf8(xmlSecErrorsGetMsg(static_cast<xmlSecSize>(i)));
            break;
        }
    }
    QStringList parts;
    if (func)
        parts << QString::fromUtf8(func);
    // The placeholder "unknown" that xmlsec passes for absent objects is left out.
    if (errorObject && std::strcmp(errorObject, "unknown") != 0)
        parts << QString::fromUtf8(errorObject);
    if (errorSubject && std::strcmp(errorSubject, "unknown") != 0)
        parts << QString::fromUtf8(errorSubject);
    if (!text.isEmpty())
        parts << text;
    if (msg && *msg)
        parts << QString::fromUtf8(msg);
    // Messages past 20 are dropped, so a list that is never taken cannot grow without bound.
    if (t_xmlSecErrors.size() < 20)
        t_xmlSecErrors.append(parts.join(QStringLiteral(": ")));
}

} // namespace

void raise(const QString& message)
{
    throw ECorvixException(message);
}

void raiseTransport(const QString& message)
{
    throw ECorvixTransportException(message);
}

QString takeOpenSslErrors()
{
    QStringList reasons;
    unsigned long code = 0;
    // ERR_get_error removes and returns the oldest entry first, so reasons appear in the order
    // they were queued.
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        // Texts longer than the 256-byte buffer are truncated by ERR_error_string_n.
        ERR_error_string_n(code, buffer, sizeof buffer);
        reasons << QString::fromUtf8(buffer);
    }
    return reasons.join(QStringLiteral("; "));
}

void raiseOpenSsl(const QString& message)
{
    const QString reasons = takeOpenSslErrors();
    raise(reasons.isEmpty() ? message : message + QStringLiteral(" (") + reasons + u')');
}

XmlErrorCollector::XmlErrorCollector()
    : m_previousContext(xmlStructuredErrorContext)
    , m_previousHandler(xmlStructuredError)
{
    // The previous handler is saved first so the destructor can restore it; nested collectors must
    // be destroyed in reverse order of creation.
    xmlSetStructuredErrorFunc(this, collectXmlError);
}

XmlErrorCollector::~XmlErrorCollector()
{
    xmlSetStructuredErrorFunc(m_previousContext, m_previousHandler);
}

QString XmlErrorCollector::first(const QString& fallback) const
{
    return m_errors.isEmpty() ? fallback : m_errors.first();
}

QString describeXmlError(const void* record)
{
    const auto* error = static_cast<const xmlError*>(record);
    QString message = QString::fromUtf8(error->message ? error->message : "erro de XML").trimmed();
    if (error->line > 0)
        message = QStringLiteral("Linha %1: %2").arg(error->line).arg(message);
    return message;
}

void installXmlSecErrorCallback()
{
    xmlSecErrorsSetCallback(xmlSecCallback);
}

QString takeXmlSecErrors()
{
    QString text = t_xmlSecErrors.join(QStringLiteral("; "));
    t_xmlSecErrors.clear();
    return text;
}

void raiseXmlSec(const QString& message)
{
    const QString reasons = takeXmlSecErrors();
    const QString openSsl = takeOpenSslErrors();
    QString text = message;
    if (!reasons.isEmpty())
        text += QStringLiteral(" (") + reasons + u')';
    if (!openSsl.isEmpty())
        text += QStringLiteral(" (") + openSsl + u')';
    raise(text);
}

void raiseCurl(CURLcode code, const char* errorBuffer)
{
    // curl's own error buffer is more specific than the code's generic text, so it is used
    // whenever it holds something.
    QString detail = QString::fromUtf8(errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code));
    raiseTransport(QStringLiteral("Falha na comunicação com o serviço: %1 (curl %2)").arg(detail).arg(int(code)));
}

} // namespace corvix::errors
