/*
 * Turns the NF-e documents of a distribution answer into database rows, or into files in test
 * mode. LerChavesXMLNFe reads the answer's docZip entries into FDFeList, then runs
 * handleNFeDocument for each entry inside one DocumentBatch. The batch's error callback logs the
 * NSU and key of a document that fails. handleNFeDocument classifies the schema, unzips and reads
 * the document, and adds a returned row through updateRetornoDFe for kinds that are not events.
 * For a summary it sends an acknowledgement through Manifestar. For a full document of the company
 * it records the acknowledgement history and stores the XML through updateDownloadXML. The rows
 * use vSequenceRealizada, so ConsultarDFe's updateConsultaDFe must already have run in the cycle.
 */
#include "app/U_ThreadXML.h"
#include "app/dfedocuments.h"
#include "app/documentbatch.h"
#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/text.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace app {

using platform::messageOf;

// Writes FDirRetorno/subfolder/stem+suffix.xml and creates the subfolder when needed; for example,
// subfolder "RetornoNFe", stem "abc" and an empty suffix give "RetornoNFe/abc.xml".
void ThreadXML::saveTestFile(const QString& subfolder, const QString& stem, const QString& suffix, const QString& text)
{
    // An empty stem is logged and skipped rather than writing a file named by the suffix alone.
    if (stem.isEmpty()) {
        ShowLogMsg(logPrefix() + u"|Arquivo de teste não gravado: documento sem chave nem NSU"_s);
        return;
    }
    if (FDirRetorno.isEmpty())
        throw platform::Exception(u"Pasta de retorno da empresa indisponível"_s);
    QDir folder(FDirRetorno);
    folder.mkpath(subfolder);
    platform::writeWholeFile(folder.filePath(subfolder + u'/' + stem + suffix + u".xml"_s),
                             platform::encodeWindows1252(text));
}

void ThreadXML::LerChavesXMLNFe(const QString& AXmlTxt)
{
    ChangeThreadsAtivas(u"LerChavesXMLNFe"_s);
    // Cleared first, so the list and tipoNSU describe only this answer's documents.
    FDFeList.clear();
    tipoNSU.clear();

    for (const DocZipEntry& entry : readDocZips(AXmlTxt, kNFeNamespace)) {
        TDFe record;
        record.schema = entry.schema;
        record.NSU = entry.NSU;
        record.XMLZip = entry.XMLZip;
        FDFeList.append(record);
    }

    // In test mode the batch gets a null connection; every database write in handleNFeDocument is
    // skipped in that mode as well.
    DocumentBatch batch(FInTestMode ? nullptr : FConnection.get());
    const qsizetype count = FDFeList.size();
    for (qsizetype i = 0; i < count; ++i) {
        ShowLogMsg(u"Descompactando XML %1 de %2 - NFe..."_s.arg(i + 1).arg(count));
        // A copy is handled and written back after batch.run returns, so FDFeList keeps whatever
        // handleNFeDocument filled in.
        TDFe record = FDFeList.at(i);
        // handleNFeDocument sets key only once the document has been read, so a failure before
        // that point is logged with an empty key.
        QString key;
        batch.run([&] { handleNFeDocument(record, key, batch); },
                  [&](const QString& message) {
                      ShowLogMsg(logPrefix() + u"|Erro Documento|NSU: "_s + record.NSU + u"|Chave: "_s + key + u"|"_s +
                                 message);
                  });
        // The compressed payload is dropped after handling, so FDFeList keeps the read fields
        // without the zip.
        record.XMLZip.clear();
        FDFeList[i] = record;
    }
    batch.finish();
}

