/*
 * Runs the recipient acknowledgement operation end to end against the fixture's tax service, which
 * records each request. Each test sets the service's answer and calls manifestar, which configures
 * the national endpoint and sends one event. It then inspects the posted lot, the returned text,
 * the log calls, the exception logs and the event file under xmlDestinatario. A rejection from the
 * service comes back as text. In these tests the event file is written for status 135 or 136 on
 * the event with the matching key, and for nothing else. Argument errors raise before any request
 * is made; failures inside the operation are wrapped in EkvoNFeEventosException.
 */
#include "nfe/eventosfixture.h"
#include "nfe/kvoNFeException.h"
#include "support/machinezone.h"
#include "support/testpki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace eventostest;
using namespace nfe;

namespace {

using testenv::between;
using testenv::MachineZone;

// The key used for every event unless a case passes another one; the expected Id and file names
// are built from it.
const QString kChave = QStringLiteral("41230808611463000100550010003540211455122117");
// The start of a wrapped failure as failureOf reports it: the class name, the wrapper text and an
// opening quote. The inner message and a closing quote follow.
const QString kWrapper = QStringLiteral("EkvoNFeEventosException : Um problema foi encontrado durante o Envio de "
                                        "Manifestação do Destinatário: \"");
// Replacing exactly this span turns the sample's rejection into another status and leaves the rest
// of the answer intact.
const QByteArray kRejeicao = "<cStat>573</cStat><xMotivo>Rejeicao: Duplicidade de evento</xMotivo>";

// The real AN answer to a duplicated acknowledgement (lot 128, event 573).
QByteArray answer573()
{
    return testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml")));
}

// The same answer with the event registered.
QByteArray answer135()
{
    // Only the status and reason change, so the key, sequence and event type still match the lot
    // these tests send.
    return answer573().replace(kRejeicao, "<cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo>");
}

taxservice::Answer answerWith(const QByteArray& body)
{
    taxservice::Answer answer;
    answer.body = body;
    return answer;
}

class ManifestacaoTest : public EventosServiceTest {
protected:
    QString manifestar(int kind = 2, const QString& justificativa = QString(), int sequencia = 1,
                       const QString& chave = kChave, const QString& cnpj = kCnpj,
                       const QString& dataHora = QStringLiteral("2024-03-07T14:05:09"), const QString& fuso = QString())
    {
        // The endpoint is configured on every call. The refused-connection case relies on a
        // rewritten server list being picked up by the next call.
        client->ConfigurarWsNacional();
        return client->ManifestacaoDestinatario(kind, chave, cnpj, justificativa, dataHora, fuso, sequencia);
    }

    // The lot as the service received it.
    QString postedLot(int index = 0)
    {
        // An index past the recorded requests gives an empty string, so a missing post shows up as
        // a failed content check rather than a crash.
        const auto requests = requestsTo(kEventoPath);
        if (index >= requests.size())
            return QString();
        // The lot is the text between the nfeDadosMsg tags of this envelope; the 5.0a envelope
        // needs its own cut, done in its test.
        return between(QString::fromUtf8(requests[index].body), QStringLiteral("<nfer:nfeDadosMsg>"),
                       QStringLiteral("</nfer:nfeDadosMsg>"));
    }

    void expectValidLot(const QString& lot)
    {
        // The lot must pass the acknowledgement schema, and its signature must verify against the
        // company certificate.
        EXPECT_NO_THROW(utils.ValidateSchema(
            lot, QString(),
            testenv::sharedPath(QStringLiteral("schemas/Evento_ManifestaDest_PL_v1.01/envConfRecebto_v1.00.xsd"))));
        EXPECT_TRUE(signatureVerifies(lot.toUtf8(), testpki::files().companyCertPem));
    }

