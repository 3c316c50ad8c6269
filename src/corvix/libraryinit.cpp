#include "corvix/libraryinit.h"

#include "corvix/corvixerror.h"
#include "platform/exception.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <openssl/provider.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <mutex>

namespace corvix {

namespace {

std::once_flag g_initOnce;
bool g_initialised = false;
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_legacyProvider = nullptr;

void fail(const char* what)
{
    throw platform::Exception(QString::fromLatin1(what));
}

void initOnce()
{
    xmlInitParser();
    // Nothing the library parses (answers, schemas and what they import) may reach the network.
    xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
    g_defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    g_legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (!g_defaultProvider)
        fail("Não foi possível carregar o provedor padrão do OpenSSL.");
    if (!g_legacyProvider)
        fail("Não foi possível carregar o provedor legado do OpenSSL (certificados .pfx antigos).");
    if (xmlSecInit() < 0)
        fail("Não foi possível iniciar a biblioteca xmlsec.");
    if (xmlSecCheckVersion() != 1)
        fail("Versão da biblioteca xmlsec incompatível.");
    if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
        fail("Não foi possível iniciar o motor criptográfico da biblioteca xmlsec.");
    // Signatures come out on one line: no line feeds between the elements xmlsec writes, and base64 lines long
    // enough never to break. xmlsec's messages go to the error choke point instead of stderr.
    xmlSecSetDefaultLineFeed(reinterpret_cast<const xmlChar*>(""));
    xmlSecBase64SetDefaultLineSize(1 << 30);
    errors::installXmlSecErrorCallback();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        fail("Não foi possível iniciar a biblioteca curl.");
    g_initialised = true;
}

} // namespace

void initLibraries()
{
    std::call_once(g_initOnce, initOnce);
}

void shutdownLibraries()
{
    if (!g_initialised)
        return;
    g_initialised = false;
    curl_global_cleanup();
    xmlSecCryptoShutdown();
    xmlSecCryptoAppShutdown();
    xmlSecShutdown();
    xmlCleanupParser();
    if (g_legacyProvider)
        OSSL_PROVIDER_unload(g_legacyProvider);
    if (g_defaultProvider)
        OSSL_PROVIDER_unload(g_defaultProvider);
}

} // namespace corvix
