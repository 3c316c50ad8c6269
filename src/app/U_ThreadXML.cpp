#include "app/U_ThreadXML.h"

#include "db/connection.h"
#include "db/query.h"

#include <atomic>

namespace app {

namespace {
std::atomic<qint64> nextWorkerId{1};
}

ThreadXML::ThreadXML(int ARecID, const QString& ATipoModelo, std::shared_ptr<TCnpj> ACnpj, EngineHost& AHost,
                     const db::ConnectionParams& AConnectionParams, bool AInDevMode, bool AInTestMode,
                     std::shared_ptr<TCnpjList> ACnpjList, const Clock& AClock, const EngineTimings& ATimings)
    : m_workerId(nextWorkerId.fetch_add(1))
    , FCnpj(std::move(ACnpj))
    , FCnpjList(std::move(ACnpjList))
    , m_host(AHost)
    , m_connectionParams(AConnectionParams)
    , m_clock(AClock)
    , m_timings(ATimings)
    , FRecId(ARecID)
    , FTipoModelo(ATipoModelo.toUpper())
    , FInDevMode(AInDevMode)
    , FInTestMode(AInTestMode)
{
}

ThreadXML::~ThreadXML() = default;

void ThreadXML::run() {}

void ThreadXML::ShowLogMsg(const QString&) {}

void ThreadXML::ChangeThreadsAtivas(const QString&) {}

void ThreadXML::DeleteFromTbTmp() {}

QString ThreadXML::GetSequence(ErpSequence Sequence)
{
    return app::GetSequence(*FqrySelect, Sequence);
}

} // namespace app
