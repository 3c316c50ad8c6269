/*
 * Wraps each libxml2, OpenSSL and libcurl object in a std::unique_ptr whose deleter calls that
 * library's own free function, so the object is released on every exit path, a raised exception
 * included. Deleter takes the free function as a template argument and skips null, so an empty or
 * released handle frees nothing. Two small inline functions adapt frees that Deleter cannot take
 * directly: one frees a certificate stack together with its certificates, the other frees libxml2
 * strings.
 */
#pragma once

// Owning handles for the C libraries behind the library: every handle is freed by its own deleter.

#include <curl/curl.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace corvix::handles {

// Fn is fixed at compile time, so one Deleter type serves every handle of that kind and carries no
// state.
template <auto Fn> struct Deleter {
    template <typename T> void operator()(T* p) const noexcept
    {
        if (p)
            Fn(p);
    }
};

using XmlDoc = std::unique_ptr<xmlDoc, Deleter<xmlFreeDoc>>;
using XPathContext = std::unique_ptr<xmlXPathContext, Deleter<xmlXPathFreeContext>>;
using XPathObject = std::unique_ptr<xmlXPathObject, Deleter<xmlXPathFreeObject>>;
using XmlBuffer = std::unique_ptr<xmlBuffer, Deleter<xmlBufferFree>>;
using SchemaParserContext = std::unique_ptr<xmlSchemaParserCtxt, Deleter<xmlSchemaFreeParserCtxt>>;
using SchemaValidContext = std::unique_ptr<xmlSchemaValidCtxt, Deleter<xmlSchemaFreeValidCtxt>>;
using Schema = std::unique_ptr<xmlSchema, Deleter<xmlSchemaFree>>;

using EvpKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

// sk_X509_pop_free frees each certificate and then the stack; freeing only the stack would leave
// the certificates allocated.
inline void freeCertStack(STACK_OF(X509) * stack) noexcept
{
    sk_X509_pop_free(stack, X509_free);
}
using X509Stack = std::unique_ptr<STACK_OF(X509), Deleter<freeCertStack>>;

using Curl = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
using CurlHeaders = std::unique_ptr<curl_slist, Deleter<curl_slist_free_all>>;

// xmlFree is a function-pointer variable in libxml2, not a function, so it cannot be a template
// argument itself; this wrapper gives Deleter a fixed address.
inline void freeXmlChar(xmlChar* text) noexcept
{
    xmlFree(text);
}
using XmlString = std::unique_ptr<xmlChar, Deleter<freeXmlChar>>;

} // namespace corvix::handles