    // Only file names are listed, so the checks compare against names like the key followed by
    // -ci-mde.xml.
    [[nodiscard]] QStringList eventFiles() const { return QDir(xmlDestinatario).entryList(QDir::Files); }
};

TEST_F(ManifestacaoTest, AcknowledgementLotIsValidSignedAndAnsweredAsTheServiceSaid)
{
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer573()));
    const QString answer = manifestar();

    // Exactly one request is made: a 573 answer is not sent again.
    const auto requests = requestsTo(kEventoPath);
    ASSERT_EQ(requests.size(), 1);
    const QString body = QString::fromUtf8(requests[0].body);
    EXPECT_TRUE(requests[0]
                    .header(QStringLiteral("Content-Type"))
                    .contains(QStringLiteral(
                        "action=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/NFeRecepcaoEvento4\"")))
        << requests[0].header(QStringLiteral("Content-Type")).toStdString();
    // The body opens with a SOAP 1.2 envelope with no XML declaration, with the lot placed
    // directly inside nfeDadosMsg under idLote 1.
    EXPECT_TRUE(body.startsWith(QStringLiteral(
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:nfer=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\"><soap:Header/><soap:Body>"
        "<nfer:nfeDadosMsg><envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.00\"><idLote>1</idLote>")))
        << body.toStdString();
    const QString lot = postedLot();
    expectValidLot(lot);
    // The Id is ID, then the event type 210210, the key and the sequence padded to two digits.
    // tpAmb is 1 here. The default offset -03:00 is appended to the given time.
    EXPECT_TRUE(lot.contains(QStringLiteral(
        "<infEvento Id=\"ID21021041230808611463000100550010003540211455122117"
        "01\"><cOrgao>91</cOrgao><tpAmb>1"
        "</tpAmb><CNPJ>69161982000108</CNPJ><chNFe>41230808611463000100550010003540211455122117</chNFe><dhEvento>"
        "2024-03-07T14:05:09-03:00</dhEvento><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00"
        "</verEvento><detEvento versao=\"1.00\"><descEvento>Ciencia da Operacao</descEvento></detEvento></infEvento>")))
        << lot.toStdString();
    // The signed lot holds one certificate and one signature, and no line breaks, tabs or XML
    // declaration.
    EXPECT_EQ(lot.count(QStringLiteral("<X509Certificate>")), 1);
    EXPECT_EQ(lot.count(QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")), 1);
    for (const QChar c : {u'\r', u'\n', u'\t'})
        EXPECT_FALSE(lot.contains(c));
    EXPECT_FALSE(lot.contains(QStringLiteral("<?xml")));

    // The body's first element comes back; the rejection is an answer, not a failure, and writes no event file.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("<nfeRecepcaoEventoNFResult"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QString::fromLatin1(kRejeicao)));
    EXPECT_TRUE(eventFiles().isEmpty());

    // Two log calls, in order: the sent lot under mandest-env with id 1, then the returned answer
    // under mandest-ret. Each file holds exactly that text.
    ASSERT_EQ(logCalls.size(), 2);
    EXPECT_EQ(logCalls[0].name, QStringLiteral("mandest-env"));
    EXPECT_EQ(logCalls[0].id, QStringLiteral("1"));
    EXPECT_EQ(QString::fromUtf8(testenv::readBytes(logDir + logCalls[0].fileName)), lot);
    EXPECT_EQ(logCalls[1].name, QStringLiteral("mandest-ret"));
    EXPECT_EQ(QString::fromUtf8(testenv::readBytes(logDir + logCalls[1].fileName)), answer);

    // Homologation: the same event with tpAmb 2, valid and signed.
    client->SetAmbiente(akHomologacao);
    (void)manifestar();
    // The homologation send is the second request, so its lot is read at index 1.
    const QString homologacao = postedLot(1);
    expectValidLot(homologacao);
    EXPECT_TRUE(homologacao.contains(QStringLiteral("<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>69161982000108</CNPJ>")))
        << homologacao.toStdString();
}

TEST_F(ManifestacaoTest, AnEventWithoutTimeIsDatedAtItsOffsetInEveryMachineZone)
{
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer573()));
    // The fixed clock reads 17:05:09 UTC. With no offset, -03:00 gives 14:05:09; -04:00 gives
    // 13:05:09 and -02:00 gives 15:05:09, each with its offset appended.
    client->SetRelogio([] { return QDateTime(QDate(2024, 3, 7), QTime(17, 5, 9), Qt::UTC); });
    struct Case {
        QString fuso;
        QString dhEvento;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("2024-03-07T14:05:09-03:00")},
        {QStringLiteral("-04:00"), QStringLiteral("2024-03-07T13:05:09-04:00")},
        {QStringLiteral("-02:00"), QStringLiteral("2024-03-07T15:05:09-02:00")},
    };
    int posted = 0;
    // POSIX zone rules, so that no time zone database is needed: UTC, UTC-3 and UTC+9.
    for (const QByteArray& zone :
         {QByteArrayLiteral("UTC0"), QByteArrayLiteral("<-03>3"), QByteArrayLiteral("JST-9")}) {
        // The machine zone changes for each outer iteration, and the expected times must not
        // change with it.
        const MachineZone machine(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(zone.toStdString() + ' ' + c.fuso.toStdString());
            (void)manifestar(2, QString(), 1, kChave, kCnpj, QString(), c.fuso);
            // posted counts across all zones, so each of the nine sends is read at its own index.
            EXPECT_EQ(between(postedLot(posted++), QStringLiteral("<dhEvento>"), QStringLiteral("</dhEvento>")),
                      c.dhEvento);
        }
    }
}

