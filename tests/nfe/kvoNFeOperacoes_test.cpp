/*
 * Tests the NF-e component's web-service operations against a local fake tax service. The fixture
 * builds a program folder with a schema mapping and a production server list holding separate SP
 * and AN addresses. It then points a TkvoNFe at that folder with an SP company and a file
 * certificate. Each test queues canned answers on the service, calls the component, and checks the
 * recorded request paths and bodies, the exceptions raised, or the error-log lines written.
 * Unzipping and state-code lookups run with no request at all.
 */
#include "nfe/eventosfixture.h"
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "support/testpki.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace eventostest;
using namespace nfe;

namespace {

// A 44-digit access key used as the target of every manifestation request.
const QString kChave = QStringLiteral("41230808611463000100550010003540211455122117");

class OperacoesTest : public ::testing::Test {
protected:
    // Declared before logErro, because members start in declaration order and logErro's
    // initializer reads folder; moving it below would read an unbuilt object.
    testenv::ProgramFolder folder;
    taxservice::TaxService service;
    TkvoNFe nfe;
    // Keeps its trailing slash, so the tests can append log file names to it directly.
    QString logErro = folder.file(QStringLiteral("LogErro/"));

    void SetUp() override
    {
        const QString esquemas = folder.file(QStringLiteral("Esquemas/vm60/"));
        QDir().mkpath(esquemas);
        eventostest::writeSchemaMapping(esquemas);
        // Each section has its own addresses, so the requests show which one was used.
        QString servers;
        // Each section line ends in CRLF, and each address is the service URL plus "/<uf>/dist" or
        // "/<uf>/evento", which gives the four paths the tests match.
        for (const QString& uf : {QStringLiteral("SP"), QStringLiteral("AN")})
            servers += QStringLiteral("[%1]\r\nnfeConsultaDFe=%2\r\nnfeRecepcaoEvento4=%3\r\n")
                           .arg(uf, service.url(QStringLiteral("/") + uf + QStringLiteral("/dist")),
                                service.url(QStringLiteral("/") + uf + QStringLiteral("/evento")));
        testenv::writeBytes(folder.file(QStringLiteral("nfeServidoresProd.ini")), servers.toUtf8());

        const testpki::Files& pki = testpki::files();
        nfe.SetDiretorioLogErro(logErro);
        nfe.SetCNPJ(kCnpj);
        // Lower case on purpose: the queries still go to the [SP] section, so the lookup accepts
        // either case.
        nfe.SetUF(QStringLiteral("sp"));
        nfe.SetAmbiente(akProducao);
        // A bare file name; the failure text in the missing-list test shows the component resolves
        // such names against the program folder.
        nfe.SetArquivoServidoresProd(QStringLiteral("nfeServidoresProd.ini"));
        nfe.SetDiretorioEsquemas(folder.file(QStringLiteral("Esquemas")));
        nfe.SetTipoCertificado(ckFile);
        nfe.SetCaminhoCertificado(pki.companyPfx);
        nfe.SetSenhaCertificado(pki.password);
        nfe.SetArquivoCadeiaCertificados(pki.caCertPem);
    }

    // Returns the paths of the recorded requests in the order the service received them, so a test
    // can assert the routing sequence.
    [[nodiscard]] QStringList paths() const
    {
        QStringList result;
        for (const auto& request : service.requests())
            result.append(request.path);
        return result;
    }
};

TEST_F(OperacoesTest, ManifestationGoesToTheNationalEnvironmentAndTheNextQueryBackToTheCompanysUf)
{
    // The distribution answer is a SOAP 1.1 sample served as text/xml, while the event answer
    // below is SOAP 1.2, so both content types get parsed.
    service.setAnswer(QStringLiteral("/SP/dist"),
                      taxservice::Answer{200, "text/xml; charset=utf-8",
                                         testenv::readBytes(testenv::sharedPath(QStringLiteral(
                                             "samples/nfe_retDistDFeInt_589_soap11_OCA-l10n-brazil-test.xml"))),
                                         0});
    service.setAnswer(QStringLiteral("/AN/evento"),
                      taxservice::Answer{200, "application/soap+xml; charset=utf-8",
                                         testenv::readBytes(testenv::sharedPath(QStringLiteral(
                                             "samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml"))),
                                         0});
    (void)nfe.ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QStringLiteral("000000000000000"), nkUltimo);
    const QString answer =
        nfe.EnviarManifestacaoDestinatario(2, kChave, kCnpj, QString(), QStringLiteral("2024-03-07T14:05:09"), 1,
                                           QStringLiteral("-02:00"), QStringLiteral("35"));
    EXPECT_TRUE(answer.contains(QStringLiteral("<cStat>573</cStat>")));
    (void)nfe.ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QStringLiteral("000000000000000"), nkUltimo);

    // Query, event, query: the event goes to AN, and the query after it must return to SP rather
    // than staying on the last address used.
    EXPECT_EQ(paths(),
              (QStringList{QStringLiteral("/SP/dist"), QStringLiteral("/AN/evento"), QStringLiteral("/SP/dist")}));
    // Index 1 is the event request, the second of the three recorded.
    const QString evento = QString::fromUtf8(service.requests().at(1).body);
    EXPECT_TRUE(evento.contains(QStringLiteral("<cOrgao>91</cOrgao>")));
    EXPECT_TRUE(evento.contains(QStringLiteral("<dhEvento>2024-03-07T14:05:09-02:00</dhEvento>")));
    // The request logs land in the component's log folder.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Log"))).entryList(QDir::Files).size(), 6);
}

