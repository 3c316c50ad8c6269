/*
 * Runs one polling pass on the UI thread. TimerExecute first skips the tick while scheduled
 * workers are pending or running; otherwise each chosen connection is reconnected if needed and
 * its resource rows are scanned. For each due row, its last NSU is read on a shared query and its
 * company is found or registered in the shared registry. A worker is then queued unless that
 * company is already running. The registry's running flag is set before a worker is built and
 * cleared again if building or queuing fails.
 */
#include "app/pollingpass.h"

#include "app/U_ThreadManager.h"
#include "app/U_ThreadXML.h"
#include "app/erpstatements.h"
#include "db/connection.h"
#include "db/query.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/paths.h"

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The last NSU a company without any consultation row of the model starts from (an empty one is refused).
const QString kFirstNsu = u"000000000000000"_s;

} // namespace

QString windowLogLine(const QString& message)
{
    return message;
}

void appendWindowLine(EngineHost& host, const QString& message)
{
    host.appendLogLine(windowLogLine(message));
}

QDateTime parseNextConsultation(const QString& text)
{
    // The text comes from to_char(..., 'dd/mm/yyyy hh24:mi:ss') or from a pointer the workers wrote in that form,
    // so it is read in that form whatever the machine's locale, and as a wall clock whatever the machine's zone (a
    // time its zone skips must still come due).
    const QDateTime when = text.size() == 19 && text.at(10) == u' '
                               ? platform::wallClock(QDate::fromString(text.left(10), u"dd/MM/yyyy"_s),
                                                     QTime::fromString(text.mid(11), u"HH:mm:ss"_s))
                               : QDateTime();
    // The length test comes first, so at(10) is only read on a 19-character text. A wrong shape,
    // an empty text, or a date or time that does not parse all end here as an invalid QDateTime
    // and raise.
    if (!when.isValid())
        throw platform::Exception(u"'%1' não é uma data e hora válida"_s.arg(text));
    return when;
}

PollingPass::PollingPass(EngineHost& host, PollingPassInputs inputs, const Clock& clock)
    : m_host(host)
    , m_inputs(std::move(inputs))
    , m_clock(clock)
{
}

void PollingPass::log(const QString& message)
{
    appendWindowLine(m_host, message);
}

bool PollingPass::pollTimerEnabled() const
{
    // A pass given no timer callback counts as enabled, so a scan without one is never cut short.
    return !m_inputs.pollTimerEnabled || m_inputs.pollTimerEnabled();
}

void PollingPass::TimerExecute()
{
    if (m_inputs.connections.isEmpty()) {
        log(u"AVISO: Nenhuma conexão disponível"_s);
        return;
    }
    // Pending workers are started instead of scanning again, so a tick never adds rows while older
    // ones still wait.
    if (m_inputs.scheduler != nullptr && m_inputs.scheduler->Count() > 0) {
        log(u"Threads pendentes: "_s + QString::number(m_inputs.scheduler->Count()));
        m_inputs.scheduler->IniciarExecucao();
        return;
    }
    // None of the early returns, including the developer-mode warnings below, reaches logCheck. It
    // runs only after a scan finished or raised.
    if (m_host.workerRowCount() > 0) {
        log(u"Threads em execução: "_s + QString::number(m_host.workerRowCount()));
        return;
    }
    try {
        if (m_inputs.inDevMode) {
            const ConnectionSelection* table = m_inputs.devConnections;
            if (table == nullptr || !table->isActive()) {
                log(u"AVISO: Dataset tCNPJConexoes não está ativo"_s);
                return;
            }
            if (table->rowCount() == 0) {
                log(u"AVISO: Nenhum registro em tCNPJConexoes"_s);
                return;
            }
            scanDevConnections();
        } else {
            // Outside developer mode only the first connection is polled.
            QryCreateAndMdeExec(0);
        }
    } catch (const std::exception& e) {
        log(u"Erro no TimerExecute: "_s + platform::messageOf(e));
    }
    if (m_inputs.logCheck)
        m_inputs.logCheck();
}

void PollingPass::scanDevConnections()
{
    const ConnectionSelection& table = *m_inputs.devConnections;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (!table.selected(row))
            continue;
        // connIndex is one-based; an index outside the list is skipped without a log line.
        const int index = table.connIndex(row) - 1;
        if (index >= 0 && index < m_inputs.connections.size())
            QryCreateAndMdeExec(index);
    }
}

