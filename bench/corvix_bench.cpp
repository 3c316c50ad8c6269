// Speed of the library's heavy operations on real data: unzipping and parsing a distribution answer's documents,
// signing one event, validating one distribution request against its official schema, unwrapping a CT-e answer.
#include "benchmain.h"
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "cte/kvoCTe.h"
#include "support/testpki.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// Reads a file under the shared data folder, whose path comes from TAVORIM_SHARED_DIR at build
// time, and decodes it as UTF-8. A missing or unreadable file stops the program through qFatal, so
// no benchmark ever times an empty input.
QString sharedText(const char* relative)
{
    QFile file(QStringLiteral(TAVORIM_SHARED_DIR "/") + QString::fromLatin1(relative));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", relative);
    return QString::fromUtf8(file.readAll());
}

// The XPath calls below take namespace declarations as text; this one binds the nfe prefix used in
// the docZip path.
const QString kNfeNs = QStringLiteral("xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"");

void UnzipAndParseEveryDocZip(benchmark::State& state)
{
    // The answer is read once, outside the timed loop, so file reading never counts.
    const QString answer = sharedText("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml");
    corvix::TkvoGovUtils utils;
    qint64 documents = 0;
    for (auto _ : state) {
        QStringList docZips;
        // Selection is inside the loop, so each iteration pays for finding every docZip again as
        // well as for inflating it.
        utils.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip"), docZips, kNfeNs, true);
        for (const QString& docZip : docZips) {
            const QString xml = utils.DecompressBase64Gz(docZip, true, QString());
            QString root;
            // Asking for the root's local name forces each inflated document to be parsed; one
            // failure marks the whole benchmark as errored.
            if (!utils.XPathSelectSingleNode(xml, QStringLiteral("local-name(/*)"), root, QString(), true))
                state.SkipWithError("document did not parse");
            benchmark::DoNotOptimize(root);
            ++documents;
        }
    }
    // documents accumulates over all iterations, so the reported rate is documents per second, not
    // answers.
    state.SetItemsProcessed(documents);
}
BENCHMARK(UnzipAndParseEveryDocZip)->Unit(benchmark::kMillisecond);

void SignOneEvent(benchmark::State& state)
{
    // The same text fills the Id attribute of infEvento and is handed to SignXmlById, which uses
    // it to find the element to sign.
    const QString id = QStringLiteral("ID2102103517041122233300018155001000000001100000001001");
    const QString event =
        QStringLiteral(
            "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento "
            "Id=\"%1\"><cOrgao>91</cOrgao>"
            "<tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>35170411222333000181550010000000011000000010</chNFe>"
            "<dhEvento>2024-03-07T14:05:09-03:00</dhEvento><tpEvento>210210</tpEvento><nSeqEvento>1</nSeqEvento>"
            "<verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>Ciencia da "
            "Operacao</descEvento></detEvento>"
            "</infEvento></evento>")
            .arg(id);
    // Settings and the test PKI certificate are set once before the loop, so each iteration times
    // only SignXmlById.
    corvix::TkvoCorvix corvix;
    corvix.SignerSettings().SetXmlElement(QStringLiteral("infEvento"));
    corvix.SignerSettings().SetCertificatePath(testpki::files().companyPfx);
    corvix.SignerSettings().SetCertificatePassword(testpki::files().password);
    for (auto _ : state)
        benchmark::DoNotOptimize(corvix.SignXmlById(event, id));
}
BENCHMARK(SignOneEvent)->Unit(benchmark::kMicrosecond);

void ValidateDistributionRequest(benchmark::State& state)
{
    const QString xsd = QStringLiteral(TAVORIM_SHARED_DIR "/schemas/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd");
    const QString request =
        QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                       "versao=\"1.01\"><tpAmb>1</tpAmb><cUFAutor>35</cUFAutor>"
                       "<CNPJ>11222333000181</CNPJ><distNSU><ultNSU>000000000006811</ultNSU></distNSU></distDFeInt>");
    corvix::TkvoGovUtils utils;
    // Only ValidateSchema is timed; the request text and the schema path are built once.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            utils.ValidateSchema(request, QStringLiteral("http://www.portalfiscal.inf.br/nfe"), xsd));
}
BENCHMARK(ValidateDistributionRequest)->Unit(benchmark::kMicrosecond);

