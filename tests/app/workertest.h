#pragma once

// A worker's world for the engine tests: a program folder, a recording host on the test's thread, a fixed clock,
// a resource row of its own company code in the PostgreSQL fixture, and a runner that builds, starts, waits for and
// disposes of a worker as the scheduler does.

#include "app/U_CNPJs.h"
#include "app/U_ThreadXML.h"
#include "app/clock.h"
#include "nfe/qstringprint.h"
#include "support/fakedfeservice.h"
#include "support/pgtest.h"
#include "support/recordinghost.h"
#include "support/testenv.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace workertest {

using namespace Qt::StringLiterals;

inline const QString kCnpj = u"69161982000108"_s;
inline const QString kCnpj2 = u"11222333000181"_s;
inline const QString kNsu = u"000000000000120"_s;

// A host whose test acts on a line while the worker waits on it.
class ActingHost : public enginetest::RecordingHost {
public:
    void appendLogLine(const QString& line) override
    {
        RecordingHost::appendLogLine(line);
        if (onLine)
            onLine(line);
    }
    std::function<void(const QString&)> onLine;
};

class FixedClock final : public app::Clock {
public:
    explicit FixedClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    [[nodiscard]] QDateTime now() const override { return m_now; }
    // Counted, never waited.
    void sleep(std::chrono::milliseconds) const override { ++m_pauses; }
    [[nodiscard]] int pauses() const { return m_pauses; }

private:
    QDateTime m_now;
    mutable std::atomic<int> m_pauses{0};
};

// A distribution answer with the given children of retDistDFeInt, in the service's order.
inline QString answer(const QString& cStat, const QString& xMotivo, const QString& ultNSU, const QString& maxNSU,
                      bool withDhResp = true, const QString& lote = QString())
{
    return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           u"versao=\"1.01\"><tpAmb>1</tpAmb><verAplic>1.7.6</verAplic><cStat>"_s +
           cStat + u"</cStat><xMotivo>"_s + xMotivo + u"</xMotivo>"_s +
           (withDhResp ? u"<dhResp>2024-03-07T14:05:09-03:00</dhResp>"_s : QString()) + u"<ultNSU>"_s + ultNSU +
           u"</ultNSU><maxNSU>"_s + maxNSU + u"</maxNSU>"_s + lote + u"</retDistDFeInt>"_s;
}

class WorkerTest : public pgtest::PostgresTest {
protected:
    struct Run {
        QStringList lines;    // the log lines after the fixed time and CNPJ head
        QStringList rawLines; // as the host got them
        QStringList steps;    // the running-workers row's values, "<removed>" at its removal
        QString sequence;     // vSequenceRealizada at the end
        bool companyRunningAtStart = false;
    };

    void SetUp() override
    {
        PostgresTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        company = QRandomGenerator::global()->bounded(1000000, 9000000);
        // Resource ids are 64-bit: this one lies beyond 32 bits.
        resource = (qint64(1) << 33) + company;
        list = std::make_shared<app::TCnpjList>();
        seedResource(resource);
    }

    [[nodiscard]] app::CompanyData companyData(const QString& cnpj = kCnpj, qint64 code = 0) const
    {
        return {cnpj,
                u"SP"_s,
                QString(),
                QString(),
                folder.path() + u"XmlDestinadas/"_s + cnpj + u"/"_s,
                QString::number(code ? code : company),
                u"-03:00"_s};
    }

    // A resource row of the company's model with a known message and pointer.
    void seedResource(qint64 id, const QString& cnpj = kCnpj, const QString& model = u"NFe"_s)
    {
        exec(u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = %1"_s.arg(id));
        exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', '%2', '%3', 15, '01/01/2024 00:00:00', "
             u"'antes', NULL)"_s.arg(id)
                 .arg(cnpj, model));
    }

    void exec(const QString& statement) { (void)pgtest::rows(*connection, statement); }

