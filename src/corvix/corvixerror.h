#pragma once

// The one place where the error reports of OpenSSL, libxml2, xmlsec1 and curl become ECorvixException messages.

#include "corvix/kvoCorvix.h"

#include <QString>
#include <QStringList>

#include <curl/curl.h>
#include <libxml/xmlerror.h>

namespace corvix::errors {

[[noreturn]] void raise(const QString& message);
// The service could not be reached (ECorvixTransportException).
[[noreturn]] void raiseTransport(const QString& message);

// OpenSSL's queued error reasons of this thread as one text; the queue is emptied.
QString takeOpenSslErrors();
// Raises with the message followed by OpenSSL's reasons, when there are any.
[[noreturn]] void raiseOpenSsl(const QString& message);

// Collects libxml2's errors raised on this thread while it lives (the parser, XPath, serialisation).
class XmlErrorCollector {
public:
    XmlErrorCollector();
    ~XmlErrorCollector();
    XmlErrorCollector(const XmlErrorCollector&) = delete;
    XmlErrorCollector& operator=(const XmlErrorCollector&) = delete;

    [[nodiscard]] const QStringList& errors() const { return m_errors; }
    // The first error, or the fallback text when libxml2 reported none.
    [[nodiscard]] QString first(const QString& fallback) const;
    void add(const QString& error) { m_errors.append(error); }

private:
    QStringList m_errors;
    void* m_previousContext;
    xmlStructuredErrorFunc m_previousHandler;
};

// One libxml2 error record as a text: the message with its line number when it has one.
QString describeXmlError(const void* record);

// xmlsec1 reports through a process-wide callback; its messages are kept per thread until taken.
void installXmlSecErrorCallback();
QString takeXmlSecErrors();
[[noreturn]] void raiseXmlSec(const QString& message);

// A failed exchange: raises ECorvixTransportException.
[[noreturn]] void raiseCurl(CURLcode code, const char* errorBuffer);

} // namespace corvix::errors