TEST_F(ManifestacaoTest, EachKindCarriesItsDescriptionAndOnlyTheLastItsJustification)
{
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer573()));
    const QString just = QStringLiteral("Mercadoria não foi entregue");
    // Kinds 1, 3 and 4 map to 210200, 210220 and 210240. Kind 3 is sent with an 11-digit document,
    // which goes in a CPF tag instead of CNPJ.
    struct Case {
        int kind;
        const char16_t* tipo;
        const char16_t* descricao;
        const char16_t* tag;
        const char16_t* documento;
    } cases[] = {{1, u"210200", u"Confirmacao da Operacao", u"CNPJ", u"69161982000108"},
                 {3, u"210220", u"Desconhecimento da Operacao", u"CPF", u"12345678909"},
                 {4, u"210240", u"Operacao nao Realizada", u"CNPJ", u"69161982000108"}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString documento = QString::fromUtf16(c.documento);
        (void)manifestar(c.kind, just, 1, kChave, documento);
        const QString lot = postedLot(index++);
        expectValidLot(lot);
        const QString tag = QString::fromUtf16(c.tag);
        EXPECT_TRUE(lot.contains(u'<' + tag + u'>' + documento + QStringLiteral("</") + tag + QStringLiteral(">")));
        EXPECT_TRUE(lot.contains(QStringLiteral("<tpEvento>") + QString::fromUtf16(c.tipo)));
        EXPECT_TRUE(lot.contains(QStringLiteral("<descEvento>") + QString::fromUtf16(c.descricao) +
                                 QStringLiteral("</descEvento>")));
        // Every case passes the justification, but it appears in the lot only for kind 4.
        EXPECT_EQ(lot.contains(QStringLiteral("<xJust>") + just + QStringLiteral("</xJust>")), c.kind == 4);
    }
}

TEST_F(ManifestacaoTest, ANotFoundIsPostedOnceMore)
{
    std::atomic<int> calls = 0;
    // The first call gets a 404 and the second a registration. The client sends the identical body
    // a second time, and the registration then writes the event file.
    service.setFallback([&](const taxservice::RecordedRequest&, taxservice::Answer& answer) {
        if (calls++ == 0)
            return false; // 404
        answer = answerWith(answer135());
        return true;
    });
    (void)manifestar();
    const auto requests = requestsTo(kEventoPath);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(eventFiles(), QStringList{kChave + QStringLiteral("-ci-mde.xml")});
}

TEST_F(ManifestacaoTest, TwoNotFoundsFailWrappedAfterTheRequestLog)
{
    // No answer is set, so both attempts get a 404. The wrapped failure follows the request log;
    // no return log is written.
    const QString failure = failureOf([&] { (void)manifestar(); });
    EXPECT_TRUE(failure.startsWith(kWrapper) && failure.contains(QStringLiteral("Not Found (404)")))
        << failure.toStdString();
    EXPECT_EQ(requestsTo(kEventoPath).size(), 2);
    ASSERT_EQ(logCalls.size(), 1);
    EXPECT_EQ(logCalls[0].name, QStringLiteral("mandest-env"));
}

TEST_F(ManifestacaoTest, RegisteredEventWritesTheRecipientsEventFile)
{
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer135()));
    const QString answer = manifestar();
    EXPECT_TRUE(answer.contains(QStringLiteral("<cStat>135</cStat>")));

    const QString lot = postedLot();
    // The evento element is cut from the sent lot, from after idLote to the closing envEvento.
    const QString evento = between(lot, QStringLiteral("<idLote>1</idLote>"), QStringLiteral("</envEvento>"));
    ASSERT_TRUE(evento.startsWith(QStringLiteral("<evento"))) << lot.toStdString();
    const QByteArray bytes = testenv::readBytes(xmlDestinatario + kChave + QStringLiteral("-ci-mde.xml"));
    // The file is UTF-8 with a byte-order mark and a declaration. A procEventoNFe of version 4.00
    // holds the sent evento unchanged, then the retEvento from the answer.
    const QByteArray head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><procEventoNFe "
                            "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
                            evento.toUtf8() + "<retEvento ";
    EXPECT_TRUE(bytes.startsWith(head)) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith("</retEvento></procEventoNFe>\r\n")) << bytes.toStdString();
    // The trailing CRLF is the file's only newline.
    EXPECT_EQ(bytes.count("\n"), 1);
    // 25 is the length of the retEvento opening tag searched for, so this keeps what follows it.
    // The file must contain that text up to the closing tag.
    const QByteArray retEvento = answer135().mid(answer135().indexOf("<retEvento versao=\"1.00\">") + 25);
    EXPECT_TRUE(bytes.contains(retEvento.left(retEvento.indexOf("</retEvento>"))));
    // The kept event still proves itself.
    EXPECT_TRUE(signatureVerifies(bytes.mid(3), testpki::files().companyCertPem));
}

TEST_F(ManifestacaoTest, OnlyTheEventsOwnRegistrationWritesTheFile)
{
    struct Case {
        const char* name;
        QByteArray answer;
        bool registered;
    };
    // Statuses 135 and 136 inside the event's retEvento write the file. 573 does not, and neither
    // does a 135 that only replaces the lot's 128.
    const Case cases[] = {
        {"135", answer135(), true},
        {"136 (registered, not linked)",
         answer573().replace(kRejeicao, "<cStat>136</cStat><xMotivo>Evento registrado, mas nao vinculado a NF-e"
                                        "</xMotivo>"),
         true},
        {"573", answer573(), false},
        {"135 at lot level only", answer573().replace("<cStat>128</cStat>", "<cStat>135</cStat>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is removed before each case so that only this case's file can be listed.
        QDir(xmlDestinatario).removeRecursively();
        service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(c.answer));
        // The answer comes back whatever the status.
        EXPECT_TRUE(manifestar().startsWith(QStringLiteral("<nfeRecepcaoEventoNFResult")));
        EXPECT_EQ(eventFiles(), c.registered ? QStringList{kChave + QStringLiteral("-ci-mde.xml")} : QStringList());
    }

    // Registered, but keeping files is off.
    QDir(xmlDestinatario).removeRecursively();
    // With SaveLogToFile off on the utility object, even a registration writes no event file.
    utils.SaveLogToFile = false;
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer135()));
    (void)manifestar();
    EXPECT_TRUE(eventFiles().isEmpty());
}

TEST_F(ManifestacaoTest, SequenceTenEndsTheIdAndNamesTheSameFile)
{
    // The answer's sequence is changed to 10 to match the send. The Id ends in 10 without padding,
    // and the file name leaves the sequence out.
    service.setAnswer(QString::fromLatin1(kEventoPath),
                      answerWith(answer135().replace("<nSeqEvento>1<", "<nSeqEvento>10<")));
    (void)manifestar(2, QString(), 10);
    EXPECT_TRUE(postedLot().contains(QStringLiteral("Id=\"ID210210") + kChave + QStringLiteral("10\"")));
    EXPECT_EQ(eventFiles(), QStringList{kChave + QStringLiteral("-ci-mde.xml")});
}