void PollingPass::QryCreateAndMdeExec(int AConnIndex)
{
    if (AConnIndex < 0 || AConnIndex >= m_inputs.connections.size()) {
        log(u"ERRO: Índice de conexão inválido: "_s + QString::number(AConnIndex));
        return;
    }
    db::Connection& connection = *m_inputs.connections.at(AConnIndex);
    try {
        // A dropped connection gets one reconnect attempt per tick. A failure is logged and only
        // this connection is skipped; in developer mode the other selected ones are still scanned.
        if (!connection.connected()) {
            try {
                connection.connect();
                log(u"Conexão reconectada: "_s + connection.databaseName());
            } catch (const std::exception& e) {
                log(u"Erro ao reconectar: "_s + connection.databaseName() + u" - "_s + platform::messageOf(e));
                return;
            }
        }
        if (connection.connected()) {
            // Both queries are built fresh for each connection and tick, with the text rendered
            // for that connection's dialect.
            db::Query qryBuscaCNPJ(connection);
            qryBuscaCNPJ.setSql(sql::resourceQuery(connection.dialect()));
            db::Query qryBuscaUltimoNSU(connection);
            qryBuscaUltimoNSU.setSql(sql::lastNsuQuery(connection.dialect()));
            ExecutaMDe(connection, qryBuscaCNPJ, qryBuscaUltimoNSU);
        }
    } catch (const std::exception& e) {
        log(u"Erro no processamento: "_s + connection.databaseName() + u" - "_s + platform::messageOf(e));
    }
}

void PollingPass::ExecutaMDe(db::Connection& AFDConnection, db::Query& AqryBuscaCNPJ, db::Query& AqryBuscaUltimoNSU)
{
    if (!AFDConnection.connected()) {
        try {
            AFDConnection.connect();
        } catch (const std::exception& e) {
            log(u"Erro ao conectar: "_s + platform::messageOf(e));
            return;
        }
    }
    try {
        // Closing first makes the resource query run again even when the caller passes one that is
        // already open.
        AqryBuscaCNPJ.close();
        AqryBuscaCNPJ.open();
        // The timer is checked before each row, so a stop ends the scan between rows while the row
        // in progress finishes.
        for (; !AqryBuscaCNPJ.eof() && pollTimerEnabled(); AqryBuscaCNPJ.next()) {
            // Read for every row, also in test mode: a row that cannot say when it is due stops this scan.
            const QDateTime next = parseNextConsultation(AqryBuscaCNPJ.fieldText(u"proxima_consulta"_s));
            // In test mode every row is taken whatever its time. Otherwise, a pointer of 10:00:00
            // comes due on the first tick at or after 10:00:00 on the local wall clock.
            if (platform::localWallClock(m_clock.now()) >= next || m_inputs.testMode)
                takeDueRow(AFDConnection, AqryBuscaCNPJ, AqryBuscaUltimoNSU);
        }
        // Queued workers are started only after the whole scan, and only if the timer is still on.
        if (pollTimerEnabled() && m_inputs.scheduler != nullptr)
            m_inputs.scheduler->IniciarExecucao();
    } catch (const std::exception& e) {
        log(u"Erro na execução: "_s + platform::messageOf(e));
    }
}

