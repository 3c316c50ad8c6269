#pragma once

// What the intake tests share: a clock that counts the intake's pauses, a company whose components unzip for real
// and whose acknowledgement is scripted, and direct access to a worker's session for the tests that run the intake
// without a whole cycle.

#include "app/U_CNPJ.h"
#include "app/U_ThreadXML.h"
#include "app/clock.h"
#include "app/dfeservice.h"
#include "cte/kvoCTe.h"
#include "db/connection.h"
#include "db/query.h"
#include "nfe/kvoNFe.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>

namespace app {

// The worker's session, opened on the calling thread, with one transaction.
struct ThreadXMLTestAccess {
    static void open(ThreadXML& worker, const db::ConnectionParams& params)
    {
        worker.FConnection = std::make_unique<db::Connection>(params);
        worker.FConnection->connect();
        worker.FqryBuscaImportada = std::make_unique<db::Query>(*worker.FConnection);
        worker.FqrySelect = std::make_unique<db::Query>(*worker.FConnection);
        worker.FqryInsert = std::make_unique<db::Query>(*worker.FConnection);
        worker.FqryUpdate = std::make_unique<db::Query>(*worker.FConnection);
        worker.FConnection->startTransaction();
    }
    static db::Connection& connection(ThreadXML& worker) { return *worker.FConnection; }
    static void close(ThreadXML& worker)
    {
        if (worker.FConnection && worker.FConnection->connected() && worker.FConnection->inTransaction())
            worker.FConnection->rollback();
        worker.FqryBuscaImportada.reset();
        worker.FqrySelect.reset();
        worker.FqryInsert.reset();
        worker.FqryUpdate.reset();
        worker.FConnection.reset();
    }
};

} // namespace app

namespace intaketest {

// A fixed instant; pauses are counted, never waited.
class CountingClock final : public app::Clock {
public:
    explicit CountingClock(QDateTime instant = QDateTime(QDate(2025, 3, 10), QTime(17, 5, 9), QTimeZone::utc()))
        : m_instant(std::move(instant))
    {
    }
    [[nodiscard]] QDateTime now() const override { return m_instant; }
    void sleep(std::chrono::milliseconds duration) const override
    {
        ++m_pauses;
        m_slept += duration.count();
    }
    [[nodiscard]] int pauses() const { return m_pauses; }
    [[nodiscard]] qint64 slept() const { return m_slept; }

private:
    QDateTime m_instant;
    mutable std::atomic<int> m_pauses{0};
    mutable std::atomic<qint64> m_slept{0};
};

// A component's operations: unzipping through the real component, the acknowledgement through a handler (the
// event's arguments in order). beforeUnzip runs before every unzip with its 1-based number.
class IntakeService final : public app::DfeService {
public:
    using Acknowledge = std::function<QString(const QStringList& arguments)>;

    explicit IntakeService(bool cte)
    {
        if (cte) {
            m_cte = std::make_unique<cte::TkvoCTe>();
            m_inner = std::make_unique<app::CTeDfeService>(*m_cte);
        } else {
            m_nfe = std::make_unique<nfe::TkvoNFe>();
            m_inner = std::make_unique<app::NFeDfeService>(*m_nfe);
        }
    }

    Acknowledge acknowledge;
    std::function<void(int)> beforeUnzip;

    [[nodiscard]] int unzips() const { return m_unzips; }
    [[nodiscard]] QList<QStringList> acknowledgements() const
    {
        const QMutexLocker locker(&m_lock);
        return m_acknowledgements;
    }

    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU) override
    {
        return m_inner->ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, aNSU);
    }
    [[nodiscard]] QByteArray DescompactarXMLZipUtf8(const QString& aXML) override
    {
        countUnzip();
        return m_inner->DescompactarXMLZipUtf8(aXML);
    }
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao) override
    {
        const QStringList arguments = {
            QString::number(aTpEvento),        aNotaID,      aCNPJCPF, aJustificativa, aDataHoraEvento,
            QString::number(aSequenciaEvento), aFusoHorario, aCOrgao};
        {
            const QMutexLocker locker(&m_lock);
            m_acknowledgements.append(arguments);
        }
        if (acknowledge)
            return acknowledge(arguments);
        return m_inner->EnviarManifestacaoDestinatario(aTpEvento, aNotaID, aCNPJCPF, aJustificativa, aDataHoraEvento,
                                                       aSequenciaEvento, aFusoHorario, aCOrgao);
    }
    [[nodiscard]] QString TipoAmbiente() const override { return m_inner->TipoAmbiente(); }

private:
    void countUnzip()
    {
        const int number = ++m_unzips;
        if (beforeUnzip)
            beforeUnzip(number);
    }

    std::unique_ptr<nfe::TkvoNFe> m_nfe;
    std::unique_ptr<cte::TkvoCTe> m_cte;
    std::unique_ptr<app::DfeService> m_inner;
    std::atomic<int> m_unzips{0};
    mutable QMutex m_lock;
    QList<QStringList> m_acknowledgements;
};

// The answer of the event service with the status and reason in its infEvento (and another at lot level).
inline QString eventAnswer(const QString& status, const QString& reason)
{
    return QStringLiteral("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1"
                          "</idLote><tpAmb>2</tpAmb><cOrgao>91</cOrgao><cStat>128</cStat>"
                          "<xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\"><infEvento>"
                          "<tpAmb>2</tpAmb><cOrgao>91</cOrgao><cStat>%1</cStat><xMotivo>%2</xMotivo>"
                          "</infEvento></retEvento></retEnvEvento>")
        .arg(status, reason);
}

} // namespace intaketest