TEST_F(ManifestacaoTest, ARegistrationThatIsNotAboutTheEventSentRaises)
{
    // A registration for another key, or with the key removed, makes the operation raise, and no
    // file is written.
    const QByteArray registered = answer135();
    QByteArray semChave = registered;
    semChave.replace("<chNFe>" + kChave.toUtf8() + "</chNFe>", "");
    const QString keysDiffer =
        QStringLiteral("A chave do Log de pedido de Manifestação difere da chave do Log de Retorno de Manifestação.");
    struct Case {
        const char* name;
        QByteArray answer;
    };
    const Case cases[] = {
        {"another key",
         QByteArray(registered).replace(kChave.toUtf8(), "41230808611463000100550010003540211455122118")},
        {"no key", semChave},
    };
    int logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(c.answer));
        EXPECT_EQ(failureOf([&] { (void)manifestar(); }), kWrapper + keysDiffer + u'"');
        EXPECT_TRUE(eventFiles().isEmpty());
        // The builder's failure and the wrapper.
        logged += 2;
        // The two exceptions may land in either log file, so the line counts are summed and
        // checked against the running total.
        EXPECT_EQ(logLines(logErro + QStringLiteral("nfe_exception.log")).size() +
                      logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(),
                  logged);
    }
}

TEST_F(ManifestacaoTest, AServiceThatCannotBeReachedStaysRecognisableThroughTheWrapper)
{
    // A port with nothing listening, used to produce a refused connection.
    const taxservice::ClosedPort closed;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool transport;
    };
    // The transport flag says whether isTransportFailure still finds the HTTP or connection
    // failure inside the wrapper. It is false for the SOAP fault and the key mismatch.
    const Case cases[] = {
        {"HTTP 503",
         [&] { service.setAnswer(QString::fromLatin1(kEventoPath), taxservice::Answer::http(503, "indisponivel")); },
         true},
        {"refused connection",
         [&] {
             testenv::writeBytes(serversProd, QStringLiteral("[AN]\r\nnfeRecepcaoEvento4=%1\r\n")
                                                  .arg(closed.url(QString::fromLatin1(kEventoPath)))
                                                  .toUtf8());
         },
         true},
        {"SOAP fault",
         [&] {
             // The cases run in order and share the server list, so the list rewritten by the
             // refused case is restored here.
             writeServerList(serversProd, {QStringLiteral("AN")});
             service.setAnswer(QString::fromLatin1(kEventoPath), taxservice::Answer::fault12("Erro no servidor"));
         },
         false},
        {"answer about another key",
         [&] {
             service.setAnswer(
                 QString::fromLatin1(kEventoPath),
                 answerWith(answer135().replace(kChave.toUtf8(), "41230808611463000100550010003540211455122118")));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        try {
            (void)manifestar();
            ADD_FAILURE() << "no exception";
        } catch (const EkvoNFeEventosException& e) {
            // The class name prefix is cut from kWrapper, since message() holds only the text
            // after it.
            EXPECT_TRUE(e.message().startsWith(kWrapper.section(QStringLiteral(" : "), 1)))
                << e.message().toStdString();
            EXPECT_EQ(corvix::isTransportFailure(e), c.transport) << e.message().toStdString();
        }
    }
}

TEST_F(ManifestacaoTest, TheDemoEventAnswerRegistersEachEventItAnswers)
{
    // The demo's answers, generated as the demo does, for this test's company.
    const QString answers = folder.file(QStringLiteral("answers"));
    // bash runs the demo-answers script, writing answer files for kCnpj. The test stops if the
    // script fails or runs past 60 seconds.
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(TAVORIM_TESTS_DIR "/../scripts/demo-answers"), answers, kCnpj});
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    // Every request is answered by answerFromFile from the generated event answer file.
    service.setFallback([&](const taxservice::RecordedRequest& request, taxservice::Answer& answer) {
        return taxservice::answerFromFile(answers + QStringLiteral("/NFeRecepcaoEvento4.asmx.xml"), request, answer);
    });

    // Every summary of the demo's distribution answer.
    const QString distribution =
        QString::fromUtf8(testenv::readBytes(answers + QStringLiteral("/NFeDistribuicaoDFe.asmx.xml")));
    QStringList keys;
    // Each summary's docZip is decompressed, and its chNFe is taken as a key to acknowledge;
    // exactly two are expected.
    static const QRegularExpression summary(QStringLiteral("schema=\"resNFe[^\"]*\">([^<]+)</docZip>"));
    for (const QRegularExpressionMatch& match : summary.globalMatch(distribution))
        keys.append(between(utils.DecompressBase64Gz(match.captured(1)), QStringLiteral("<chNFe>"),
                            QStringLiteral("</chNFe>")));
    ASSERT_EQ(keys.size(), 2) << distribution.toStdString();

    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        QString answer;
        ASSERT_NO_THROW(answer = manifestar(2, QString(), 1, key));
        EXPECT_TRUE(answer.contains(QStringLiteral("<cStat>135</cStat>")));
        EXPECT_TRUE(answer.contains(QStringLiteral("<chNFe>") + key +
                                    QStringLiteral("</chNFe><tpEvento>210210"
                                                   "</tpEvento><xEvento>Ciencia da "
                                                   "Operacao</xEvento><nSeqEvento>1"
                                                   "</nSeqEvento>")))
            << answer.toStdString();
    }
    // Directory order is not relied on, so both lists are sorted before they are compared.
    QStringList expected = {keys[0] + QStringLiteral("-ci-mde.xml"), keys[1] + QStringLiteral("-ci-mde.xml")};
    expected.sort();
    QStringList written = eventFiles();
    written.sort();
    EXPECT_EQ(written, expected);
}

TEST_F(ManifestacaoTest, AFailedEventFileWriteIsLoggedAndTheAnswerStillReturned)
{
    // A plain file named bloqueio sits where the recipient folder's parent should be, so the event
    // file cannot be written.
    testenv::writeBytes(folder.file(QStringLiteral("bloqueio")), "a file where a folder should be");
    client->SetDiretorioXmlDestinatario(folder.file(QStringLiteral("bloqueio/XmlDestinatario/")));
    service.setAnswer(QString::fromLatin1(kEventoPath), answerWith(answer135()));
    QStringList reported;
    // OnLogFailure collects the write failure. The answer is still returned and nothing is thrown.
    utils.OnLogFailure = [&](const QString& message) { reported.append(message); };
    QString answer;
    EXPECT_NO_THROW(answer = manifestar());
    EXPECT_TRUE(answer.contains(QStringLiteral("<cStat>135</cStat>")));
    // Said once, with the file and the system's reason.
    EXPECT_EQ(reported, QStringList{QStringLiteral("Não foi possível gravar o arquivo ") +
                                    folder.file(QStringLiteral("bloqueio/XmlDestinatario/")) + kChave +
                                    QStringLiteral("-ci-mde.xml: Not a directory")});
    // The failure also leaves one wrapped line in the events exception log.
    const QStringList lines = logLines(logErro + QStringLiteral("nfeeventos_exception.log"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("EkvoNFeEventosException : Um problema foi encontrado durante o "
                                                 "Envio de Manifestação do Destinatário: \"")))
        << lines[0].toStdString();
}

TEST_F(ManifestacaoTest, Layout50aPostsTheOlderEnvelopeToItsOwnAddress)
{
    // Layout 5.0a: the address under "nfeRecepcaoEvento3" when the list has it, else the caller's key; the older
    // SOAP action; the envelope with the organ code in its header; the event file of version 3.10.
    const QByteArray path3 = "/ws/recepcaoevento3.asmx";
    const QByteArray path = "/ws/recepcaoevento.asmx";
    struct Case {
        bool listsKey3;
        QByteArray expectedPath;
    } cases[] = {{true, path3}, {false, path}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listsKey3);
        // The list always names the plain key. The key ending in 3 is added only in the first
        // case, and its presence decides which path is posted to.
        QString list = QStringLiteral("[AN]\r\nnfeRecepcaoEvento=") + service.url(QString::fromLatin1(path)) +
                       QStringLiteral("\r\n");
        if (c.listsKey3)
            list += QStringLiteral("nfeRecepcaoEvento3=") + service.url(QString::fromLatin1(path3)) +
                    QStringLiteral("\r\n");
        testenv::writeBytes(serversProd, list.toUtf8());
        // Requests and files are cleared so each case sees only its own post.
        service.clearRequests();
        service.setAnswer(QString::fromLatin1(c.expectedPath), answerWith(answer135()));
        QDir(xmlDestinatario).removeRecursively();
        client->SetVersaoManual(vm50a);

        const QString answer = manifestar();
        EXPECT_TRUE(answer.contains(QStringLiteral("<cStat>135</cStat>")));
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].path, QString::fromLatin1(c.expectedPath));
        EXPECT_TRUE(requests[0]
                        .header(QStringLiteral("Content-Type"))
                        .contains(QStringLiteral(
                            "action=\"http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento/nfeRecepcaoEvento\"")))
            << requests[0].header(QStringLiteral("Content-Type")).toStdString();
        const QString body = QString::fromUtf8(requests[0].body);
        EXPECT_TRUE(body.startsWith(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg "
            "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento\"><cUF>91</cUF><versaoDados>1.00"
            "</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg "
            "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/RecepcaoEvento\"><envEvento ")))
            << body.toStdString();
        // The lot is cut from the body after the namespace text, since this envelope declares it
        // on nfeDadosMsg.
        const QString lot = QStringLiteral("<envEvento") + between(body, QStringLiteral("RecepcaoEvento\"><envEvento"),
                                                                   QStringLiteral("</nfeDadosMsg>"));
        expectValidLot(lot);
        const QByteArray file = testenv::readBytes(xmlDestinatario + kChave + QStringLiteral("-ci-mde.xml"));
        // For this layout the event file is a procEventoNFe of version 3.10.
        EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><procEventoNFe "
                                    "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\"><evento "))
            << file.toStdString();
    }
}

