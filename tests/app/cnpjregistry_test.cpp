// The company registry: lookups by exact CNPJ text, the running flag under the list's lock, and the records' own
// components built from the program folder's configuration files.
#include "app/U_CNPJs.h"
#include "cte/kvoCTe.h"
#include "nfe/kvoNFe.h"
#include "support/fakedfeservice.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

app::CompanyData data(const QString& cnpj, const QString& uf = u"SP"_s)
{
    return {cnpj, uf, QString(), QString(), QString(), u"1"_s, u"-03:00"_s};
}

TEST(TCnpjList, FindsSetsAndRemovesByTheExactCnpjText)
{
    app::TCnpjList list;
    auto a = enginetest::fakeCompany(data(u"69161982000108"_s)).record;
    auto b = enginetest::fakeCompany(data(u"11222333000181"_s)).record;
    list.AdicionarCnpj(a);
    list.AdicionarCnpj(b);

    EXPECT_EQ(list.ProcurarCnpj(u"11222333000181"_s), b);
    for (const QString& other : {u" 11222333000181"_s, u"11.222.333/0001-81"_s, QString()})
        EXPECT_EQ(list.ProcurarCnpj(other), nullptr);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetCnpj(0), a);
    EXPECT_EQ(list.GetCnpj(2), nullptr);
    EXPECT_EQ(list.GetCnpj(-1), nullptr);

    list.ExecutaCnpj(u"69161982000108"_s, true);
    list.ExecutaCnpj(u"00000000000000"_s, true); // not in the list: nothing changes
    EXPECT_TRUE(a->Executando());
    EXPECT_FALSE(b->Executando());
    EXPECT_EQ(list.CnpjsExectando(), 1);
    list.PararTodosCnpjs();
    EXPECT_EQ(list.CnpjsExectando(), 0);

    // A record removed from the list lives on while someone (a running worker) still holds it.
    std::weak_ptr<app::TCnpj> watch = a;
    a.reset();
    list.RemoverCnpj(u"69161982000108"_s);
    EXPECT_TRUE(watch.expired());
    list.RemoverCnpj(u"69161982000108"_s);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(TCnpjList, AWorkerClearsItsFlagWhileThePassAppends)
{
    app::TCnpjList list;
    auto worker = enginetest::fakeCompany(data(u"69161982000108"_s)).record;
    list.AdicionarCnpj(worker);
    QThread* clearing = QThread::create([&] {
        for (int i = 0; i < 2000; ++i)
            list.ExecutaCnpj(u"69161982000108"_s, i % 2 == 0);
    });
    clearing->start();
    for (int i = 0; i < 500; ++i)
        list.AdicionarCnpj(enginetest::fakeCompany(data(QString::number(10000000000000LL + i))).record);
    clearing->wait();
    delete clearing;
    EXPECT_EQ(list.GetCount(), 501);
    EXPECT_FALSE(worker->Executando());
}

class TCnpjComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        const testpki::Files& pki = testpki::files();
        testenv::writeBytes(folder.file(u"nfeConfig.ini"_s),
                            "[NFE]\r\nUF=SP\r\nCaminhoCertificado=" + pki.companyPfx.toUtf8() +
                                "\r\nSenhaCertificado=" + pki.password.toUtf8() + "\r\n");
        testenv::writeBytes(folder.file(u"cteConfig.ini"_s), "[CTE]\r\nUF=SP\r\n");
    }
    testenv::ProgramFolder folder;
};

TEST_F(TCnpjComponents, BuildsAndConfiguresBothComponentsOfTheCompany)
{
    app::CompanyData d = data(u"69161982000108"_s, u"MG"_s);
    d.CaminhoCertificado = testpki::files().companyPfx;
    d.SenhaCertificado = testpki::files().password;
    const app::TCnpj record(d);
    EXPECT_EQ(record.CodigoUF(), u"31"_s);
    ASSERT_NE(record.kvoNFe(), nullptr);
    ASSERT_NE(record.kvoCTe(), nullptr);
    EXPECT_EQ(record.kvoNFe()->CNPJ(), d.CNPJ);
    EXPECT_EQ(record.kvoCTe()->GetCNPJ(), d.CNPJ);
    EXPECT_EQ(record.kvoNFe()->CaminhoCertificado(), d.CaminhoCertificado);
    EXPECT_EQ(record.kvoCTe()->GetCaminhoCertificado(), d.CaminhoCertificado);
    EXPECT_FALSE(record.Executando());
    EXPECT_NE(record.service(u"NFE"_s), nullptr);
    EXPECT_EQ(record.service(u"NFe"_s), nullptr);
}

TEST_F(TCnpjComponents, AStateEitherComponentRefusesBuildsNoRecord)
{
    struct Case {
        QString uf;
        QString fragment;
    } cases[] = {
        {u"AN"_s, u"AN"_s}, // the NF-e component takes the national code, the CT-e one does not
        {u"XX"_s, u"XX"_s},
    };
    for (const Case& c : cases) {
        try {
            app::TCnpj record(data(u"69161982000108"_s, c.uf));
            ADD_FAILURE() << "built for " << c.uf.toStdString();
        } catch (const platform::Exception& e) {
            EXPECT_TRUE(e.message().contains(c.fragment)) << e.message().toStdString();
        }
    }
}

TEST_F(TCnpjComponents, AMissingConfigurationFileBuildsNoRecord)
{
    QFile::remove(folder.file(u"cteConfig.ini"_s));
    try {
        app::TCnpj record(data(u"69161982000108"_s));
        ADD_FAILURE() << "built without cteConfig.ini";
    } catch (const platform::Exception& e) {
        EXPECT_TRUE(e.message().contains(u"cteConfig.ini"_s)) << e.message().toStdString();
    }
}

} // namespace