TEST_F(OperacoesTest, TheJustificationLosesItsAccentsAndIsEscaped)
{
    service.setAnswer(QStringLiteral("/AN/evento"),
                      taxservice::Answer{200, "application/soap+xml; charset=utf-8",
                                         testenv::readBytes(testenv::sharedPath(QStringLiteral(
                                             "samples/nfe_retEnvEvento_210210_573_AN-production-2023_soap12.xml"))),
                                         0});
    (void)nfe.EnviarManifestacaoDestinatario(4, kChave, kCnpj, QStringLiteral("Operação não realizada & devolvida"),
                                             QStringLiteral("2024-03-07T14:05:09"), 1, QString(), QString());
    ASSERT_EQ(service.requests().size(), 1);
    // Both changes show in one string: "ç" and "ã" become plain ASCII, and "&" becomes "&amp;" so
    // the body stays well-formed XML.
    EXPECT_TRUE(QString::fromUtf8(service.requests().at(0).body)
                    .contains(QStringLiteral("<xJust>Operacao nao realizada &amp; devolvida</xJust>")));
}

TEST_F(OperacoesTest, AMissingServerListStopsBothRequestsBeforeAnythingIsSent)
{
    // Each case pairs an environment with a server-list name and the exact message both operations
    // must raise.
    struct Case {
        TAmbienteKind ambiente;
        QString arquivo;
        QString failure;
    } cases[] = {
        {akHomologacao, QStringLiteral("nfeServidoresHom.ini"),
         QStringLiteral("EkvoNFeConfigException : Arquivo \"") + folder.file(QStringLiteral("nfeServidoresHom.ini")) +
             QStringLiteral("\" de servidores de homologação não encontrado")},
        {akProducao, QString(),
         QStringLiteral("EkvoNFeConfigException : Arquivo de servidores de produção não informado")},
    };
    for (const auto& c : cases) {
        nfe.SetAmbiente(c.ambiente);
        // Only the list for the chosen environment is changed; the production list set in SetUp
        // stays valid during the homologation case.
        if (c.ambiente == akHomologacao)
            nfe.SetArquivoServidoresHom(c.arquivo);
        else
            nfe.SetArquivoServidoresProd(c.arquivo);
        EXPECT_EQ(failureOf([&] {
                      (void)nfe.ConsultarDistribuicaoDFe(QStringLiteral("35"), kCnpj, QStringLiteral("000000000000000"),
                                                         nkUltimo);
                  }),
                  c.failure);
        EXPECT_EQ(failureOf([&] {
                      (void)nfe.EnviarManifestacaoDestinatario(2, kChave, kCnpj, QString(), QString(), 1, QString(),
                                                               QString());
                  }),
                  c.failure);
    }
    // Checked once after both cases, so neither operation may reach the network in either
    // environment.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(OperacoesTest, EveryDocZipOfARealAnswerUnzipsToItsDocument)
{
    const QString sample = QString::fromUtf8(testenv::readBytes(
        testenv::sharedPath(QStringLiteral("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml"))));
    // Captures the NSU, the schema name before its "_v" suffix, and the base64 body of each docZip
    // element.
    static const QRegularExpression docZip(
        QStringLiteral("<docZip NSU=\"(\\d+)\" schema=\"([A-Za-z]+)_v[^\"]*\">([^<]*)</docZip>"));
    // Holds reference decodings whose file names embed "__NSU<n>__"; only some NSUs have one.
    const QDir decoded(testenv::sharedPath(QStringLiteral("samples/decoded")));
    int count = 0;
    int compared = 0;
    auto it = docZip.globalMatch(sample);
    while (it.hasNext()) {
        const auto match = it.next();
        ++count;
        // Line breaks around the text are dropped before unzipping.
        const QString documento =
            nfe.DescompactarXMLZip(QStringLiteral("\r\n ") + match.captured(3) + QStringLiteral(" \r\n"));
        // The document's root element must be the schema name, for example "<resNFe ", and the NSU
        // is printed on failure.
        EXPECT_TRUE(documento.startsWith(u'<' + match.captured(2) + u' ')) << match.captured(1).toStdString();
        const QStringList known =
            decoded.entryList({QStringLiteral("*__NSU") + match.captured(1) + QStringLiteral("__*")});
        if (!known.isEmpty()) {
            ++compared;
            // Both sides are trimmed, so only trailing or leading whitespace may differ from the
            // reference file.
            EXPECT_EQ(documento.toUtf8().trimmed(), testenv::readBytes(decoded.filePath(known.first())).trimmed());
        }
    }
    EXPECT_EQ(count, 50);
    // Of the 50 documents in the sample, exactly 5 have a reference file in samples/decoded.
    EXPECT_EQ(compared, 5);
}

TEST_F(OperacoesTest, WhatIsNotAZippedDocumentFailsWithTheUnzippingPrefix)
{
    // An empty input gives the full message, including the "Verifique…" hint.
    EXPECT_EQ(failureOf([&] { (void)nfe.DescompactarXMLZip(QString()); }),
              QStringLiteral("EkvoNFeDescompactarXMLException : Ocorreu um erro ao descompactar o XML: Verifique se o "
                             "conteúdo informado é um xml compactado válido"));
    const QString bomb = QString::fromLatin1(
        testenv::gzip(QByteArray(corvix::kMaxInflatedDocumentBytes + 1, ' ')).toBase64()); // inflates past the cap
    // The inputs fail for different reasons, so only the common prefix is asserted; the fourth
    // inflates past kMaxInflatedDocumentBytes.
    for (const QString& garbage : {QStringLiteral("not base64 at all!"), QStringLiteral("SGVsbG8gd29ybGQ="),
                                   QStringLiteral("H4sIAAAAAAAEAO06abOiypJ"), bomb}) {
        const QString failure = failureOf([&] { (void)nfe.DescompactarXMLZip(garbage); });
        EXPECT_TRUE(failure.startsWith(
            QStringLiteral("EkvoNFeDescompactarXMLException : Ocorreu um erro ao descompactar o XML: ")))
            << failure.toStdString();
    }
    // Five failures in this test give ten lines, two per failure, matching the four lines for two
    // failures in StateCodes.
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), 10);
}

