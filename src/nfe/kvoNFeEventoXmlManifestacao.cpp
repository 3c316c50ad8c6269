/*
 * Builds the recipient's stored manifestation document from two logged texts: the request holding
 * the evento and the service's answer. The caller sets TipoEvento before LogPedMan, because that
 * setter checks for it, and also sets IdNFe, Template and the two logs.
 * GerarXmlManifestacaoDestinatario then requires that the request's infEvento holds "ID" plus
 * IdNFe, that both logs carry the same chNFe, and that the answer's cStat is 135 or 136. It then
 * strips declarations and CRLFs and fills the template with the request and the retEvento. The
 * free helpers create their own GovUtils on each call.
 */
#include "nfe/kvoNFeEventoXmlManifestacao.h"

#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventosBase.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/text.h"

namespace nfe {

namespace {

QString tecNamespace()
{
    // Binds the prefix tec to the NF-e namespace for the queries written as tec:.
    return QStringLiteral("xmlns:tec=\"%1\"").arg(TkvoEventos::NamespaceNFe());
}

// local-name() matches regardless of namespace, and the first cStat under any retEvento is taken.
const QString kStatusXPath = QStringLiteral("//*[local-name()=\"retEvento\"]//*[local-name()=\"cStat\"]");

// Drops the XML declarations the library and the service write, then the line breaks.
QString LimparXML(QString xml)
{
    // Each exact spelling is removed at most once, at its first occurrence. Other spellings, such
    // as single quotes, are left in place.
    for (const QString& declaration :
         {QStringLiteral("<?xml version=\"1.0\"?>"), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
          QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")}) {
        const qsizetype at = xml.indexOf(declaration);
        if (at >= 0)
            xml.remove(at, declaration.size());
    }
    // Only CRLF pairs are removed; a lone LF stays.
    return xml.remove(QStringLiteral("\r\n"));
}

} // namespace

QString GetReferenceInfo(const QString& aXML, const QString& aPathLog)
{
    corvix::TkvoGovUtils utils;
    QString id;
    if (!utils.XPathSelectSingleNode(aXML, QStringLiteral("//@Id"), id, QString(), true))
        throw EkvoNFeException(QStringLiteral("Campo Id não encontrado para nota fiscal"), aPathLog);
    return id;
}

QString GetRetEvento(const QString& aXML, const QString& aPathLog)
{
    corvix::TkvoGovUtils utils;
    QString ret;
    if (!utils.XPathSelectSingleNode(aXML, QStringLiteral("//*[local-name()=\"retEvento\"]"), ret, tecNamespace(),
                                     false))
        throw EkvoEventoRetException(QStringLiteral("Não foi possível encontrar a tag RetEvento do XML."), aPathLog);
    return ret;
}

TkvoNFeEventoXmlManifestacaoDestinatario::TkvoNFeEventoXmlManifestacaoDestinatario()
    : FUtils(std::make_unique<corvix::TkvoGovUtils>())
{
}

TkvoNFeEventoXmlManifestacaoDestinatario::~TkvoNFeEventoXmlManifestacaoDestinatario() = default;

// This is a case-insensitive substring test, not a parse. An empty TipoEvento demands
// "<tpevento></tpevento>". Failures are logged in fPathLog.
void TkvoNFeEventoXmlManifestacaoDestinatario::SetLogPedMan(const QString& aValue)
{
    if (!aValue.contains(QStringLiteral("infEvento"), Qt::CaseInsensitive) ||
        !aValue.contains(QStringLiteral("<tpevento>") + fTipoEvento + QStringLiteral("</tpevento>"),
                         Qt::CaseInsensitive))
        throw EkvoNFeEnviarManifestacaoDestinatario(
            QStringLiteral("O conteúdo do Log de pedido de Manifestação é inválido."), fPathLog);
    fLogPedMan = aValue;
}

void TkvoNFeEventoXmlManifestacaoDestinatario::SetLogRetMan(const QString& aValue)
{
    if (!aValue.contains(QStringLiteral("retEvento"), Qt::CaseInsensitive))
        throw EkvoNFeEnviarManifestacaoDestinatario(
            QStringLiteral("O conteúdo do Log de Retorno de Manifestação é inválido."), fPathLog);
    fLogRetMan = aValue;
}

// Returns "ID" + aIdNFe when the infEvento text contains it, ignoring case, and an empty text
// otherwise. It raises only when there is no tec:infEvento at all.
QString TkvoNFeEventoXmlManifestacaoDestinatario::AchaIdLogPedMan(const QString& aIdNFe, const QString& aLogPedMan,
                                                                  const QString& aPathLog)
{
    QString infEvento;
    if (!FUtils->XPathSelectSingleNode(aLogPedMan, QStringLiteral("//tec:infEvento"), infEvento, tecNamespace(), false))
        throw EkvoNFeEnviarManifestacaoDestinatario(
            QStringLiteral("O Log de pedido de Manifestação não contém o evento %1.")
                .arg(QStringLiteral("ID") + aIdNFe),
            aPathLog);
    const QString id = QStringLiteral("ID") + aIdNFe;
    return infEvento.contains(id, Qt::CaseInsensitive) ? id : QString();
}

// Returns an empty text when no cStat is found, which the caller then rejects as not 135/136.
QString TkvoNFeEventoXmlManifestacaoDestinatario::GetStatus(const QString& aXML)
{
    QString status;
    if (!FUtils->XPathSelectSingleNode(aXML, kStatusXPath, status, tecNamespace(), true))
        return QString();
    return status;
}

QString TkvoNFeEventoXmlManifestacaoDestinatario::MontarXmlManifestacaoDestinatario(const QString& aPathLog)
{
    if (fTemplate.isEmpty())
        throw EkvoNFeEnviarManifestacaoDestinatario(QStringLiteral("O arquivo de template não foi configurado."),
                                                    aPathLog);
    return platform::delphiFormat(fTemplate, {fLogPedMan, fLogRetMan});
}

QString TkvoNFeEventoXmlManifestacaoDestinatario::GerarXmlManifestacaoDestinatario(const QString& aPathLog)
{
    if (AchaIdLogPedMan(fIdNFe, fLogPedMan, aPathLog).isEmpty())
        throw EkvoNFeEnviarManifestacaoDestinatario(
            QStringLiteral("O Log de pedido de Manifestação não contém o evento %1.")
                .arg(QStringLiteral("ID") + fIdNFe),
            aPathLog);
    if (GetValueTag(QStringLiteral("chNFe"), fLogPedMan) != GetValueTag(QStringLiteral("chNFe"), fLogRetMan))
        throw EkvoNFeEnviarManifestacaoDestinatario(
            QStringLiteral(
                "A chave do Log de pedido de Manifestação difere da chave do Log de Retorno de Manifestação."),
            aPathLog);
    const QString status = GetStatus(fLogRetMan);
    if (status != QStringLiteral("135") && status != QStringLiteral("136"))
        throw EkvoNFeEnviarManifestacaoDestinatario(QStringLiteral("Não se trata de um manifesto de destinatário."),
                                                    aPathLog);
    // Passing the cleaned texts back through the setters re-runs their checks, with failures
    // logged in fPathLog rather than aPathLog.
    SetLogPedMan(LimparXML(fLogPedMan));
    // Only the retEvento element of the answer is kept, and it is found with an empty log path.
    SetLogRetMan(LimparXML(GetRetEvento(fLogRetMan, QString())));
    return MontarXmlManifestacaoDestinatario(QString());
}

} // namespace nfe
