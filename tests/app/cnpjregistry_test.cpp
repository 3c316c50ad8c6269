// The company registry: lookups by exact CNPJ text, every operation under the list's lock, and the records' own
// components built from the program folder's configuration files.
#include "app/U_CNPJs.h"
#include "cte/kvoCTe.h"
#include "nfe/kvoNFe.h"
#include "support/fakedfeservice.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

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

// Which side of the exclusion check the current thread plays: 'A' is held inside the lock, 'B' comes meanwhile.
thread_local char tRole = 0;

// Holds the first operation (A) inside the registry's lock until released, and reports what A and a second
// operation (B) do meanwhile. Every path posts an event, so the test waits for events without any timeout.
class ExclusionProbe final : public app::TCnpjListLockObserver {
public:
    enum class Event { AInside, AFinished, BWaiting, BInside, BFinished };

    void waiting() override
    {
        if (tRole == 'B')
            post(Event::BWaiting);
    }
    void holding() override
    {
        if (tRole == 'B') {
            post(Event::BInside);
        } else if (tRole == 'A') {
            post(Event::AInside);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_released; });
        }
    }

    void post(Event event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }
    Event next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_events.empty(); });
        const Event event = m_events.front();
        m_events.pop_front();
        return event;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
    bool m_released = false;
};

void PrintTo(ExclusionProbe::Event event, std::ostream* os)
{
    constexpr std::array names{"A inside", "A finished", "B waiting", "B inside", "B finished"};
    *os << names.at(static_cast<std::size_t>(event));
}

// Whether one operation is inside the lock while another runs is not left to a race: the first is held inside the
// lock, and the second must be seen waiting for it before the first goes on. Every pair of operations, both ways.
TEST(TCnpjList, EveryOperationWaitsWhileAnotherIsInsideTheLock)
{
    using Event = ExclusionProbe::Event;
    struct Operation {
        const char* name;
        std::function<void(app::TCnpjList&, const std::shared_ptr<app::TCnpj>&)> run;
    };
    const std::vector<Operation> operations = {
        {"AdicionarCnpj", [](app::TCnpjList& l, const auto& extra) { l.AdicionarCnpj(extra); }},
        {"ProcurarCnpj", [](app::TCnpjList& l, const auto&) { (void)l.ProcurarCnpj(u"11222333000181"_s); }},
        {"RemoverCnpj", [](app::TCnpjList& l, const auto&) { l.RemoverCnpj(u"11222333000181"_s); }},
        {"ExecutaCnpj", [](app::TCnpjList& l, const auto&) { l.ExecutaCnpj(u"69161982000108"_s, false); }},
        {"CnpjsExectando", [](app::TCnpjList& l, const auto&) { (void)l.CnpjsExectando(); }},
        {"PararTodosCnpjs", [](app::TCnpjList& l, const auto&) { l.PararTodosCnpjs(); }},
        {"GetCount", [](app::TCnpjList& l, const auto&) { (void)l.GetCount(); }},
        {"GetCnpj", [](app::TCnpjList& l, const auto&) { (void)l.GetCnpj(1); }},
    };
    for (const Operation& a : operations) {
        for (const Operation& b : operations) {
            SCOPED_TRACE(std::string(a.name) + " inside, then " + b.name);
            ExclusionProbe probe;
            app::TCnpjList list(&probe);
            list.AdicionarCnpj(enginetest::fakeCompany(data(u"69161982000108"_s)).record);
            list.AdicionarCnpj(enginetest::fakeCompany(data(u"11222333000181"_s)).record);
            const auto extraA = enginetest::fakeCompany(data(u"10000000000001"_s)).record;
            const auto extraB = enginetest::fakeCompany(data(u"10000000000002"_s)).record;
            list.ExecutaCnpj(u"69161982000108"_s, true);

            std::thread first([&] {
                tRole = 'A';
                a.run(list, extraA);
                probe.post(Event::AFinished);
            });
            const Event aStarted = probe.next();
            std::optional<std::thread> second;
            if (aStarted != Event::AInside) {
                ADD_FAILURE() << a.name << " ran without the list's lock";
            } else {
                second.emplace([&] {
                    tRole = 'B';
                    b.run(list, extraB);
                    probe.post(Event::BFinished);
                });
                const Event meanwhile = probe.next();
                EXPECT_EQ(meanwhile, Event::BWaiting) << b.name << " ran while " << a.name << " was inside the lock";
            }
            probe.release();
            first.join();
            if (second)
                second->join();
        }
    }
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
