/*
 * Runs one company's distribution cycle for one model on a worker thread. The constructor runs on
 * the UI thread: it adds the worker's row, marks the company running and creates the download
 * folders. run opens a connection and its queries on the worker thread and wraps ConsultarDFe in
 * one transaction; it then releases the company and closes the session before returning. Every
 * visible effect (log lines, the worker's row and step) reaches the host through runSynchronized
 * calls on its UI context. The destructor waits for the thread, clears the document lists and
 * removes the row.
 */
#include "app/U_ThreadXML.h"

#include "app/dfedocuments.h"
#include "db/connection.h"
#include "db/query.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uihandoff.h"

#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <exception>

using namespace Qt::StringLiterals;

namespace app {

using platform::messageOf;

namespace {

// Shared by every worker: fetch_add gives each constructed worker a distinct row id, starting at
// 1, even when workers are built on different threads.
std::atomic<qint64> nextWorkerId{1};

// The CNPJ names a folder only when it is a CNPJ (14 digits) or a CPF (11 digits), and the folder must stay inside
// the program folder; "" otherwise, with the reason.
QString checkedDownloadFolder(const QString& cnpj, const QString& baseDir, QString& reason)
{
    // The pattern is anchored and allows digits only, so "123456789012" (12 digits) fails, and so
    // does any CNPJ written with dots, slashes or dashes.
    static const QRegularExpression document(u"^(\\d{11}|\\d{14})$"_s);
    if (!document.match(cnpj).hasMatch()) {
        reason = u"CNPJ inválido para a pasta de download: "_s + cnpj;
        return QString();
    }
    const QString program = QDir::cleanPath(platform::programFolder());
    const QString folder = QDir::cleanPath(QDir(program).absoluteFilePath(platform::toSlashes(baseDir)));
    // Both paths are cleaned first, so ".." segments are resolved before the prefix test; a
    // baseDir of "../x" ends up outside the program folder and is refused. The '/' appended to the
    // prefix also refuses the program folder itself and a sibling folder whose name merely starts
    // with it.
    if (baseDir.isEmpty() || !folder.startsWith(program + u'/')) {
        reason = u"Pasta de download fora da pasta do programa: "_s + baseDir;
        return QString();
    }
    // The trailing slash lets callers append subfolder names directly.
    return folder + u'/';
}

} // namespace

ThreadXML::ThreadXML(qint64 ARecID, const QString& ATipoModelo, std::shared_ptr<TCnpj> ACnpj, EngineHost& AHost,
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
    , FTipoModelo(platform::asciiUpper(ATipoModelo))
    , FInDevMode(AInDevMode)
    , FInTestMode(AInTestMode)
{
    // The timestamp is formatted before the hand-off, so the row shows the construction time.
    const QString inicio = m_clock.now().toString(u"dd/MM/yyyy HH:mm:ss"_s);
    platform::runSynchronized(m_host.uiContext(), [&] { m_host.addWorkerRow(m_workerId, inicio, u"Create"_s); });
    // The company is marked running only when it is not running already. With no list it is left
    // as it is here, but releaseCompany later clears its flag directly.
    if (!FCnpj->Executando() && FCnpjList)
        FCnpjList->ExecutaCnpj(FCnpj->CNPJ(), true);
    // When the folder is refused, the directory fields stay empty and only an error is logged;
    // construction still succeeds.
    createFolders();
}

ThreadXML::~ThreadXML()
{
    // Disposal follows the end of the thread; a worker still running must not lose its objects under it.
    wait();
    // Each step has its own guard, so a failing log hand-off cannot skip clearing the lists or
    // removing the row, and no exception leaves the destructor.
    try {
        ShowLogMsg(u"Destruindo componentes..."_s);
    } catch (...) {
    }
    FDFeList.clear();
    FCTeList.clear();
    try {
        // The row is removed here as well, because Execute removes it only on failure; a worker
        // that ended normally or never ran still loses its row.
        DeleteFromTbTmp();
    } catch (...) {
    }
    try {
        ShowLogMsg(u"Thread encerrada."_s);
    } catch (...) {
    }
}

void ThreadXML::createFolders()
{
    QString reason;
    const QString folder = checkedDownloadFolder(FCnpj->CNPJ(), FCnpj->BaseDirDestinadas(), reason);
    if (folder.isEmpty()) {
        ShowLogMsg(u"Erro: "_s + reason);
        return;
    }
    FDirDestinadas = folder;
    FDirRetorno = FDirDestinadas + u"RetornoConsulta/"_s;
    FDirLog = FDirDestinadas + u"Log/"_s;
    QDir dir;
    for (const QString& path :
         {FDirRetorno + u"RetornoNFe"_s, FDirRetorno + u"RetornoCTe"_s, FDirLog + u"NFe"_s, FDirLog + u"CTe"_s}) {
        if (!dir.mkpath(path))
            ShowLogMsg(u"Erro ao criar a pasta: "_s + path);
    }
}

void ThreadXML::run()
{
    setPriority(QThread::LowPriority);
    Execute();
}

void ThreadXML::Execute()
{
    QString nsu;
    try {
        FConnection = std::make_unique<db::Connection>(m_connectionParams);
        // A refused statement is logged with this worker's CNPJ, then raised to its caller.
        FConnection->setErrorHook([this](const QString& line) { ShowLogMsg(line); });
        FqryBuscaImportada = std::make_unique<db::Query>(*FConnection);
        FqrySelect = std::make_unique<db::Query>(*FConnection);
        FqryInsert = std::make_unique<db::Query>(*FConnection);
        FqryUpdate = std::make_unique<db::Query>(*FConnection);
        try {
            // A failed connect is only logged and the row removed. The connected() test below then
            // skips the cycle, but the final block still releases the company.
            FConnection->connect();
        } catch (const std::exception& e) {
            ShowLogMsg(platform::delphiFormat(u"Erro na thread ao conectar na base de dados: %s - %s"_s,
                                              {FConnection->databaseName(), messageOf(e)}));
            DeleteFromTbTmp();
        }

        // Read before the cycle so that error lines name the NSU the cycle started from; any model
        // other than "NFE" uses the CT-e NSU.
        nsu = FTipoModelo == u"NFE"_s ? FCnpj->UltNSUNFe : FCnpj->UltNSUCTe;
        // Switched on for the cycle and off again in the final block, so the services stop
        // reporting into this worker's log once the cycle is done.
        reportLogFailures(true);

        if (FConnection->connected()) {
            ShowLogMsg(FTipoModelo + u"|"_s + FCnpj->CNPJ() + u" Thread Iniciada..."_s);
            FConnection->startTransaction();
            try {
                ConsultarDFe();
                FConnection->commit();
            } catch (const std::exception& e) {
                // Rollback is tried only when the session still answers a ping; on a lost
                // connection it is skipped and only the error is logged.
                if (FConnection->connected() && FConnection->ping()) {
                    try {
                        FConnection->rollback();
                    } catch (const std::exception& failure) {
                        ShowLogMsg(u"Falha ao fazer rollback: "_s + messageOf(failure));
                    }
                }
                ShowLogMsg(u"Erro na thread: "_s + nsu + u" Tipo: "_s + FTipoModelo + u" - "_s + messageOf(e));
            }
        }
    } catch (...) {
        // Nothing leaves a thread's body: the failure is logged and the worker's row removed.
        const QString message = [] {
            // Rethrowing the current exception inside the lambda sorts it by type: a
            // std::exception gives its own message, anything else gives a fixed text.
            try {
                throw;
            } catch (const std::exception& e) {
                return messageOf(e);
            } catch (...) {
                return u"erro desconhecido"_s;
            }
        }();
        try {
            ShowLogMsg(u"Erro na thread: "_s + nsu + u" Tipo: "_s + FTipoModelo + u" - "_s + message);
            DeleteFromTbTmp();
        } catch (...) {
        }
    }
    // Whatever happened above, the company is free for the next pass.
    try {
        reportLogFailures(false);
        releaseCompany();
    } catch (...) {
    }
    // The session belongs to this thread: it is closed here, before the thread ends.
    FqryBuscaImportada.reset();
    FqrySelect.reset();
    FqryInsert.reset();
    FqryUpdate.reset();
    FConnection.reset();
}

void ThreadXML::reportLogFailures(bool on)
{
    // When off, this empty report replaces the worker's hook on both services.
    DfeService::LogFailureReport report;
    if (on) {
        // The components' logs and the recipient's event file are copies for people to read: one that cannot be
        // written is said here, and the cycle goes on with what the service answered.
        report = [this](const QString& message) {
            ShowLogMsg(logPrefix() + u"|Arquivo não salvo, a operação continua: "_s + message);
        };
    }
    FCnpj->nfeService().SetOnLogFailure(report);
    FCnpj->cteService().SetOnLogFailure(report);
}

void ThreadXML::releaseCompany()
{
    if (FCnpjList)
        FCnpjList->ExecutaCnpj(FCnpj->CNPJ(), false);
    else
        FCnpj->SetExecutando(false);
}

void ThreadXML::ShowLogMsg(const QString& AMsg)
{
    // Kept on the worker side before the hand-off, so the test-mode error file holds every message
    // even when showing one fails.
    FLogThread.append(AMsg);
    platform::runSynchronized(m_host.uiContext(), [&] {
        QString line;
        // In dev mode each line starts with the bracketed database name.
        if (FInDevMode)
            line = u"["_s + m_connectionParams.database() + u"] "_s;
        line += m_clock.now().toString(u"dd/MM/yyyy HH:mm:ss"_s) + u" - CNPJ: "_s + FCnpj->CNPJ() + u" - "_s + AMsg;
        m_host.appendLogLine(line);
    });
}

void ThreadXML::ChangeThreadsAtivas(const QString& AProcesso)
{
    platform::runSynchronized(m_host.uiContext(), [&] { m_host.setWorkerStep(m_workerId, AProcesso); });
}

void ThreadXML::DeleteFromTbTmp()
{
    platform::runSynchronized(m_host.uiContext(), [&] { m_host.removeWorkerRow(m_workerId); });
}

QString ThreadXML::GetSequence(ErpSequence Sequence)
{
    // Uses the select query, so it needs the connection Execute opened on this thread.
    return app::GetSequence(*FqrySelect, Sequence);
}

} // namespace app
