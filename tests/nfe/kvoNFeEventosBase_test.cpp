/*
 * Tests the shared base of the events client, TkvoNFeEventos, directly. It covers address lookup
 * in the production and homologation server lists, and the EPEC result of ChecarEnderecoWs. It
 * also covers schema-mapping errors, validation against the official schema, event Ids, signature
 * whitespace, and SOAP envelopes for each manual version. The fixture builds a client in a fresh
 * program folder, writes both server lists in SetUp, and sets UF and UFWS to SP. Each test then
 * changes environment, mode or files and reads the results or the exception logs under LogErro.
 */
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventos.h"
#include "nfe/kvoNFeException.h"
#include "platform/inifile.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace nfe;

namespace {

// Reads a log as Latin-1 split on CRLF, dropping empty pieces, so each entry counts once. A
// missing file counts as zero lines.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines;
}

// Members are initialised in declaration order: folder before the paths built from it, and gov,
// utils and logErro before client takes them. Reordering the declarations would break the client's
// construction.
class EventosBaseTest : public ::testing::Test {
protected:
    testenv::ProgramFolder folder;
    corvix::TkvoCorvix gov;
    corvix::TkvoGovUtils utils;
    QString logErro = folder.file(QStringLiteral("LogErro/"));
    TkvoNFeEventos client{&gov, &utils, nullptr, logErro};
    QString prod = folder.file(QStringLiteral("nfeServidoresProd.ini"));
    QString hom = folder.file(QStringLiteral("nfeServidoresHom.ini"));

    void SetUp() override
    {
        QDir().mkpath(logErro);
        // Production has SP, AN (which also has the event address), SVCAN and SVCRS. Homologation
        // uses a lower-case section, an upper-case key, and a quoted value with spaces around "=",
        // all of which the lookup must still resolve.
        testenv::writeBytes(prod,
                            "[SP]\r\nnfeConsultaDFe=https://prod/sp\r\n[AN]\r\nnfeConsultaDFe=https://prod/an\r\n"
                            "nfeRecepcaoEvento4=https://prod/an/evento\r\n[SVCAN]\r\nnfeConsultaDFe=https://svcan\r\n"
                            "[SVCRS]\r\nnfeConsultaDFe=https://svcrs\r\n");
        testenv::writeBytes(hom, "[sp]\r\nNFECONSULTADFE = \"https://hom/sp\"\r\n");
        client.SetArquivoServidoresProd(prod);
        client.SetArquivoServidoresHom(hom);
        client.SetUF(QStringLiteral("SP"));
        client.SetUFWS(QStringLiteral("SP"));
    }

    // Returns the message of an E, a "wrong class" marker for any other std::exception, or "no
    // exception" if the call returns. E is tried first.
    template <typename E> QString messageOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const E& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QStringLiteral("wrong class: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("no exception");
    }
};

TEST_F(EventosBaseTest, AddressesComeFromTheEnvironmentsListAndTheModesSection)
{
    // UFWS is matched regardless of case ("an"). EPEC uses the normal UF section. SVCAN and SVCRS
    // use their own sections whatever the UFWS. Homologation reads the other file.
    struct Case {
        TAmbienteKind ambiente;
        TModoOperacao modo;
        const char16_t* ufws;
        const char16_t* url;
    } cases[] = {
        {akProducao, moNormal, u"SP", u"https://prod/sp"}, {akProducao, moEPEC, u"SP", u"https://prod/sp"},
        {akProducao, moNormal, u"an", u"https://prod/an"}, {akProducao, moSVCAN, u"AN", u"https://svcan"},
        {akProducao, moSVCRS, u"SP", u"https://svcrs"},    {akHomologacao, moNormal, u"SP", u"https://hom/sp"},
    };
    for (const auto& c : cases) {
        client.SetAmbiente(c.ambiente);
        client.SetModoOperacao(c.modo);
        client.SetUFWS(QString::fromUtf16(c.ufws));
        EXPECT_EQ(client.ObterEnderecoWS(QStringLiteral("nfeConsultaDFe")), QString::fromUtf16(c.url));
    }
    // The reader keeps only the path: an edit between two lookups is seen by the next one.
    client.SetAmbiente(akHomologacao);
    client.SetModoOperacao(moNormal);
    testenv::writeBytes(hom, "[SP]\r\nnfeConsultaDFe=https://hom/edited\r\n");
    // The file read here must reflect the edit just written.
    EXPECT_EQ(client.ObterEnderecoWS(QStringLiteral("nfeConsultaDFe")), QStringLiteral("https://hom/edited"));
}