TEST_F(OperacoesTest, StateCodes)
{
    // The lookup ignores letter case: "sp" gives 35, the same code the operations tests pass as
    // the UF code.
    EXPECT_EQ(nfe.ObterCodigoUF(QStringLiteral("sp")), 35);
    EXPECT_EQ(nfe.ObterCodigoUF(QStringLiteral("TO")), 17);
    // AN has a server section but no state code, so the lookup fails with the UF echoed in the
    // message.
    EXPECT_EQ(failureOf([&] { (void)nfe.ObterCodigoUF(QStringLiteral("AN")); }),
              QStringLiteral("EkvoNFeException : UF AN não encontrada."));
    // An empty UF leaves two spaces between "UF" and "não" in the message.
    EXPECT_EQ(failureOf([&] { (void)nfe.ObterCodigoUF(QString()); }),
              QStringLiteral("EkvoNFeException : UF  não encontrada."));
    const QStringList lines = logLines(logErro + QStringLiteral("nfe_exception.log"));
    ASSERT_EQ(lines.size(), 4);
    // The two lines of the first failure must agree from the " - " separator onward; the text
    // before it may differ.
    EXPECT_EQ(lines[0].mid(lines[0].indexOf(QStringLiteral(" - "))),
              lines[1].mid(lines[1].indexOf(QStringLiteral(" - "))));
}

} // namespace
