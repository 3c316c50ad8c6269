#include "app/U_ThreadXML.h"
#include "app/columntext.h"
#include "app/erpstatements.h"
#include "corvix/xmldocument.h"
#include "db/connection.h"
#include "db/query.h"
#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/regularfile.h"
#include "platform/text.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace app {

using platform::messageOf;

namespace {

// The text as a list of lines holds it: every line, also the last, ended by CR LF.
QString asLines(const QString& text)
{
    static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString result;
    for (const QString& line : lines)
        result += line + u"\r\n"_s;
    return result;
}

// The text of an answer file's bytes: the encoding its byte-order mark names, else Windows-1252.
QString answerText(const QByteArray& bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding); // skips the byte-order mark
        return decoder.decode(bytes);
    }
    return platform::decodeWindows1252(bytes);
}

// The canned answer of test mode.
QString readCannedAnswer(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return answerText(bytes);
    }
    throw platform::Exception(u"Não foi possível ler o arquivo "_s + path);
}

// The saved answer at the path; none when there is no such file. One that is there, or may be there, but cannot be
// read may be the only copy of documents never stored: it is neither passed over nor replaced while it cannot be
// read, and the failure tells the operator what to do about it.
std::optional<QString> readSavedAnswer(const QString& path)
{
    const platform::RegularFileRead file = platform::readRegularFile(path);
    switch (file.status) {
    case platform::RegularFileRead::Status::Absent:
        return std::nullopt;
    case platform::RegularFileRead::Status::Read:
        return answerText(file.bytes);
    case platform::RegularFileRead::Status::Unreadable:
        break;
    }
    throw platform::Exception(
        u"Não foi possível ler o retorno salvo da consulta %1 (%2). Ele pode conter documentos ainda não gravados e "
        u"por isso a empresa não é consultada de novo enquanto ele existir: torne o arquivo legível para que seja "
        u"processado, ou retire-o da pasta para consultar novamente, abrindo mão desses documentos."_s.arg(
            path, file.reason));
}

// The direct children of the answer that the cycle reads.
const std::array<QString, 5> kAnswerElements = {u"cStat"_s, u"xMotivo"_s, u"ultNSU"_s, u"maxNSU"_s, u"dhResp"_s};

bool isDigits(const QString& text)
{
    static const QRegularExpression digits(u"^\\d+$"_s);
    return digits.match(text).hasMatch();
}

// "NFe" or "CTe", as the model's files and folders are named.
QString modelName(const QString& tipoModelo)
{
    if (tipoModelo == u"NFE"_s)
        return u"NFe"_s;
    if (tipoModelo == u"CTE"_s)
        return u"CTe"_s;
    return tipoModelo;
}

// The text of the document element's first direct child of that name; none when there is no such child.
std::optional<QString> findChildText(const corvix::XmlDocument& document, const QString& tag)
{
    const corvix::XmlNode root = document.root();
    if (!root.isNull()) {
        for (const corvix::XmlNode& child : root.children()) {
            if (child.name() == tag)
                return child.text();
        }
    }
    return std::nullopt;
}

QString childText(const corvix::XmlDocument& document, const QString& tag)
{
    if (std::optional<QString> text = findChildText(document, tag))
        return *text;
    throw platform::Exception(u"Elemento "_s + tag + u" não encontrado no retorno da consulta"_s);
}

qint64 companyCode(const QString& codigoEmpresa)
{
    bool ok = false;
    const qint64 code = codigoEmpresa.trimmed().toLongLong(&ok);
    if (!ok)
        throw platform::Exception(u"'"_s + codigoEmpresa + u"' não é um número inteiro válido"_s);
    return code;
}

} // namespace

QString ThreadXML::logPrefix() const
{
    return FTipoModelo + u"|"_s + FCnpj->CNPJ() + u"|"_s + FCnpj->CodigoEmpresa();
}

