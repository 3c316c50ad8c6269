// Speed of the library's heavy operations on real data: unzipping and parsing a distribution answer's documents,
// signing one event, validating one distribution request against its official schema.
#include "benchmain.h"
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "support/testpki.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

QString sharedText(const char* relative)
{
    QFile file(QStringLiteral(TAVORIM_SHARED_DIR "/") + QString::fromLatin1(relative));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", relative);
    return QString::fromUtf8(file.readAll());
}

const QString kNfeNs = QStringLiteral("xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"");

void UnzipAndParseEveryDocZip(benchmark::State& state)
{
    const QString answer = sharedText("samples/nfe_retDistDFeInt_138_distNSU_50docs_sped-nfe-docs.xml");
    corvix::TkvoGovUtils utils;
    qint64 documents = 0;
    for (auto _ : state) {
        QStringList docZips;
        utils.XPathSelectNodes(answer, QStringLiteral("//nfe:docZip"), docZips, kNfeNs, true);
        for (const QString& docZip : docZips) {
            const QString xml = utils.DecompressBase64Gz(docZip, true, QString());
            QString root;
            if (!utils.XPathSelectSingleNode(xml, QStringLiteral("local-name(/*)"), root, QString(), true))
                state.SkipWithError("document did not parse");
            benchmark::DoNotOptimize(root);
            ++documents;
        }
    }
    state.SetItemsProcessed(documents);
}
BENCHMARK(UnzipAndParseEveryDocZip)->Unit(benchmark::kMillisecond);

void SignOneEvent(benchmark::State& state)
{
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
    corvix::TkvoCorvix corvix;
    corvix.SignerSettings().setXmlElement(QStringLiteral("infEvento"));
    corvix.SignerSettings().setCertificatePath(testpki::files().companyPfx);
    corvix.SignerSettings().setCertificatePassword(testpki::files().password);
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
    for (auto _ : state)
        benchmark::DoNotOptimize(
            utils.ValidateSchema(request, QStringLiteral("http://www.portalfiscal.inf.br/nfe"), xsd));
}
BENCHMARK(ValidateDistributionRequest)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
