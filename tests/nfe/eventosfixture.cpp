/*
 * Helpers and a fixture for tests of the events client against the local tax service. logLines
 * reads exception logs, signatureVerifies checks an XML Signature with xmlsec, failureOf turns a
 * thrown exception into text, and writeSchemaMapping writes the schema "Mapping.txt". The
 * constructor builds paths inside the temporary program folder, writes both server lists with the
 * service's URLs, gives gov the test PKI certificate, records every log hook call in logCalls, and
 * then creates and configures the client. It relies on folder and service being declared before
 * the members that use them. Afterwards requestsTo and logFiles read what the service and the log
 * folder recorded.
 */
#include "nfe/eventosfixture.h"

#include "support/testpki.h"

#include <QDir>
#include <QFile>

#include <libxml/parser.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <memory>

namespace eventostest {

// A missing or unreadable file gives an empty list. The bytes are read as Latin-1 and split on CR
// LF, and empty parts are dropped, so a trailing CR LF adds no blank line.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

bool signatureVerifies(const QByteArray& xml, const QString& certificatePem)
{
    // XML_PARSE_NONET stops libxml2 from fetching anything over the network while parsing. The
    // unique_ptr frees the document on every return below.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET), xmlFreeDoc);
    if (!doc)
        return false;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // This null-terminated list makes xmlSecAddIDs register every "Id" attribute as an XML ID, so
    // a Reference URI such as "#abc" can find its element.
    const xmlChar* ids[] = {reinterpret_cast<const xmlChar*>("Id"), nullptr};
    xmlSecAddIDs(doc.get(), root, ids);
    // Only the first Signature element in the XML-DSig namespace under the root is checked. A
    // document without one counts as not verifying.
    xmlNode* signature = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (!signature)
        return false;
    // The context has no keys manager. The verifying key is loaded straight from the PEM
    // certificate file.
    std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> context(xmlSecDSigCtxCreate(nullptr),
                                                                            xmlSecDSigCtxDestroy);
    const QByteArray pem = certificatePem.toLocal8Bit();
    context->signKey = xmlSecCryptoAppKeyLoad(pem.constData(), xmlSecKeyDataFormatCertPem, nullptr, nullptr, nullptr);
    // A non-negative result only means verification ran to the end. The status checked next tells
    // whether the signature actually matched.
    if (!context->signKey || xmlSecDSigCtxVerify(context.get(), signature) < 0)
        return false;
    return context->status == xmlSecDSigStatusSucceeded;
}

// platform::Exception is caught before std::exception so that its own class name appears. Any
// other thrown type passes through, and a call that returns gives "no exception".
QString failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const platform::Exception& e) {
        return e.className() + QStringLiteral(" : ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("std::exception : ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no exception");
}

void writeSchemaMapping(const QString& esquemas)
{
    // Paths are made relative to the schema folder, so the entries resolve from "Esquemas/vm60/"
    // as an installed mapping's entries do.
    const QString shared = QDir(esquemas).relativeFilePath(testenv::sharedPath(QStringLiteral("schemas")));
    // The file has one [ValidarXML] section with DISTRIBUICAODFE and ENVIOMANDEST, both with CR LF
    // line ends.
    testenv::writeBytes(esquemas + QStringLiteral("Mapping.txt"),
                        (QStringLiteral("[ValidarXML]\r\nDISTRIBUICAODFE=") + shared +
                         QStringLiteral("/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd\r\nENVIOMANDEST=") + shared +
                         QStringLiteral("/Evento_ManifestaDest_PL_v1.01/envConfRecebto_v1.00.xsd\r\n"))
                            .toUtf8());
}

// The trailing slashes mark folder paths. The two .ini paths are files.
EventosServiceTest::EventosServiceTest()
    : logErro(folder.file(QStringLiteral("LogErro/")))
    , logDir(folder.file(QStringLiteral("Log/")))
    , esquemas(folder.file(QStringLiteral("Esquemas/vm60/")))
    , xmlDestinatario(folder.file(QStringLiteral("XmlDestinatario/")))
    , downloads(folder.file(QStringLiteral("Downloads/")))
    , serversProd(folder.file(QStringLiteral("nfeServidoresProd.ini")))
    , serversHom(folder.file(QStringLiteral("nfeServidoresHom.ini")))
{
    QDir().mkpath(logErro);
    // The schema folder must exist before writeSchemaMapping writes into it just below.
    QDir().mkpath(esquemas);

    writeSchemaMapping(esquemas);
    writeServerList(serversProd, {QStringLiteral("SP"), QStringLiteral("AN")});
    writeServerList(serversHom, {QStringLiteral("SP"), QStringLiteral("AN")});

    const testpki::Files& pki = testpki::files();
    // The client certificate and the signer use the same company PFX and password from the test
    // PKI.
    gov.HttpSettings().SetCaBundle(pki.caCertPem);
    gov.HttpSettings().SetCertificatePath(pki.companyPfx);
    gov.HttpSettings().SetCertificatePassword(pki.password);
    gov.SignerSettings().SetCertificatePath(pki.companyPfx);
    gov.SignerSettings().SetCertificatePassword(pki.password);
    // The hook captures this, so each call is appended to this fixture's logCalls in call order.
    utils.OnLog = [this](const QString& name, const QString& id, const QString& fileName) {
        logCalls.append({name, id, fileName});
    };

    // The settings the component copies into its client before every request.
    client = std::make_unique<nfe::TkvoNFeEventos>(&gov, &utils, nullptr, logErro);
    client->SeCNPJ(kCnpj);
    client->SetUF(QStringLiteral("SP"));
    client->SetUFWS(QStringLiteral("SP"));
    client->SetArquivoServidoresProd(serversProd);
    client->SetArquivoServidoresHom(serversHom);
    client->SetDiretorioEsquemas(esquemas);
    client->SetDiretorioLog(logDir);
    client->SetVersaoManual(nfe::vm60);
    client->SetAmbiente(nfe::akProducao);
    client->SetDiretorioXmlDestinatario(xmlDestinatario);
    client->SetDiretorioDownloads(downloads);
}

EventosServiceTest::~EventosServiceTest() = default;

// Each section gets the two service URLs, so {"SP", "AN"} yields two sections with identical
// addresses.
void EventosServiceTest::writeServerList(const QString& path, const QStringList& sections)
{
    QString text;
    for (const QString& section : sections)
        text += QStringLiteral("[%1]\r\nnfeConsultaDFe=%2\r\nnfeRecepcaoEvento4=%3\r\n")
                    .arg(section, service.url(QString::fromLatin1(kDistPath)),
                         service.url(QString::fromLatin1(kEventoPath)));
    testenv::writeBytes(path, text.toUtf8());
}

// The path matches only when the whole path is equal. The requests keep the order in which the
// service recorded them.
QList<taxservice::RecordedRequest> EventosServiceTest::requestsTo(const QByteArray& path) const
{
    QList<taxservice::RecordedRequest> result;
    for (const auto& request : service.requests())
        if (request.path == QString::fromLatin1(path))
            result.append(request);
    return result;
}

// Only file names are returned, sorted by name. The result is empty when the folder was never
// created.
QStringList EventosServiceTest::logFiles() const
{
    return QDir(logDir).entryList(QDir::Files, QDir::Name);
}

} // namespace eventostest