void ThreadXML::ConsultarDFe()
{
    cStat.clear();
    xMotivo.clear();
    ultNSU.clear();
    maxNSU.clear();
    dhResp.clear();
    ultNSUTemp.clear();
    webserviceRetorno.clear();
    m_eventServiceUnavailable = false;
    const QString P = logPrefix();
    try {
        ChangeThreadsAtivas(u"ConsultarDFe"_s);

        if (FTipoModelo == u"NFE"_s || FTipoModelo == u"CTE"_s) {
            const bool nfe = FTipoModelo == u"NFE"_s;
            const QString model = modelName(FTipoModelo);
            const QString nsu = nfe ? FCnpj->UltNSUNFe : FCnpj->UltNSUCTe;
            ShowLogMsg(P + u"|Inicio Consulta "_s + model + u"..."_s);
            ShowLogMsg(P + u"|"_s + u"NSU: "_s + nsu);
            if (FDirDestinadas.isEmpty())
                throw platform::Exception(u"Pasta de download inválida para o CNPJ: "_s + FCnpj->CNPJ());
            if (FInTestMode) {
                const QString canned = FDirDestinadas + u"ConsultarTeste"_s + model + u".xml"_s;
                if (QFile::exists(canned))
                    FRetornoConsultaDFe = asLines(readCannedAnswer(canned));
            } else {
                // Only digits name the file; anything else is left out of its name.
                const QString fileName = (isDigits(nsu) ? nsu : QString()) + u"-ConsultarDFe-"_s + model + u".xml"_s;
                const QString saved = FDirDestinadas + fileName;
                // An answer whose cycle never committed is processed again instead of asking its NSU once more:
                // the service would answer that with 656 and its last ultNSU, and the documents would be lost.
                // Asking (and so replacing the file) happens only when there is no such answer.
                DfeService& service = nfe ? FCnpj->nfeService() : FCnpj->cteService();
                const QString uncommitted =
                    isDigits(nsu) ? uncommittedSavedAnswer(saved, nsu, service.TipoAmbiente()) : QString();
                if (!uncommitted.isEmpty()) {
                    ShowLogMsg(P + u"|Retorno não gravado encontrado, processando sem nova consulta: "_s + fileName);
                    FRetornoConsultaDFe = uncommitted;
                } else {
                    FRetornoConsultaDFe =
                        asLines(service.ConsultarDistribuicaoDFe(FCnpj->CodigoUF(), FCnpj->CNPJ(), nsu));
                    // The service has answered this NSU and would not answer it again: an answer that cannot be
                    // kept on disk is still processed, and the commit keeps what it brought.
                    try {
                        platform::writeWholeFile(saved, platform::encodeWindows1252(FRetornoConsultaDFe));
                    } catch (const platform::Exception& e) {
                        ShowLogMsg(P + u"|Retorno não salvo, processando o retorno recebido: "_s + e.message());
                    }
                }
            }
            ShowLogMsg(P + u"|Termino Consulta "_s + model + u"..."_s);
        }

        const QString T = FRetornoConsultaDFe;
        if (!IsValidXML(T)) {
            ShowLogMsg(P + u"|Erro XML Inválido: "_s + T);
            return;
        }

        // One parse serves the five elements.
        const corvix::XmlDocument answer = corvix::XmlDocument::parse(T);
        cStat = childText(answer, u"cStat"_s);
        xMotivo = childText(answer, u"xMotivo"_s);
        ultNSU = childText(answer, u"ultNSU"_s);
        maxNSU = childText(answer, u"maxNSU"_s);
        dhResp = childText(answer, u"dhResp"_s);
        ShowLogMsg(P + u"|"_s + u"Novo ultNSU: "_s + ultNSU);
        webserviceRetorno = ultNSU + u"|"_s + maxNSU;
        ShowLogMsg(P + u"|"_s + webserviceRetorno);

        const QDateTime now = m_clock.now();
        const qint64 E = companyCode(FCnpj->CodigoEmpresa());
        ShowLogMsg(P + u"|updateConsultaDFe|"_s + cStat);
        if (!FInTestMode) {
            if (cStat == u"138"_s || cStat == u"137"_s || cStat == u"656"_s)
                updateConsultaDFe(FRecId, E, ultNSU, cStat + u"|"_s + xMotivo, webserviceRetorno, cStat, now);
            else
                updateConsultaDFe(FRecId, E, ultNSU, cStat + u"|Rejeição erro desconhecido"_s, xMotivo, cStat, now);
        }
        ShowLogMsg(P + u"|updateConsultaDFe Finalizada"_s);
        ShowLogMsg(P + u"|Motivo: "_s + xMotivo);

        if (cStat == u"138"_s) {
            ShowLogMsg(P + u"|Ler Chaves..."_s);
            if (FTipoModelo == u"NFE"_s)
                LerChavesXMLNFe(T);
            else if (FTipoModelo == u"CTE"_s)
                LerChavesXMLCTe(T);
        } else {
            ShowLogMsg(P + u"|Nenhum Lote DFe Disponível"_s);
        }
        ShowLogMsg(P + u"|Aguardando Próxima Consulta..."_s);
    } catch (const std::exception& e) {
        xMotivo = messageOf(e);
        // The resource row takes the failure on this worker's own session, before the line and the commit. When
        // that update is refused too, the line is still written and the refusal ends the cycle.
        std::exception_ptr updateFailure;
        if (!FInTestMode) {
            try {
                updateResourceError();
            } catch (...) {
                updateFailure = std::current_exception();
            }
        }
        ShowLogMsg(P + u"|Erro Processo: "_s + xMotivo);
        if (FInTestMode)
            writeTestErrorLog();
        if (updateFailure)
            std::rethrow_exception(updateFailure);
    }
}

