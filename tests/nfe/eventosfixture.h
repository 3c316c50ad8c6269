#pragma once

// A company's events client wired to the local HTTPS stand-in of the tax services: server lists pointing at the
// stand-in, a "Mapping.txt" naming the official schemas, the test company certificate, and the folders of the
// request logs, exception logs and recipient's event files inside a temporary program folder.

#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventos.h"
#include "qstringprint.h"
#include "support/taxservice.h"
#include "support/testenv.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace eventostest {

inline const QByteArray kDistPath = "/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
inline const QByteArray kEventoPath = "/ws/recepcaoevento4/recepcaoevento4.asmx";
inline const QString kCnpj = QStringLiteral("69161982000108");

// One call of the library's log hook: suffix, id, file name.
struct LogCall {
    QString name;
    QString id;
    QString fileName;
};

// The lines of an exception log (CR LF separated).
[[nodiscard]] QStringList logLines(const QString& path);
// Whether the document's XML Signature verifies with the certificate (PEM file), the Id attributes marked as ids.
[[nodiscard]] bool signatureVerifies(const QByteArray& xml, const QString& certificatePem);
// Writes "Mapping.txt" into the schema folder, naming the official schemas relative to it as an installed mapping does.
void writeSchemaMapping(const QString& esquemas);
// The readable form of a failure: class name, " : ", message.
[[nodiscard]] QString failureOf(const std::function<void()>& call);

class EventosServiceTest : public ::testing::Test {
protected:
    EventosServiceTest();
    ~EventosServiceTest() override;

    // Writes the server list of the environment with the addresses of the given sections.
    void writeServerList(const QString& path, const QStringList& sections);
    [[nodiscard]] QList<taxservice::RecordedRequest> requestsTo(const QByteArray& path) const;
    // Files of the request/response log folder.
    [[nodiscard]] QStringList logFiles() const;

    testenv::ProgramFolder folder;
    taxservice::TaxService service;
    corvix::TkvoCorvix gov;
    corvix::TkvoGovUtils utils;
    QString logErro;
    QString logDir;
    QString esquemas;
    QString xmlDestinatario;
    QString downloads;
    QString serversProd;
    QString serversHom;
    QList<LogCall> logCalls;
    std::unique_ptr<nfe::TkvoNFeEventos> client;
};

} // namespace eventostest