TEST_F(ManifestacaoTest, ArgumentFailures)
{
    const QString chave = kChave;
    struct Case {
        int kind;
        QString chave;
        QString cnpj;
        QString just;
        QString dataHora;
        QString fuso;
        QString failure;
    } cases[] = {
        {0,
         chave,
         kCnpj,
         {},
         {},
         {},
         QStringLiteral("EkvoNFeEventosTipoEventoException : Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos")},
        {5,
         chave,
         kCnpj,
         {},
         {},
         {},
         QStringLiteral("EkvoNFeEventosTipoEventoException : Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos")},
        {2,
         chave,
         kCnpj,
         {},
         {},
         QStringLiteral("-3:00"),
         QStringLiteral("EkvoNFeEventosFusoHorarioInvalidException : Fuso Horario do evento inválido, o valor deve "
                        "ser no formato -HH:MM")},
        {2,
         chave,
         kCnpj,
         {},
         QStringLiteral("2024-03-07T14:05:09.123"),
         {},
         QStringLiteral("EkvoNFeEventosDataHoraInvalidException : Data/Hora do evento inválida")},
        {2,
         QStringLiteral("  "),
         kCnpj,
         {},
         {},
         {},
         QStringLiteral("EkvoNFeEventosChaveInvalidException : Chave da NF-e está vazia")},
        {2,
         chave.left(43),
         kCnpj,
         {},
         {},
         {},
         QStringLiteral("EkvoNFeEventosChaveInvalidException : Chave da NF-e deve conter exatamente 44 dígitos")},
        {2,
         chave.left(43) + u'A',
         kCnpj,
         {},
         {},
         {},
         QStringLiteral("EkvoNFeEventosChaveInvalidException : Chave da NF-e deve conter apenas números")},
        {4,
         chave,
         kCnpj,
         QStringLiteral("  quatorze letra  "),
         {},
         {},
         QStringLiteral(
             "EkvoNFeEventosJustificativaInvalidException : Justificativa deve possuir no mínimo 15 caracteres.")},
    };
    // Each row raises before anything is sent. The rows are: kinds 0 and 5, an offset with a
    // one-digit hour, fractional seconds, a blank key, 43 digits, a letter in the key, and a
    // justification of 14 letters once trimmed.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] {
                      client->ConfigurarWsNacional();
                      (void)client->ManifestacaoDestinatario(c.kind, c.chave, c.cnpj, c.just, c.dataHora, c.fuso, 1);
                  }),
                  c.failure);
    // Nothing is sent and nothing goes to the request log, yet each case leaves one line in the
    // events exception log.
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(logCalls.isEmpty());
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), std::size(cases));

    // The author's document is checked inside the operation: wrapped.
    EXPECT_EQ(failureOf([&] { (void)manifestar(2, {}, 1, chave, QStringLiteral("69161982000109")); }),
              kWrapper + QStringLiteral("CNPJ é inválido.\""));
    EXPECT_EQ(failureOf([&] { (void)manifestar(2, {}, 1, chave, QStringLiteral("6916198200010A")); }),
              kWrapper + QStringLiteral("Campo CNPJ/CPF é inválido.\""));
    EXPECT_EQ(failureOf([&] { (void)manifestar(2, {}, 1, chave, QStringLiteral("12345678900")); }),
              kWrapper + QStringLiteral("CPF é inválido.\""));
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
