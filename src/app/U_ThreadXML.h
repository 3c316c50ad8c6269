#pragma once

#include "app/U_CNPJ.h"
#include "app/U_CNPJs.h"
#include "app/clock.h"
#include "app/enginehost.h"
#include "app/sequence.h"
#include "db/connectionparams.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <exception>
#include <memory>

namespace db {
class Connection;
class Query;
} // namespace db

namespace app {

class DocumentBatch;

// Kind of a distributed NF-e document.
enum TTipoConsulta : int { tcNFeResumida = 0, tcEventoNFeResumida = 1, tcNFeCompleta = 2, tcEventoNFeCompleta = 3 };

// One NF-e document of a distribution answer.
struct TDFe {
    QString schema;
    QString NSU;
    bool Cancelada = false;
    QString chNFe;
    QString CNPJ;
    QString CPF;
    QString xNome;
    QString IE;
    QString dhEmi;
    QString tpNF;
    QString vNF;
    QString digVal;
    QString dhRecbto;
    QString nProt;
    QString cSitNFe;
    QString TipoConDesc;
    TTipoConsulta TipoConEnum = tcNFeResumida;
    QString XMLZip;
};

// One CT-e document of a distribution answer.
struct TCTe {
    bool Cancelada = false;
    QString schema;
    QString NSU;
    QString cCT;
    QString dhEmi;
    QString tpEmis;
    QString tpCTe;
    QString CNPJ;
    QString xNome;
    QString chCTe;
    QString TipoConDesc;
    int toma = 0;
};

// The worker: one distribution cycle of one company and model on its own thread, with its own database connection
// (opened on that thread from a copy of the scanned connection's parameters) and one transaction per cycle.
//
// Built suspended on the UI thread; the scheduler starts it, waits for its end and destroys it on the UI thread.
// Everything it shows goes to the host through hand-offs to the UI thread.
class ThreadXML : public QThread {
    Q_OBJECT

public:
    // On the UI thread. Adds the running-workers row "Create", marks the company running and creates the company's
    // download folders (only when its CNPJ is 11 or 14 digits; otherwise logs an error and creates nothing).
    ThreadXML(qint64 ARecID, const QString& ATipoModelo, std::shared_ptr<TCnpj> ACnpj, EngineHost& AHost,
              const db::ConnectionParams& AConnectionParams, bool AInDevMode, bool AInTestMode,
              std::shared_ptr<TCnpjList> ACnpjList, const Clock& AClock = SystemClock::instance(),
              const EngineTimings& ATimings = {});
    // On the UI thread, after the thread has ended or for a worker never started.
    ~ThreadXML() override;

    // The id of this worker's running-workers row (unique in the process).
    [[nodiscard]] qint64 workerId() const { return m_workerId; }
    [[nodiscard]] const QString& tipoModelo() const { return FTipoModelo; }
    [[nodiscard]] const std::shared_ptr<TCnpj>& cnpj() const { return FCnpj; }

    // Services of the cycle, usable from the worker's thread.
    void ShowLogMsg(const QString& AMsg);
    void ChangeThreadsAtivas(const QString& AProcesso);
    void DeleteFromTbTmp();
    [[nodiscard]] QString GetSequence(ErpSequence Sequence);

    // The distribution query and its consultation record.
    void ConsultarDFe();
    [[nodiscard]] static bool IsValidXML(const QString& AXML);
    // The text of the direct child ATag of the document element; raises when there is none.
    [[nodiscard]] static QString GetTagValueFromXML(const QString& ATag, const QString& AStringXML);
    void updateConsultaDFe(qint64 id_integracaorecurso, qint64 codigo_empresa, const QString& ultimo_nsu,
                           const QString& ultima_mensagem, const QString& webservice_retorno, const QString& cStat,
                           const QDateTime& ultima_datahora);

    // Recipient acknowledgement.
    void Manifestar(int tipoEvento, const QString& chave_acesso, const QString& CNPJ, const QString& justificativa,
                    const QString& datahoraEvento, int seqEvento, const QString& fusHorario, const QString& orgao);
    void updateManifestoChave(const QString& chave_acesso, const QString& evento, const QString& justificativa,
                              const QString& webservice_retorno);