TEST_F(EventosBaseTest, MissingAddressOrListNamesTheKeyAndTheFile)
{
    client.SetAmbiente(akProducao);
    client.SetUFWS(QStringLiteral("RJ"));
    // RJ has no section and SP has no nfeRecepcaoEvento4 key; both give the same message naming
    // the key and the production file.
    EXPECT_EQ(
        messageOf<EkvoEventosAddressException>([&] { (void)client.ObterEnderecoWS(QStringLiteral("nfeConsultaDFe")); }),
        QStringLiteral("Servidor para nfeConsultaDFe não definido no arquivo: ") + prod);
    client.SetUFWS(QStringLiteral("SP"));
    EXPECT_EQ(messageOf<EkvoEventosAddressException>(
                  [&] { (void)client.ObterEnderecoWS(QStringLiteral("nfeRecepcaoEvento4")); }),
              QStringLiteral("Servidor para nfeRecepcaoEvento4 não definido no arquivo: ") + prod);

    // A list file that does not exist raises a different class, naming that file.
    client.SetArquivoServidoresProd(folder.file(QStringLiteral("nenhum.ini")));
    EXPECT_EQ(
        messageOf<EkvoFileNotFoundException>([&] { (void)client.ObterEnderecoWS(QStringLiteral("nfeConsultaDFe")); }),
        QStringLiteral("O arquivo de servidores informado não existe: ") + folder.file(QStringLiteral("nenhum.ini")));
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfeeventos_exception.log")).size(), 2);
    EXPECT_EQ(logLines(logErro + QStringLiteral("nfe_exception.log")).size(), 1);
}

TEST_F(EventosBaseTest, ChecarEnderecoWsIsFalseInEpecWithoutOpeningAnything)
{
    client.SetAmbiente(akProducao);
    // In production, a key that is present gives true and an absent one gives false.
    EXPECT_TRUE(client.ChecarEnderecoWs(QStringLiteral("nfeConsultaDFe")));
    EXPECT_FALSE(client.ChecarEnderecoWs(QStringLiteral("nfeRecepcaoEvento3")));
    client.SetModoOperacao(moEPEC);
    client.SetArquivoServidoresProd(folder.file(QStringLiteral("nenhum.ini")));
    // In EPEC the result is false even though the list path does not exist, so no file is opened.
    EXPECT_FALSE(client.ChecarEnderecoWs(QStringLiteral("nfeConsultaDFe")));
}

TEST_F(EventosBaseTest, SchemaMappingFailuresEndAsSchemaValidationWithTwoLogLines)
{
    const QString esquemas = folder.file(QStringLiteral("Esquemas/vm60/"));
    QDir().mkpath(esquemas);
    client.SetDiretorioEsquemas(esquemas);
    client.SetValidarEsquemaAntesEnvio(false); // the check runs all the same
    // With no Mapping.txt, the failure names the mapping path expected in the schema folder.
    EXPECT_EQ(messageOf<EkvoSchemaValidationException>(
                  [&] { client.ValidarXmlEvento(QStringLiteral("<a/>"), QStringLiteral("DISTRIBUICAODFE")); }),
              QStringLiteral("Arquivo ") + esquemas +
                  QStringLiteral("Mapping.txt utilizado na validação de esquema, não foi encontrado"));

    // A mapping without the requested command gives a second message; its trailing space is part
    // of the expected text.
    testenv::writeBytes(esquemas + QStringLiteral("Mapping.txt"), "[ValidarXML]\r\nENVIOMANDEST=x.xsd\r\n");
    EXPECT_EQ(messageOf<EkvoSchemaValidationException>(
                  [&] { client.ValidarXmlEvento(QStringLiteral("<a/>"), QStringLiteral("DISTRIBUICAODFE")); }),
              QStringLiteral("Não foi encontrado mapeamento de XSD para o comando DISTRIBUICAODFE "));

    const QStringList eventos = logLines(logErro + QStringLiteral("nfeeventos_exception.log"));
    const QStringList nfe = logLines(logErro + QStringLiteral("nfe_exception.log"));
    ASSERT_EQ(eventos.size(), 2);
    ASSERT_EQ(nfe.size(), 2);
    // The events log records the inner classes (file not found, parameter check), while
    // nfe_exception.log records the schema-validation class.
    EXPECT_TRUE(eventos[0].contains(QStringLiteral("EkvoEventoFileNotFoundException : Arquivo ")));
    EXPECT_TRUE(eventos[1].contains(QStringLiteral("EkvoEventoCheckParams : Não foi encontrado")));
    EXPECT_TRUE(nfe[0].contains(QStringLiteral("EkvoSchemaValidationException : Arquivo ")));
}

TEST_F(EventosBaseTest, SchemaCheckUsesTheMappedOfficialSchema)
{
    const QString esquemas = testenv::sharedPath(QStringLiteral("schemas/PL_NFeDistDFe_102/"));
    // The mapping names the official schema relative to the schema folder, as installed mappings do.
    const QString fixture = folder.file(QStringLiteral("Esquemas/vm60/"));
    testenv::writeBytes(fixture + QStringLiteral("Mapping.txt"),
                        (QStringLiteral("[ValidarXML]\r\nDISTRIBUICAODFE=") + QDir(fixture).relativeFilePath(esquemas) +
                         QStringLiteral("/distDFeInt_v1.01.xsd\r\n"))
                            .toUtf8());
    client.SetDiretorioEsquemas(fixture);
    const QString valid =
        QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                       "versao=\"1.01\"><tpAmb>1</tpAmb><cUFAutor>35</cUFAutor>"
                       "<CNPJ>69161982000108</CNPJ><distNSU><ultNSU>000000000000000</ultNSU></distNSU></distDFeInt>");
    // A zero NSU written with all 15 digits is valid; the one-digit form fails, as in the
    // distribution test.
    EXPECT_NO_THROW(client.ValidarXmlEvento(valid, QStringLiteral("DISTRIBUICAODFE")));
    QString invalid = valid;
    invalid.replace(QStringLiteral("000000000000000"), QStringLiteral("0"));
    EXPECT_THROW(client.ValidarXmlEvento(invalid, QStringLiteral("DISTRIBUICAODFE")), EkvoSchemaValidationException);
}

TEST_F(EventosBaseTest, EventIdAndSignatureBlanks)
{
    // The event code comes from the last event built; a fresh client has none.
    const QString chave = QStringLiteral("35170349607369000156550010000229481398694060");
    // The Id is "ID", the key, and the sequence padded to two digits, with no event code on a
    // fresh client: 1 becomes "01", 12 stays "12", and 100 keeps all three digits.
    EXPECT_EQ(client.GerarIdEvento(chave, 1), QStringLiteral("ID") + chave + QStringLiteral("01"));
    EXPECT_EQ(client.GerarIdEvento(chave, 12).right(2), QStringLiteral("12"));
    EXPECT_EQ(client.GerarIdEvento(chave, 100).right(3), QStringLiteral("100"));

    // Expected output for runs of two, three and four spaces, both inside the signature tags and
    // in an element outside them.
    EXPECT_EQ(client.RemoveEspacosAssinatura(QStringLiteral(
                  "<SignatureValue>a  b   c    d</SignatureValue><KeyInfo>x  y</KeyInfo><z>A  B   C    D</z>")),
              QStringLiteral("<SignatureValue>ab cd</SignatureValue><KeyInfo>xy</KeyInfo><z>ab cd</z>"));
    const QString none = QStringLiteral("<a>  </a>");
    // A value made only of spaces comes back unchanged.
    EXPECT_EQ(client.RemoveEspacosAssinatura(none), none);
}

TEST_F(EventosBaseTest, OlderLayoutsReadTemplateFilesFromTheUfFolder)
{
    // Older manual versions fill a template read from Templates/SP/. The first %s receives the UF
    // code, 35 for SP, and the second receives the lot.
    const QString templates = folder.file(QStringLiteral("Templates/"));
    testenv::writeBytes(templates + QStringLiteral("SP/envio.soap"), "<e cUF=\"%s\">%s</e>");
    client.SetDiretorioTemplates(templates);
    client.SetVersaoManual(vm40);
    EXPECT_EQ(client.EnveloparSoapEnvio(QStringLiteral("<lote/>")), QStringLiteral("<e cUF=\"35\"><lote/></e>"));
    // A template name with no file throws EkvoTemplateNotFoundException.
    EXPECT_THROW((void)client.LoadTemplate(QStringLiteral("falta.xml")), EkvoTemplateNotFoundException);

    client.SetVersaoManual(vm50a);
    // With vm50a and the national service, the header must carry cUF 91 and versaoDados 1.00.
    client.ConfigurarWsNacional();
    EXPECT_TRUE(client.EnveloparSoapEnvio(QStringLiteral("<lote/>"))
                    .contains(QStringLiteral("<cUF>91</cUF><versaoDados>1.00</versaoDados>")));
    client.SetVersaoManual(vm60);
    // vm60 does not use the SP envio.soap template; it yields this SOAP 1.2 envelope for
    // NFeRecepcaoEvento4 with an empty header.
    EXPECT_EQ(client.EnveloparSoapEnvio(QStringLiteral("<lote/>")),
              QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:nfer=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\"><soap:Header/>"
                             "<soap:Body><nfer:nfeDadosMsg><lote/></nfer:nfeDadosMsg></soap:Body></soap:Envelope>"));
}

} // namespace