QString ThreadXML::uncommittedSavedAnswer(const QString& path, const QString& nsu, const QString& tipoAmbiente)
{
    const std::optional<QString> saved = readSavedAnswer(path);
    if (!saved)
        return QString();
    const QString text = asLines(*saved);
    const corvix::XmlDocument answer =
        corvix::XmlDocument::tryParse(text.toUtf8(), corvix::XmlDocument::Encoding::Utf8);
    if (answer.isNull())
        return QString();
    // Only an answer its cycle can run through, from the environment asked now: one without an element the cycle
    // reads would fail before its record and be run again in every cycle, and one of the other environment would
    // store its documents as this environment's.
    for (const QString& tag : kAnswerElements) {
        if (!findChildText(answer, tag))
            return QString();
    }
    if (findChildText(answer, u"tpAmb"_s) != tipoAmbiente)
        return QString();
    const QString status = childText(answer, u"cStat"_s);
    const QString last = childText(answer, u"ultNSU"_s);
    bool lastOk = false;
    bool nsuOk = false;
    const qint64 lastValue = isDigits(last) ? last.toLongLong(&lastOk) : 0;
    const qint64 nsuValue = nsu.toLongLong(&nsuOk);
    if (status != u"138"_s || !lastOk || !nsuOk || lastValue <= nsuValue)
        return QString();
    return isRecordedNsu(last) ? QString() : text;
}

bool ThreadXML::isRecordedNsu(const QString& nsu)
{
    FqrySelect->close();
    FqrySelect->setSql(sql::recordedNsuCount(FConnection->dialect()));
    FqrySelect->bindText(u"tipo_consulta"_s, FTipoModelo);
    FqrySelect->bindInteger(u"codigo_empresa"_s, companyCode(FCnpj->CodigoEmpresa()));
    FqrySelect->bindText(u"ultimo_nsu"_s, nsu);
    FqrySelect->open();
    return FqrySelect->fieldInteger(u"qtd"_s) > 0;
}

void ThreadXML::updateResourceError()
{
    FqryUpdate->close();
    FqryUpdate->setSql(sql::resourceErrorUpdate(FConnection->dialect()));
    FqryUpdate->bindText(u"xMotivo"_s, fitColumnBytes(cStat + u"|EXCEPTION: "_s + xMotivo));
    FqryUpdate->bindInteger(u"id"_s, FRecId);
    FqryUpdate->execute();
}

void ThreadXML::writeTestErrorLog()
{
    if (FDirRetorno.isEmpty())
        return;
    // The folder made for the model at construction ("RetornoNFe", "RetornoCTe").
    platform::writeWholeFile(FDirRetorno + u"Retorno"_s + modelName(FTipoModelo) + u"/"_s +
                                 m_clock.now().toString(u"ddMMyyyy_HHmmss"_s) + u"-LogError.txt"_s,
                             platform::encodeWindows1252(asLines(FLogThread.join(u"\r\n"_s))));
}

bool ThreadXML::IsValidXML(const QString& AXML)
{
    if (AXML.trimmed().isEmpty())
        return false;
    try {
        const corvix::XmlDocument document =
            corvix::XmlDocument::tryParse(AXML.toUtf8(), corvix::XmlDocument::Encoding::Utf8);
        return !document.isNull() && !document.root().isNull();
    } catch (...) {
        return false;
    }
}

QString ThreadXML::GetTagValueFromXML(const QString& ATag, const QString& AStringXML)
{
    return childText(corvix::XmlDocument::parse(AStringXML), ATag);
}

void ThreadXML::updateConsultaDFe(qint64 id_integracaorecurso, qint64 codigo_empresa, const QString& ultimo_nsu,
                                  const QString& ultima_mensagem, const QString& webservice_retorno,
                                  const QString& cStat, const QDateTime& ultima_datahora)
{
    const db::Dialect& dialect = FConnection->dialect();
    FqryUpdate->close();
    FqryUpdate->setSql(sql::resourcePointerUpdate(dialect, cStat == u"138"_s));
    FqryUpdate->bindDateTime(u"data_hora"_s, ultima_datahora);
    FqryUpdate->bindText(u"ultima_mensagem"_s, fitColumnBytes(ultima_mensagem + u"|"_s + webservice_retorno));
    FqryUpdate->bindInteger(u"id"_s, id_integracaorecurso);
    FqryUpdate->execute();

    vSequenceRealizada = GetSequence(ErpSequence::ConsultaRealizada);

    FqryUpdate->close();
    FqryUpdate->setSql(sql::consultaRealizadaInsert(dialect));
    FqryUpdate->bindText(u"id_mdeconsultarealizada"_s, vSequenceRealizada);
    FqryUpdate->bindInteger(u"codigo_empresa"_s, codigo_empresa);
    FqryUpdate->bindText(u"tipo_consulta"_s, FTipoModelo);
    FqryUpdate->bindText(u"ultimo_nsu"_s, ultimo_nsu);
    FqryUpdate->bindText(u"webservice_retorno"_s, webservice_retorno);
    FqryUpdate->execute();
}

} // namespace app
