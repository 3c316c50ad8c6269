/*
 * Takes in the CT-e documents of a distribution answer. LerChavesXMLCTe unpacks each docZip entry
 * and runs handleCTeDocument for it inside a DocumentBatch, whose error callback logs the
 * document's NSU and key. handleCTeDocument skips GTVe and unknown schemas, then unzips and parses
 * the document. It imports only CT-e with cStat 100 whose taker is this company: a return row and
 * a manifest update for non-event kinds, plus the stored XML for the full kind. In test mode the
 * batch gets no connection, no database write runs, and the unzipped document is saved to a file
 * instead.
 */
#include "app/U_ThreadXML.h"
#include "app/dfedocuments.h"
#include "app/documentbatch.h"

using namespace Qt::StringLiterals;

namespace app {

namespace {

// The element whose CNPJ names the taker, by toma3/toma: sender, shipper, receiver, recipient.
QString takerElement(int toma)
{
    // Maps toma 0 to 3 in that order. Any other value, such as 4, gives "", which leaves the taker
    // CNPJ empty.
    switch (toma) {
    case 0:
        return u"rem"_s;
    case 1:
        return u"exped"_s;
    case 2:
        return u"receb"_s;
    case 3:
        return u"dest"_s;
    default:
        return {};
    }
}

} // namespace

void ThreadXML::LerChavesXMLCTe(const QString& AXmlTxt)
{
    ChangeThreadsAtivas(u"LerChavesXMLCTe"_s);
    FCTeList.clear();

    const QList<DocZipEntry> entries = readDocZips(AXmlTxt, kCTeNamespace);
    DocumentBatch batch(FInTestMode ? nullptr : FConnection.get());
    const qsizetype count = entries.size();
    for (qsizetype i = 0; i < count; ++i) {
        ShowLogMsg(u"Descompactando XML %1 de %2 - CTe..."_s.arg(i + 1).arg(count));
        TCTe record;
        record.schema = entries.at(i).schema;
        record.NSU = entries.at(i).NSU;
        QString key;
        // key is declared outside the call, so the error callback logs whatever key the handler
        // had read before failing; it stays empty when the failure comes before the key is parsed.
        batch.run([&] { handleCTeDocument(record, entries.at(i).XMLZip, key); },
                  [&](const QString& message) {
                      ShowLogMsg(logPrefix() + u"|Erro Documento|NSU: "_s + record.NSU + u"|Chave: "_s + key + u"|"_s +
                                 message);
                  });
    }
    // Called even when the answer held no entries and the loop never ran.
    batch.finish();
}

void ThreadXML::handleCTeDocument(TCTe& record, const QString& xmlZip, QString& key)
{
    const QString P = logPrefix();
    if (isGtveSchema(record.schema)) {
        // key is still empty here, because GTVe documents are skipped before anything is unzipped.
        ShowLogMsg(P + u'|' + key + u"|Não importado - Tipo GTVe"_s);
        return;
    }
    const std::optional<QString> kind = cteKindOf(record.schema);
    if (!kind) {
        ShowLogMsg(P + u"|NSU: "_s + record.NSU + u"|Schema desconhecido, documento ignorado: "_s + record.schema);
        return;
    }

    // key is set only after parsing, so any failure up to this point reaches the batch callback
    // with an empty key.
    const QByteArray unzipped = FCnpj->cteService().DescompactarXMLZipUtf8(xmlZip);
    const corvix::XmlDocument parsed = parseDfeDocument(unzipped);
    const corvix::XmlNode root = parsed.root();

    // Saved in test mode however the document ends, with the kind once it is known.
    auto saveForTest = [&] {
        // Reads the kind when called: for documents rejected before the kind is stored, the file
        // suffix is a bare "-".
        if (FInTestMode)
            saveTestFile(u"RetornoCTe"_s, testFileStem(key, record.NSU), u'-' + record.TipoConDesc,
                         dfeDocumentText(unzipped));
    };

    const QString localcStat = firstElementTexts(root, {u"cStat"_s}).value(u"cStat"_s);
    record.chCTe = chCTeOf(parsed);
    key = record.chCTe;
    // K refers to key itself, so log lines always show the same key the error callback would.
    const QString& K = key;

    if (localcStat != u"100"_s) {
        ShowLogMsg(P + u'|' + K + u"|localcStat:"_s + localcStat + u"|Tipo CTe (cStat) não importado"_s);
        saveForTest();
        return;
    }

    const corvix::XmlNode infCte = childPath(root, {u"CTe"_s, u"infCte"_s});
    const corvix::XmlNode ide = childNamed(infCte, u"ide"_s);
    if (!ide.isNull()) {
        record.cCT = childNamed(ide, u"cCT"_s).text();
        // Keeps the first 19 characters, the YYYY-MM-DDThh:mm:ss part, and drops any zone offset.
        record.dhEmi = childNamed(ide, u"dhEmi"_s).text().left(19);
        record.tpEmis = childNamed(ide, u"tpEmis"_s).text();
        record.tpCTe = childNamed(ide, u"tpCTe"_s).text();
        ShowLogMsg(u"Cte.dhEmi: "_s + record.dhEmi + u" Tipo: "_s + FTipoModelo + u" Chave: "_s + K);
    }
    const QString VTprest = childPath(infCte, {u"vPrest"_s, u"vTPrest"_s}).text();
    // Without toma3 the taker stays 0, the sender.
    if (const corvix::XmlNode toma3 = childNamed(ide, u"toma3"_s); !toma3.isNull())
        record.toma = toInt32(childNamed(toma3, u"toma"_s).text());

    QString CNPJTomador;
    if (const QString taker = takerElement(record.toma); !taker.isEmpty())
        if (const corvix::XmlNode element = childNamed(infCte, taker); !element.isNull())
            CNPJTomador = childNamed(element, u"CNPJ"_s).text();
    // An exact string match: the taker's CNPJ must equal the company's CNPJ exactly as stored.
    const bool CTeTomador = CNPJTomador == FCnpj->CNPJ();
    ShowLogMsg(P + u'|' + K + u"|Tomador: "_s + CNPJTomador);
    if (!CTeTomador) {
        ShowLogMsg(P + u'|' + K + u"|Empresa não é o Responsável pelo CTe"_s);
        saveForTest();
        return;
    }

    if (const corvix::XmlNode emitter = childNamed(infCte, u"emit"_s); !emitter.isNull()) {
        record.CNPJ = childNamed(emitter, u"CNPJ"_s).text();
        record.xNome = childNamed(emitter, u"xNome"_s).text();
    }
    record.TipoConDesc = *kind;
    // Built from the emission time, not from the answer's dhResp.
    const QDateTime dhRespFormatado = isoDateTimeAsWritten(record.dhEmi);
    const KeyNumbers numbers = keyNumbers(K);

    // Event kinds skip the return row and the manifest update; the full-XML store below depends
    // only on the kind being full CT-e.
    if (!isCteEventKind(*kind)) {
        ShowLogMsg(P + u'|' + K + u"|NSU: "_s + record.NSU + u"|Tipo["_s + *kind + u"]|Inserindo Retorno"_s);
        // The company's last CT-e NSU goes in as the handle argument, and the series and number
        // come from the key.
        if (!FInTestMode)
            updateRetornoDFe(toInteger(FCnpj->CodigoEmpresa()), toInteger(vSequenceRealizada), toInteger(record.NSU), K,
                             QString::number(numbers.serie), QString::number(numbers.numero), u"AUTORIZADA"_s, VTprest,
                             record.CNPJ, record.xNome, u"ConsultaCTe: "_s + K, *kind, FCnpj->UltNSUCTe,
                             dhRespFormatado);
        ShowLogMsg(P + u'|' + K + u"|Update Ciência CTe"_s);
        if (!FInTestMode)
            updateManifestoChave(K, u"2"_s, QString(), u"Evento Thread: Retorno Consulta "_s + *kind);
    }
    if (*kind == u"CTe Completa"_s) {
        ShowLogMsg(P + u'|' + K + u"|Download xml CTe Completa"_s);
        if (!FInTestMode)
            updateDownloadXML(K, vSequenceRetorno, FTipoModelo, dfeDocumentText(unzipped));
    }
    // Accepted documents are saved too, now with the kind in the file suffix.
    saveForTest();
}

QString ThreadXML::GetChCTeFromXML(const QString& AXmlstr)
{
    // Uses the same key helper as the intake, so both give the same key for the same document.
    return chCTeOf(parseDfeDocument(AXmlstr));
}

} // namespace app