    // Document intake of a status-138 answer.
    void LerChavesXMLNFe(const QString& AXmlTxt);
    void LerChavesXMLCTe(const QString& AXmlTxt);
    // The text of the first element named ATag (any case) in document order; "" when there is none. Raises the
    // parser's error when the text is not XML.
    [[nodiscard]] static QString GetStrValueFromXML(const QString& ATag, const QString& AXmlstr);
    // The recipient's CNPJ or CPF of a full NF-e, the CPF or CNPJ of a summary, "" otherwise.
    [[nodiscard]] static QString GetCNPJDestNFe(const QString& AXmlTxt);
    // The key of a CT-e document, or "Erro: <chCTe> inexistente.".
    [[nodiscard]] static QString GetChCTeFromXML(const QString& AXmlstr);

    // Returned-document rows and the full-XML store.
    void updateRetornoDFe(qint64 codigo_empresa, qint64 id_integracaorealizada, qint64 Nsu, const QString& chave_acesso,
                          const QString& serie, const QString& nnf, const QString& situacao_nfe,
                          const QString& valor_total, const QString& cnpj_emitente, const QString& nome_emitente,
                          const QString& webservice_retorno, const QString& tipoConDesc, const QString& handle,
                          const QDateTime& dhemi);
    void updateDownloadXML(const QString& chave_acesso, const QString& id_integracaoretorno,
                           const QString& tipo_consulta, const QString& arquivo_xml);

    // Fields of the last answer, read by the intake and the error update.
    QString cStat;
    QString xMotivo;
    QString ultNSU;
    QString ultNSUTemp;
    QString maxNSU;
    QString dhResp;
    QString webserviceRetorno;
    QString vSequenceRealizada;
    QString vSequenceRetorno;
    QString vSequenceManifesto;
    QString vSequenceDownloadXML;
    QString tipoNSU;

protected:
    // The thread body: connect, one transaction, the cycle, commit or roll back, release the company.
    void run() override;

private:
    friend struct ThreadXMLTestAccess;

    void Execute();
    void createFolders();
    // Worker-side helpers of the cycle.
    [[nodiscard]] QString logPrefix() const;
    // While on, the company's components say in this worker's log the files for people to read they cannot write.
    void reportLogFailures(bool on);
    // The answer saved for the NSU, when its cycle never committed: a 138 of the environment asked, with every
    // element the cycle reads, beyond the NSU, whose ultNSU no consultation row records. "" otherwise. Raises when
    // the file exists but cannot be read.
    [[nodiscard]] QString uncommittedSavedAnswer(const QString& path, const QString& nsu, const QString& tipoAmbiente);
    [[nodiscard]] bool isRecordedNsu(const QString& nsu);
    void releaseCompany();
    void updateResourceError();
    void writeTestErrorLog();

    // The intake of one document (inside its own savepoint); key receives the document's key once it is read.
    void handleNFeDocument(TDFe& record, QString& key, DocumentBatch& batch);
    void handleCTeDocument(TCTe& record, const QString& xmlZip, QString& key);
    // Test mode: the unzipped document under the return folder's subfolder, named from its key (or NSU).
    void saveTestFile(const QString& subfolder, const QString& stem, const QString& suffix, const QString& text);

    const qint64 m_workerId;
    std::shared_ptr<TCnpj> FCnpj;
    std::shared_ptr<TCnpjList> FCnpjList;
    EngineHost& m_host;
    db::ConnectionParams m_connectionParams;
    const Clock& m_clock;
    const EngineTimings m_timings;
    const qint64 FRecId;
    const QString FTipoModelo;
    const bool FInDevMode;
    const bool FInTestMode;

    QString FDirDestinadas;
    QString FDirLog;
    QString FDirRetorno;
    QString FRetornoConsultaDFe;
    QString FRetornoManifestoNFe;
    // Set by the cycle's first failure to reach the event service: the later summaries of the cycle are stored
    // unacknowledged instead of each waiting for the same failure while the cycle's transaction stays open.
    bool m_eventServiceUnavailable = false;
    // The cycle's log lines, written to a file when the test-mode query fails.
    QStringList FLogThread;
    QList<TDFe> FDFeList;
    QList<TCTe> FCTeList;

    // Opened on the worker's thread by Execute and closed there before it returns.
    std::unique_ptr<db::Connection> FConnection;
    std::unique_ptr<db::Query> FqryBuscaImportada;
    std::unique_ptr<db::Query> FqrySelect;
    std::unique_ptr<db::Query> FqryInsert;
    std::unique_ptr<db::Query> FqryUpdate;
};

} // namespace app