void PollingPass::takeDueRow(db::Connection& connection, const db::Query& row, db::Query& lastNsu)
{
    const QString nomeRecurso = row.fieldText(u"nome_recurso"_s);
    // The last-NSU query is shared by all rows of the scan, so it is closed and rebound for each
    // one. A company code that is not a number binds as 0.
    lastNsu.close();
    lastNsu.bindText(u"tipo_consulta"_s, nomeRecurso);
    lastNsu.bindFloat(u"codigo_empresa"_s, row.fieldText(u"codigo_empresa"_s).toDouble());
    lastNsu.open();

    // The company is found or registered before the running check, so it has a registry record
    // even when it is skipped.
    const std::shared_ptr<TCnpj> cnpj = findOrRegister(row);
    // A company whose worker still runs is skipped before its stored NSU is overwritten.
    if (cnpj->Executando())
        return;

    const QString model = m_inputs.testMode && !m_inputs.modelOverride.isEmpty() ? m_inputs.modelOverride : nomeRecurso;
    // A company with no consultation row of the model yet starts from fifteen zeros.
    const QString ultimoNsu = lastNsu.isEmpty() ? kFirstNsu : lastNsu.fieldText(u"ultimo_nsu"_s);
    if (model == u"NFe"_s) {
        cnpj->UltNSUNFe = ultimoNsu;
    } else if (model == u"CTe"_s) {
        cnpj->UltNSUCTe = ultimoNsu;
    } else {
        log(u"Tipo modelo não definido: "_s + row.fieldText(u"id_integracao_recurso"_s));
        return;
    }
    // Checked again so that a stop arriving during the NSU query queues nothing.
    if (!pollTimerEnabled())
        return;

    WorkerRequest request;
    request.recId = row.fieldInteger(u"id_integracao_recurso"_s);
    request.tipoModelo = model;
    request.cnpj = cnpj;
    request.host = &m_host;
    request.connection = &connection;
    request.inDevMode = m_inputs.inDevMode;
    request.inTestMode = m_inputs.testMode;
    request.registry = m_inputs.registry;
    queueWorker(request);
}

std::shared_ptr<TCnpj> PollingPass::findOrRegister(const db::Query& row)
{
    // The registry is keyed by the text of the stored_procedure column, which also names the
    // company's folder.
    const QString cnpjText = row.fieldText(u"stored_procedure"_s);
    if (std::shared_ptr<TCnpj> known = m_inputs.registry->ProcurarCnpj(cnpjText))
        return known;
    const QString folder = m_inputs.programFolder.isEmpty() ? platform::programFolder() : m_inputs.programFolder;
    CompanyData data;
    data.CNPJ = cnpjText;
    data.UF = row.fieldText(u"uf"_s);
    data.CaminhoCertificado = row.fieldText(u"caminho_certificado"_s);
    data.SenhaCertificado = row.fieldText(u"senha_certificado"_s);
    // A separator is added only when the folder lacks one: "/opt/app" and "/opt/app/" both give
    // "/opt/app/XmlDestinadas/" followed by the company text and "/".
    data.BaseDirDestinadas = platform::toSlashes(folder) + (platform::endsWithSeparator(folder) ? u""_s : u"/"_s) +
                             u"XmlDestinadas/"_s + cnpjText + u"/"_s;
    data.CodigoEmpresa = row.fieldText(u"codigo_empresa"_s);
    data.FusoHorario = row.fieldText(u"fuso_horario"_s);
    std::shared_ptr<TCnpj> created = m_inputs.cnpjFactory ? m_inputs.cnpjFactory(data) : std::make_shared<TCnpj>(data);
    // Registering before returning lets later rows of the same company in this scan find the
    // record.
    m_inputs.registry->AdicionarCnpj(created);
    return created;
}

void PollingPass::queueWorker(const WorkerRequest& request)
{
    const QString cnpj = request.cnpj->CNPJ();
    // The flag is set before the worker exists, so a later due row of this company sees it as
    // running.
    m_inputs.registry->ExecutaCnpj(cnpj, true);
    try {
        std::unique_ptr<QThread> worker;
        if (m_inputs.workerFactory) {
            worker = m_inputs.workerFactory(request);
        } else {
            worker = std::make_unique<ThreadXML>(request.recId, request.tipoModelo, request.cnpj, *request.host,
                                                 request.connection->cloneParams(), request.inDevMode,
                                                 request.inTestMode, request.registry, m_clock, m_inputs.timings);
        }
        // Checked after the worker is built, so a missing scheduler still passes through the catch
        // that clears the running flag.
        if (m_inputs.scheduler == nullptr)
            throw platform::Exception(u"Nenhum gerenciador de threads"_s);
        // A worker that could not be queued is disposed of here, which also removes its running-workers row.
        m_inputs.scheduler->AdicionarThread(std::move(worker));
    } catch (const std::exception& e) {
        // Clearing the flag lets the next tick try this company again.
        m_inputs.registry->ExecutaCnpj(cnpj, false);
        log(u"Erro na criação da thread: "_s + platform::messageOf(e));
    }
}

} // namespace app
