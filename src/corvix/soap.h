#pragma once

// SOAP 1.1 and 1.2 over the HTTPS client: the request headers follow the envelope's version, and the answer is
// unwrapped to the result element's content.

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvix::soap {

inline constexpr char kSoap12Namespace[] = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr char kSoap11Namespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Content type (with the action for SOAP 1.2) or content type plus SOAPAction (SOAP 1.1), from the namespace of the
// envelope's root element; soap11ContentType, when given, is the SOAP 1.1 content type. Raises when the envelope is
// not XML.
[[nodiscard]] QList<QByteArray> requestHeaders(const QString& envelope, const QString& soapAction,
                                               const QString& soap11ContentType = {});

// The answer of an HTTP exchange as the caller wants it: raises for 404 ("Not Found (404)"), for a SOAP Fault (its
// reason), for other HTTP failures and for an answer that is not a SOAP envelope; otherwise the content of the first
// element named resultElement (in targetNamespace when one is there), serialised with the namespace declarations it
// uses, or the whole answer when there is no such element. An HTTP error without a SOAP Fault (404 included) raises
// ECorvixTransportException.
[[nodiscard]] QString unwrapAnswer(long httpStatus, const QByteArray& body, const QString& url,
                                   const QString& resultElement, const QString& targetNamespace);

} // namespace corvix::soap
