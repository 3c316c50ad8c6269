// The worker with the company's real components against the local HTTPS stand-in of the tax services: a recorded
// answer, a failing service and a request the component refuses, as the database and the log see them.
#include "app/workertest.h"
#include "componentconfig.h"
#include "nfe/eventosfixture.h"
#include "support/taxservice.h"
#include "support/testpki.h"

#include <QFile>

using namespace workertest;

namespace {

const QString kDistPath = u"/ws/NFeDistribuicaoDFe.asmx"_s;

class WorkerWithComponents : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        const testpki::Files& pki = testpki::files();
        writeComponentConfig(folder, service.url(kDistPath));
        app::CompanyData d = companyData();
        d.CaminhoCertificado = pki.companyPfx;
        d.SenhaCertificado = pki.password;
        record = std::make_shared<app::TCnpj>(d);
        record->UltNSUNFe = kNsu;
        list->AdicionarCnpj(record);
    }

    [[nodiscard]] QString rawFile() const
    {
        return folder.path() + u"XmlDestinadas/"_s + kCnpj + u"/"_s + kNsu + u"-ConsultarDFe-NFe.xml"_s;
    }

    // The message after "|Erro Processo: ", which the resource row must carry after "|EXCEPTION: ".
    void expectRecordedFailure(const Run& r)
    {
        QString message;
        for (const QString& line : r.lines)
            if (line.startsWith(P() + u"|Erro Processo: "_s))
                message = line.mid(P().size() + 16);
        ASSERT_FALSE(message.isEmpty()) << r.lines.join(u'\n').toStdString();
        EXPECT_TRUE(resourceRow(resource).startsWith(u"|EXCEPTION: "_s + message + u"|"_s));
        EXPECT_TRUE(consultationRows(company).isEmpty());
        EXPECT_FALSE(QFile::exists(rawFile()));
        EXPECT_FALSE(record->Executando());
        EXPECT_EQ(r.lines.last(), u"Thread encerrada."_s);
    }

    taxservice::TaxService service;
    std::shared_ptr<app::TCnpj> record;
};

TEST_F(WorkerWithComponents, AServiceAnswerIsRecorded)
{
    service.setAnswer(kDistPath,
                      taxservice::Answer::soap12(
                          answer(u"137"_s, u"Nenhum documento localizado"_s, kNsu, kNsu).section(u"\r\n"_s, 1).toUtf8(),
                          "nfeDistDFeInteresseResult", "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe"));
    const Run r = run(record);
    EXPECT_TRUE(r.lines.contains(P() + u"|updateConsultaDFe|137"_s)) << r.lines.join(u'\n').toStdString();
    EXPECT_EQ(resourceRow(resource),
              u"137|Nenhum documento localizado|"_s + kNsu + u"|"_s + kNsu + u"|07/03/2024 15:05:09"_s);
    EXPECT_EQ(consultationRows(company).size(), 1);
    EXPECT_TRUE(QFile::exists(rawFile()));
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_TRUE(QString::fromUtf8(service.requests().first().body).contains(u"<ultNSU>"_s + kNsu + u"</ultNSU>"_s));
}

TEST_F(WorkerWithComponents, AnHttpFailureOfTheServiceTakesTheErrorPath)
{
    service.setAnswer(kDistPath, taxservice::Answer::http(503, "Service Unavailable"));
    const Run r = run(record);
    expectRecordedFailure(r);
    EXPECT_EQ(service.requests().size(), 1);
}

TEST_F(WorkerWithComponents, ARequestTheComponentRefusesTakesTheErrorPath)
{
    // A company without a consultation row yet: the NF-e component refuses an NSU that is not 15 digits.
    record->UltNSUNFe.clear();
    expectRecordedFailure(run(record));
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace
