/*
 * Records a document key among the company's returned rows and stores the XML of full documents.
 * When the company has no row for the key, updateRetornoDFe inserts one under a fresh
 * vSequenceRetorno. It picks the statement by full or summary kind, by model, and by whether an
 * entry note for the key exists. When the row already exists, only a full document updates it,
 * with the old and new handle and NSU as its text. updateDownloadXML inserts the XML when no
 * stored XML has the key; otherwise it updates the company's row. Both methods reuse the shared
 * FqrySelect, FqryUpdate and FqryInsert, so a result must be read before the next setSql on the
 * same query.
 */
#include "app/U_ThreadXML.h"
#include "app/dfedocuments.h"
#include "app/erpstatements.h"
#include "db/connection.h"
#include "db/query.h"

using namespace Qt::StringLiterals;

namespace app {

namespace {

bool isFullDocument(const QString& tipoConDesc)
{
    // Compared with the exact text passed as tipoConDesc (tipoNSU for NF-e); any other text, such
    // as a summary's, counts as not full.
    return tipoConDesc == u"NFe Completa"_s || tipoConDesc == u"CTe Completa"_s;
}

} // namespace

void ThreadXML::updateRetornoDFe(qint64 codigo_empresa, qint64 id_integracaorealizada, qint64 Nsu,
                                 const QString& chave_acesso, const QString& serie, const QString& nnf,
                                 const QString& situacao_nfe, const QString& valor_total, const QString& cnpj_emitente,
                                 const QString& nome_emitente, const QString& webservice_retorno,
                                 const QString& tipoConDesc, const QString& handle, const QDateTime& dhemi)
{
    const db::Dialect& d = FConnection->dialect();
    const bool full = isFullDocument(tipoConDesc);

    FqrySelect->close();
    FqrySelect->setSql(sql::companyKeyRowSelect(d));
    FqrySelect->bindInteger(u"codigo_empresa"_s, codigo_empresa);
    FqrySelect->bindText(u"chave_acesso"_s, chave_acesso);
    FqrySelect->open();
    const bool rowExists = !FqrySelect->isEmpty();

    // Its own query object, so FqrySelect can be reused in the existing-row branch; the count is
    // used only on the insert path.
    FqryBuscaImportada->close();
    FqryBuscaImportada->setSql(sql::entryNoteCount(d));
    FqryBuscaImportada->bindText(u"tipo_consulta"_s, FTipoModelo);
    FqryBuscaImportada->bindText(u"chave_acesso"_s, chave_acesso);
    FqryBuscaImportada->open();

    if (rowExists) {
        // A summary or event for a key already stored changes nothing, so a later summary never
        // overwrites a full row.
        if (!full)
            return;
        ShowLogMsg(u"Chave: "_s + chave_acesso + u" já possui xml completo, executando update"_s);
        FqrySelect->close();
        FqrySelect->setSql(sql::handleNsuSelect(d));
        FqrySelect->bindInteger(u"codigo_empresa"_s, codigo_empresa);
        FqrySelect->bindText(u"chave_acesso"_s, chave_acesso);
        FqrySelect->open();
        // For example, a previous handle/NSU of 10/5 and a new one of 12/9 give "Handle/Nsu
        // Anterior: 10/5 - Handle/Nsu Novo 12/9".
        const QString R = u"Handle/Nsu Anterior: "_s + FqrySelect->fieldText(u"handle"_s) + u'/' +
                          FqrySelect->fieldText(u"nsu"_s) + u" - Handle/Nsu Novo "_s + handle + u'/' +
                          QString::number(Nsu);
        ShowLogMsg(R);
        FqryUpdate->setSql(sql::completeRowWithTextUpdate(d));
        FqryUpdate->bindText(u"webservice_retorno"_s, R);
        // The id is read from the open handleNsuSelect result, so that statement must also return
        // id_mdeconsultaretorno.
        FqryUpdate->bindInteger(u"id"_s, FqrySelect->fieldInteger(u"id_mdeconsultaretorno"_s));
        FqryUpdate->execute();
        return;
    }

    const bool importedManually = FqryBuscaImportada->fieldInteger(u"qtd"_s) > 0;
    // vSequenceRetorno changes only when a row is inserted; on the update path it keeps an earlier
    // value.
    vSequenceRetorno = GetSequence(ErpSequence::ConsultaRetorno);
    FqryInsert->setSql(sql::returnedRowInsert(d, full, FTipoModelo == u"CTE"_s, importedManually));
    FqryInsert->bindText(u"id_mdeconsultaretorno"_s, vSequenceRetorno);
    FqryInsert->bindInteger(u"codigo_empresa"_s, codigo_empresa);
    FqryInsert->bindInteger(u"id_mdeconsultarealizada"_s, id_integracaorealizada);
    FqryInsert->bindInteger(u"nsu"_s, Nsu);
    FqryInsert->bindText(u"chave"_s, chave_acesso);
    FqryInsert->bindText(u"handle"_s, handle);
    FqryInsert->bindDateTime(u"dhemi"_s, dhemi);
    FqryInsert->bindText(u"tipo_consulta"_s, FTipoModelo);
    FqryInsert->bindText(u"serie"_s, serie);
    FqryInsert->bindText(u"nnf"_s, nnf);
    // A full document is always stored as "AUTORIZADA"; any other kind takes the caller's
    // situation.
    FqryInsert->bindText(u"situacao_nfe"_s, full ? u"AUTORIZADA"_s : situacao_nfe);
    FqryInsert->bindText(u"valor_total"_s, valor_total);
    FqryInsert->bindText(u"cnpj_emitente"_s, cnpj_emitente);
    FqryInsert->bindText(u"nome_emitente"_s, nome_emitente);
    FqryInsert->bindText(u"webservice_retorno"_s, webservice_retorno);
    FqryInsert->execute();
}

void ThreadXML::updateDownloadXML(const QString& chave_acesso, const QString& /*id_integracaoretorno*/,
                                  const QString& tipo_consulta, const QString& arquivo_xml)
{
    const db::Dialect& d = FConnection->dialect();
    const QString P = logPrefix();

    FqrySelect->close();
    FqrySelect->setSql(sql::xmlByKeySelect(d));
    FqrySelect->bindText(u"chave_acesso"_s, chave_acesso);
    FqrySelect->open();
    // A stored XML of any company counts here, so each key's XML is inserted once.
    const bool temXML = !FqrySelect->isEmpty();

    // The key's row of this worker's company (never another company's row of the same key).
    const auto companyRowOfKey = [&] {
        FqrySelect->close();
        FqrySelect->setSql(sql::rowIdByKeySelect(d));
        FqrySelect->bindText(u"chave_acesso"_s, chave_acesso);
        FqrySelect->bindInteger(u"codigo_empresa"_s, toInteger(FCnpj->CodigoEmpresa()));
        FqrySelect->open();
        // Returns an empty string when this company has no row for the key.
        return FqrySelect->isEmpty() ? QString() : FqrySelect->fieldText(u"id_mdeconsultaretorno"_s);
    };

    if (!temXML) {
        // Looked up before the insert; when the company has no row, an empty id is bound.
        const QString id_integracaoretorno = companyRowOfKey();
        ShowLogMsg(P + u'|' + chave_acesso + u"|Insert xml"_s);
        vSequenceDownloadXML = GetSequence(ErpSequence::XmlNfe);
        FqryInsert->setSql(sql::xmlInsert(d));
        FqryInsert->bindText(u"id_xmlnfe"_s, vSequenceDownloadXML);
        FqryInsert->bindText(u"chave"_s, chave_acesso);
        FqryInsert->bindText(u"id_mdeconsultaretorno"_s, id_integracaoretorno);
        FqryInsert->bindText(u"tipo_consulta"_s, tipo_consulta);
        FqryInsert->bindClob(u"arquivo_xml"_s, arquivo_xml);
        FqryInsert->execute();
        return;
    }

    ShowLogMsg(P + u'|' + chave_acesso + u"|Update Retorno, possui xml"_s);
    const QString id_integracaoretorno = companyRowOfKey();
    FqryUpdate->setSql(sql::completeRowUpdate(d));
    FqryUpdate->bindInteger(u"id"_s, toInteger(id_integracaoretorno));
    FqryUpdate->execute();
}

} // namespace app