void ThreadXML::handleNFeDocument(TDFe& record, QString& key, DocumentBatch& batch)
{
    const QString P = logPrefix();
    const std::optional<NFeKind> kind = nfeKindOf(record.schema);
    // An unknown schema adds no row and triggers no event: the document is only logged.
    if (!kind) {
        ShowLogMsg(P + u"|NSU: "_s + record.NSU + u"|Schema desconhecido, documento ignorado: "_s + record.schema);
        return;
    }
    tipoNSU = nfeKindText(*kind);
    // The kind is carried over to TTipoConsulta by its numeric value, so the two enums must number
    // their kinds the same way.
    record.TipoConEnum = static_cast<TTipoConsulta>(static_cast<int>(*kind));
    record.TipoConDesc = tipoNSU;

    const QByteArray unzipped = FCnpj->nfeService().DescompactarXMLZipUtf8(record.XMLZip);
    const NFeDocumentFields read = readNFeDocument(unzipped);
    const QMap<QString, QString>& fields = read.fields;

    key = read.key;
    const QString& K = key;
    record.chNFe = K;
    record.CNPJ = fields.value(u"CNPJ"_s);
    record.CPF = fields.value(u"CPF"_s);
    record.xNome = fields.value(u"xNome"_s);
    const QString cpf_cnpj = record.CNPJ.isEmpty() ? record.CPF : record.CNPJ;

    const bool documentKind = *kind == NFeKind::Completa || *kind == NFeKind::Resumida;
    bool destValido = true;
    QDateTime dhNFeFormatado;
    if (documentKind) {
        try {
            // The first 19 characters keep the date and the time to the second, and drop any
            // offset that follows.
            record.dhEmi = fields.value(u"dhEmi"_s).left(19);
            dhNFeFormatado = isoDateTimeAsWritten(record.dhEmi);
            ShowLogMsg(u"dhEmi/Chave/Tipo: "_s + record.dhEmi + u'/' + K + u'/' + tipoNSU);
        } catch (const std::exception& e) {
            ShowLogMsg(P + u"|Erro Thread: "_s + messageOf(e));
        }
        // The recipient is read whatever became of the date: a full NF-e is taken only for the company itself.
        const QString& CNPJDest = read.recipient;
        ShowLogMsg(u"CNPJ Thread: "_s + FCnpj->CNPJ() + u"/CNPJ Dest: "_s + CNPJDest);
        if (*kind == NFeKind::Completa)
            destValido = !CNPJDest.isEmpty() && CNPJDest == FCnpj->CNPJ();
    } else {
        ShowLogMsg(u"Chave/Tipo: "_s + K + u'/' + tipoNSU);
    }

    record.vNF = fields.value(u"vNF"_s);
    record.tpNF = fields.value(u"tpNF"_s);
    record.digVal = fields.value(u"digVal"_s);
    record.dhRecbto = fields.value(u"dhRecbto"_s);
    record.nProt = fields.value(u"nProt"_s);
    record.cSitNFe = fields.value(u"cSitNFe"_s);

    if (FInTestMode)
        saveTestFile(u"RetornoNFe"_s, testFileStem(K, record.NSU), QString(), dfeDocumentText(unzipped));

    ShowLogMsg(P + u"|Chave: "_s + K + u"|NSU: "_s + record.NSU);

    const KeyNumbers numbers = keyNumbers(K);
    const QString Situacao = u"AUTORIZADA"_s;

    // This check comes after the test file is saved, so test mode saves documents of other
    // recipients too.
    if (!destValido) {
        ShowLogMsg(P + u'|' + K + u"|Destinatario diferente da empresa"_s);
        return;
    }
    // Event kinds add no returned row; only the pause below applies to them.
    if (!isEventKind(*kind)) {
        ShowLogMsg(P + u'|' + K + u"|NSU: "_s + record.NSU + u"|Tipo["_s + tipoNSU + u"]|Inserindo Retorno"_s);
        if (!FInTestMode)
            updateRetornoDFe(toInteger(FCnpj->CodigoEmpresa()), toInteger(vSequenceRealizada), toInteger(record.NSU), K,
                             QString::number(numbers.serie), QString::number(numbers.numero), Situacao, record.vNF,
                             cpf_cnpj, record.xNome, u"ConsultaDFe: "_s + K, tipoNSU, FCnpj->UltNSUNFe, dhNFeFormatado);
    }
    // The pause applies to every document that gets past the recipient check, in test mode as
    // well.
    m_clock.sleep(m_timings.intakePause);

    if (*kind == NFeKind::Resumida) {
        ShowLogMsg(P + u'|' + K + u"|Manifesto Ciência NFe Resumida"_s);
        if (!FInTestMode) {
            // The stored summary stays, acknowledged or not, whatever the acknowledgement meets.
            batch.keepSoFar();
            Manifestar(2, K, FCnpj->CNPJ(), QString(), eventTimeAtOffset(m_clock.now(), FCnpj->FusoHorario()), 1,
                       FCnpj->FusoHorario(), u"91"_s);
        }
    } else if (*kind == NFeKind::Completa) {
        ShowLogMsg(P + u'|' + K + u"|Inserindo Ciência NFe Completa"_s);
        if (!FInTestMode)
            updateManifestoChave(K, u"2"_s, QString(), u"Thread: Manifesto Ciência NFe Completa"_s);
        ShowLogMsg(P + u'|' + K + u"|Download xml NFe Completa"_s);
        if (!FInTestMode)
            updateDownloadXML(K, vSequenceRetorno, FTipoModelo, dfeDocumentText(unzipped));
    }
}

QString ThreadXML::GetStrValueFromXML(const QString& ATag, const QString& AXmlstr)
{
    const corvix::XmlDocument document = parseDfeDocument(AXmlstr);
    return findNodeRecursive(document.root(), ATag).text();
}

QString ThreadXML::GetCNPJDestNFe(const QString& AXmlTxt)
{
    return cnpjDestNFe(parseDfeDocument(AXmlTxt));
}

} // namespace app
