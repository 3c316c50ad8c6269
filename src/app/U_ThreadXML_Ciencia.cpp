/*
 * Sends an acknowledgement event for a key that still waits for one, and records what the service
 * answered. Manifestar finds the company's pending row for the key. It stops when there is no such
 * row, or when an earlier call in the cycle found the event service unreachable. Otherwise it
 * sends the event and reads the status and reason from the first infEvento of the answer. It then
 * writes a history row through updateManifestoChave and updates the pending row.
 * m_eventServiceUnavailable is shared across calls: a transport failure sets it, and ConsultarDFe
 * clears it at the start of each cycle.
 */
#include "app/U_ThreadXML.h"
#include "app/dfedocuments.h"
#include "app/erpstatements.h"
#include "corvix/kvoCorvix.h"
#include "corvix/xmldocument.h"
#include "db/connection.h"
#include "db/query.h"
#include "platform/exception.h"

using namespace Qt::StringLiterals;

namespace app {

namespace {

// Statuses after which the key still waits for its acknowledgement.
bool keepsPending(const QString& status)
{
    // Any non-empty status outside this list is passed to the outcome update as no longer pending.
    static const QStringList pending = {u"575"_s, u"577"_s, u"596"_s, u"650"_s, u"999"_s};
    return pending.contains(status);
}

// Both fields stay empty when the answer is not XML or has no infEvento, and Manifestar reads an
// empty cStat as still pending.
struct EventOutcome {
    QString cStat;
    QString xMotivo;
};

// Status and reason of the first infEvento of the answer; both empty when the answer is not XML or has none. An
// infEvento without either of them raises.
EventOutcome readEventOutcome(const QString& answer)
{
    EventOutcome outcome;
    const corvix::XmlDocument document =
        corvix::XmlDocument::tryParse(answer.toUtf8(), corvix::XmlDocument::Encoding::Utf8);
    if (document.isNull())
        return outcome;
    const corvix::XmlNamespaces ns = {{u"wsdl"_s, kNFeNamespace + u"/wsdl/NFeRecepcaoEvento4"_s},
                                      {u"nfe"_s, kNFeNamespace}};
    // The // search finds infEvento at any depth, so an answer wrapped in an envelope still
    // matches; only the first match is read.
    const corvix::XmlNode infEvento = document.selectFirst(u"//nfe:infEvento"_s, ns);
    if (infEvento.isNull())
        return outcome;
    const corvix::XmlNode status = infEvento.selectFirst(u"nfe:cStat"_s, ns);
    const corvix::XmlNode reason = infEvento.selectFirst(u"nfe:xMotivo"_s, ns);
    if (status.isNull() || reason.isNull())
        throw platform::Exception(u"Retorno do evento de ciência sem cStat ou xMotivo em infEvento"_s);
    outcome.cStat = status.text();
    outcome.xMotivo = reason.text();
    return outcome;
}

} // namespace

void ThreadXML::Manifestar(int tipoEvento, const QString& chave_acesso, const QString& CNPJ,
                           const QString& justificativa, const QString& datahoraEvento, int seqEvento,
                           const QString& fusHorario, const QString& orgao)
{
    ChangeThreadsAtivas(u"Manifestar"_s);
    const db::Dialect& d = FConnection->dialect();

    FqrySelect->close();
    FqrySelect->setSql(sql::pendingAcknowledgementSelect(d));
    FqrySelect->bindText(u"codigo_empresa"_s, FCnpj->CodigoEmpresa());
    FqrySelect->bindText(u"chave_acesso"_s, chave_acesso);
    FqrySelect->open();
    // With no pending row nothing is sent or logged, so a key that is already acknowledged costs
    // no call to the service.
    if (FqrySelect->isEmpty())
        return;
    const qint64 Id = FqrySelect->fieldInteger(u"id_mdeconsultaretorno"_s);

    const QString K = FTipoModelo + u'|' + FCnpj->CNPJ() + u'|' + chave_acesso;
    // Checked after the lookup, so keys without a pending row stay silent; once the flag is set,
    // every later key in the cycle is skipped until ConsultarDFe clears it.
    if (m_eventServiceUnavailable) {
        ShowLogMsg(K + u"|Manifesto Ciência não enviado: serviço de eventos indisponível neste ciclo"_s);
        return;
    }
    ShowLogMsg(K + u"|Executa Manifesto Ciência"_s);
    QString answer;
    try {
        answer = FCnpj->nfeService().EnviarManifestacaoDestinatario(tipoEvento, chave_acesso, CNPJ, justificativa,
                                                                    datahoraEvento, seqEvento, fusHorario, orgao);
    } catch (const std::exception& e) {
        // A refusal by the service is an answer; only a service that could not be reached is left alone.
        if (corvix::isTransportFailure(e))
            m_eventServiceUnavailable = true;
        // Rethrown in both cases, so neither the history row nor the pending row is touched for
        // this key.
        throw;
    }
    FRetornoManifestoNFe = stringListText(answer);
    const EventOutcome outcome = readEventOutcome(FRetornoManifestoNFe);

    // The history row is written before the pending row is updated; an answer that is not XML
    // gives an empty reason here.
    updateManifestoChave(chave_acesso, QString::number(tipoEvento), justificativa,
                         u"Thread: Manifesto Ciência: "_s + outcome.xMotivo);
    ShowLogMsg(K + u"|Update Retorno"_s);
    // No readable status is no acknowledgement: the key stays pending.
    const bool pending = outcome.cStat.isEmpty() || keepsPending(outcome.cStat);
    FqryUpdate->setSql(sql::acknowledgementOutcomeUpdate(d, pending));
    // For example, status 596 with reason R is stored as "596|Thread Manifesto Ciência: R", and
    // the statement is built with pending set to true.
    FqryUpdate->bindText(u"webservice_retorno"_s, outcome.cStat + u"|Thread Manifesto Ciência: "_s + outcome.xMotivo);
    FqryUpdate->bindInteger(u"id"_s, Id);
    FqryUpdate->execute();
}

void ThreadXML::updateManifestoChave(const QString& chave_acesso, const QString& evento,
                                     const QString& /*justificativa: the column is always null*/,
                                     const QString& webservice_retorno)
{
    ShowLogMsg(FTipoModelo + u'|' + FCnpj->CNPJ() + u'|' + chave_acesso + u"|Update Manifesto"_s);
    // vSequenceManifesto is overwritten on every call, so it holds only the id of the latest
    // history row.
    vSequenceManifesto = GetSequence(ErpSequence::HistoricoManifesto);
    FqryInsert->setSql(sql::manifestHistoryInsert(FConnection->dialect()));
    FqryInsert->bindText(u"id_historico_manifesto"_s, vSequenceManifesto);
    FqryInsert->bindText(u"chave_acesso"_s, chave_acesso);
    FqryInsert->bindText(u"evento"_s, evento);
    FqryInsert->bindText(u"webservice_retorno"_s, webservice_retorno);
    FqryInsert->execute();
}

} // namespace app