    // "ultima_mensagem|ponteiro_integracao" of the resource row, as committed.
    QString resourceRow(qint64 id)
    {
        return pgtest::scalar(*connection,
                              u"SELECT ultima_mensagem, ponteiro_integracao FROM plinsa_mat.integracao_recurso "
                              u"WHERE id_integracao_recurso = %1"_s.arg(id));
    }
    // The company's committed consultation rows: id, company, model, NSU, registered flag, answer text.
    QStringList consultationRows(qint64 code)
    {
        return pgtest::rows(*connection,
                            u"SELECT id_mdeconsultarealizada, codigo_empresa, tipo_consulta, ultimo_nsu, "
                            u"consulta_registrada, webservice_retorno FROM plinsa_fis.mde_consultarealizada "
                            u"WHERE codigo_empresa = %1 ORDER BY id_mdeconsultarealizada"_s.arg(code));
    }

    // Removes the distribution answers saved in the company's folder. A case that drops its committed rows, or runs
    // another company code over the same folder, starts without an answer whose cycle looks uncommitted.
    void forgetSavedAnswers(const QString& cnpj = kCnpj)
    {
        QDir dir(folder.path() + u"XmlDestinadas/"_s + cnpj);
        for (const QString& name : dir.entryList({u"*-ConsultarDFe-*.xml"_s}, QDir::Files))
            EXPECT_TRUE(dir.remove(name)) << name.toStdString();
    }

    // "NFE|CNPJ|code", the head of the cycle's messages.
    [[nodiscard]] QString P() const { return u"NFE|"_s + kCnpj + u"|"_s + QString::number(company); }

    // Ends the worker's session from another one, once, when the worker logs a line ending so (it waits on it).
    void killSessionWhenLogged(const QString& lineEnd)
    {
        db::ConnectionParams plain = params();
        plain.setAfterConnect({}); // without the ERP role: the login may end its own sessions
        killer = std::make_unique<db::Connection>(plain);
        killer->connect();
        killArmed = true;
        host.onLine = [this, lineEnd](const QString& line) {
            if (!killArmed || !line.endsWith(lineEnd))
                return;
            killArmed = false;
            const QString backend = pgtest::scalar(
                *killer, u"SELECT backend FROM plinsa.chamada WHERE procedure = 'PLINSA.PKG_PLINSA.SET_EMPRESA' "
                         u"AND empresa = '%1' ORDER BY id DESC LIMIT 1"_s.arg(company));
            EXPECT_EQ(pgtest::scalar(*killer, u"SELECT pg_terminate_backend(%1)"_s.arg(backend)), u"true"_s);
        };
    }

    [[nodiscard]] db::ConnectionParams params(qint64 code = 0) const
    {
        return pgtest::fixtureParams(QString::number(code ? code : company));
    }

    [[nodiscard]] QString head(const QString& cnpj = kCnpj) const
    {
        return clock.now().toString(u"dd/MM/yyyy HH:mm:ss"_s) + u" - CNPJ: "_s + cnpj + u" - "_s;
    }

    // Builds the worker on this thread, starts it, serves its hand-offs until it ends, and disposes of it.
    Run run(const std::shared_ptr<app::TCnpj>& record, const QString& model = u"NFe"_s, bool testMode = false,
            bool devMode = false, const db::ConnectionParams* connectionParams = nullptr,
            const std::function<void()>& whileRunning = {})
    {
        Run result;
        host.clear();
        auto worker = std::make_unique<app::ThreadXML>(resource, model, record, host,
                                                       connectionParams ? *connectionParams : params(), devMode,
                                                       testMode, list, clock);
        const qint64 id = worker->workerId();
        result.companyRunningAtStart = record->Executando();
        worker->start();
        if (whileRunning)
            whileRunning();
        EXPECT_TRUE(enginetest::waitUntil([&] { return worker->isFinished(); }));
        result.sequence = worker->vSequenceRealizada;
        worker.reset();
        result.rawLines = host.lines();
        for (const QString& line : result.rawLines)
            result.lines.append(line.startsWith(head(record->CNPJ())) ? line.mid(head(record->CNPJ()).size())
                                                                      : u"<bad head> "_s + line);
        result.steps = host.steps(id);
        EXPECT_EQ(host.offThreadCalls(), 0);
        return result;
    }

    testenv::ProgramFolder folder;
    ActingHost host;
    std::unique_ptr<db::Connection> killer;
    bool killArmed = false;
    FixedClock clock{QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9))};
    std::shared_ptr<app::TCnpjList> list;
    qint64 company = 0;
    qint64 resource = 0;
};

} // namespace workertest