// The using-declaration in a public section makes the base's Cte_DesenveloparSOAP callable from
// here; the class adds nothing else.
class ExposedCTe : public cte::TkvoCTe {
public:
    using cte::TkvoCTe::Cte_DesenveloparSOAP;
};

// The CT-e distribution answer as the component unwraps it: bare (as the transport hands it on, so no shape
// matches) and inside a SOAP 1.2 envelope (the shape the distribution service answers with).
QString cteAnswer(bool enveloped)
{
    const QString answer =
        sharedText("samples/cte_retDistDFeInt_138_header-real_docZip-placeholder_wmixvideo-test.xml");
    if (!enveloped)
        return answer;
    return QStringLiteral("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                          "<cteDistDFeInteresseResponse "
                          "xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe\">"
                          "<cteDistDFeInteresseResult>") +
           answer +
           QStringLiteral("</cteDistDFeInteresseResult></cteDistDFeInteresseResponse></soap:Body></soap:Envelope>");
}

// The unwrapping as it was before the parse-once document: the text parsed again for the namespace and for each
// of the eleven shapes.
QString unwrapParsingPerShape(corvix::TkvoGovUtils& utils, const QString& xml)
{
    // Each row names, in order, the elements below Body; the third is null when the answer lies
    // two levels down, as in every row but the tenth.
    static const char* const shapes[][3] = {
        {"cteRetRecepcaoResult", "retConsReciCTe", nullptr},
        {"cteInutilizacaoCTResult", "retInutCTe", nullptr},
        {"cteRecepcaoLoteResult", "retEnviCte", nullptr},
        {"cteStatusServicoCTResult", "retConsStatServCte", nullptr},
        {"cteStatusServicoCTResult", "retConsStatServCTe", nullptr},
        {"cteConsultaCTResult", "retConsSitCTe", nullptr},
        {"cteDistDFeInteresse", "distDFeInt", nullptr},
        {"cteRecepcaoResult", "retCTe", nullptr},
        {"cteRecepcaoSincResult", "retCTe", nullptr},
        {"cteDistDFeInteresseResponse", "cteDistDFeInteresseResult", "retDistDFeInt"},
        {"cteRecepcaoResult", "retCTeSimp", nullptr},
    };
    // Matches an element by local name only, so the step fits whatever prefix or namespace the
    // element carries.
    const auto step = [](const char* name) {
        return QStringLiteral("/*[local-name()=\"") + QString::fromLatin1(name) + QStringLiteral("\"]");
    };
    // The namespace is read from the text once and bound to the soap prefix for every XPath call
    // below.
    const QString declaration = QStringLiteral("xmlns:soap=\"") + utils.GetXMLNamespace(xml) + u'"';
    for (const auto& shape : shapes) {
        QString xpath =
            QStringLiteral("//*[local-name()=\"Envelope\"]") + step("Body") + step(shape[0]) + step(shape[1]);
        if (shape[2])
            xpath += step(shape[2]);
        QString value;
        // Each call receives the whole text, so it is parsed again per row. The first row that
        // matches wins; when none matches, as with the bare answer, the input comes back
        // unchanged.
        if (utils.XPathSelectSingleNode(xml, xpath, value, declaration, false))
            return value;
    }
    return xml;
}

void UnwrapCTeAnswerParsingPerShape(benchmark::State& state)
{
    // Arg 0 times the bare answer, Arg 1 the enveloped one.
    const QString answer = cteAnswer(state.range(0) != 0);
    corvix::TkvoGovUtils utils;
    for (auto _ : state)
        benchmark::DoNotOptimize(unwrapParsingPerShape(utils, answer));
}
BENCHMARK(UnwrapCTeAnswerParsingPerShape)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void UnwrapCTeAnswer(benchmark::State& state)
{
    const QString answer = cteAnswer(state.range(0) != 0);
    ExposedCTe component;
    corvix::TkvoGovUtils utils;
    // Checked once before timing: if the component's result differs from the per-shape unwrapping
    // of the same input, the run is reported as an error and not compared.
    if (component.Cte_DesenveloparSOAP(answer) != unwrapParsingPerShape(utils, answer))
        state.SkipWithError("the two unwrappings differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(component.Cte_DesenveloparSOAP(answer));
}
BENCHMARK(UnwrapCTeAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
