// tavorim-taxservice: the tax services' stand-in as a program, serving answer files from a folder.
//
//   tavorim-taxservice --answers DIR [--port N] [--pki DIR]
//
// A request to https://127.0.0.1:<port>/any/path/Name.asmx is answered with DIR/Name.asmx.xml (HTTP 200, the
// content type following the envelope's SOAP version), or HTTP 404 when there is no such file. A placeholder
// {{name}} in a file is filled with the text of the request's first element of that name (taxservice.h), so an
// event answer carries the key of the event it answers. Every request is
// printed (path, SOAP action, client certificate, size) and kept as DIR/requests/<n>.xml. The server certificate and
// the trusted client CA come from the --pki folder, which is filled with a fresh test PKI when it holds none
// (ca.pem, servidor.pem, servidor.key, empresa.pfx, ... with the password printed at start).
#include "support/taxservice.h"
#include "support/testpki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/provider.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tavorim-taxservice --answers DIR [--port N] [--pki DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QString answers;
    QString pkiFolder;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--answers")
            answers = QFile::decodeName(argv[i + 1]);
        else if (option == "--pki")
            pkiFolder = QFile::decodeName(argv[i + 1]);
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else
            return usage();
    }
    if (answers.isEmpty() || (argc - 1) % 2 != 0)
        return usage();
    if (pkiFolder.isEmpty())
        pkiFolder = QDir(answers).filePath(QStringLiteral("pki"));

    // The legacy test certificate is encrypted with RC2, which lives in OpenSSL's legacy provider.
    if (!OSSL_PROVIDER_load(nullptr, "default") || !OSSL_PROVIDER_load(nullptr, "legacy")) {
        std::fprintf(stderr, "tavorim-taxservice: cannot load the OpenSSL providers\n");
        return 1;
    }
    testpki::Files pki;
    if (!QFileInfo::exists(QDir(pkiFolder).filePath(QStringLiteral("ca.pem")))) {
        pki = testpki::writeTo(pkiFolder);
        std::printf("test PKI written to %s (PKCS#12 password: %s)\n", qPrintable(pki.folder),
                    qPrintable(pki.password));
    }
    const QDir pkiDir(pkiFolder);

    // Signals are taken by sigwait below, so block them before the server's threads exist.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    taxservice::TaxService::Options options;
    options.certificatePem = pkiDir.filePath(QStringLiteral("servidor.pem"));
    options.keyPem = pkiDir.filePath(QStringLiteral("servidor.key"));
    options.clientCaPem = pkiDir.filePath(QStringLiteral("ca.pem"));
    options.port = port;
    taxservice::TaxService service(options);

    const QDir answerDir(answers);
    answerDir.mkpath(QStringLiteral("requests"));
    std::mutex printMutex;
    int counter = 0;
    service.setFallback([&](const taxservice::RecordedRequest& request, taxservice::Answer& answer) {
        {
            const std::lock_guard lock(printMutex);
            ++counter;
            std::printf("%s %s type=%s action=%s client=%s bytes=%lld\n", qPrintable(request.method),
                        qPrintable(request.path), qPrintable(request.header(QStringLiteral("Content-Type"))),
                        qPrintable(request.header(QStringLiteral("SOAPAction"))), qPrintable(request.clientCommonName),
                        static_cast<long long>(request.body.size()));
            std::fflush(stdout);
            QFile log(answerDir.filePath(QStringLiteral("requests/%1.xml").arg(counter, 4, 10, QLatin1Char('0'))));
            if (log.open(QIODevice::WriteOnly))
                log.write(request.body);
        }
        return taxservice::answerFromFolder(answers, request, answer);
    });

    std::printf("listening on %s\n", qPrintable(service.url(QString())));
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    service.stop();
    return 0;
}
