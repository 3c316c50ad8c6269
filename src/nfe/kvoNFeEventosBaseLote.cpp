// Signing of events and posting of event lots.
#include "corvix/kvoCorvix.h"
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventoXmlManifestacao.h"
#include "nfe/kvoNFeEventosBase.h"
#include "nfe/kvoNFeEventosUtils.h"
#include "nfe/kvoNFeException.h"
#include "platform/text.h"

namespace nfe {

// Every U+00BA character in the event becomes 'o' before the event fills the first placeholder of
// assinarEvento.xml. The second placeholder is left empty.
QString TkvoEventos::PrepararXMLAssinar(const QString& aNota)
{
    QString nota = aNota;
    nota.replace(QChar(0x00BA), u'o');
    return platform::delphiFormat(LoadTemplate(QStringLiteral("assinarEvento.xml")), {nota, QString()});
}

QString TkvoEventos::RemoveEspacosAssinatura(const QString& aXmlAssinado)
{
    QString xml = aXmlAssinado;
    // Inside KeyInfo and SignatureValue, each run of spaces loses pairs until no pair remains, so
    // four spaces vanish and three leave one. The tag's old text is then replaced wherever it
    // appears, without regard to case.
    for (const QString& tag : {QStringLiteral("KeyInfo"), QStringLiteral("SignatureValue")}) {
        const QString old = TkvoEventosXMLUtils::GetValueTag(tag, xml);
        if (old.isEmpty())
            continue; // nothing to tidy, and an empty pattern would match everywhere
        QString tidy = old;
        while (tidy.contains(QStringLiteral("  ")))
            tidy.remove(QStringLiteral("  "));
        xml.replace(old, tidy, Qt::CaseInsensitive);
    }
    return xml;
}

QString TkvoEventos::LimparXMLAssinado(const QString& aXmlSujo)
{
    QString xml = RemoveEspacosAssinatura(aXmlSujo);
    const QString declaration = QStringLiteral("<?xml version=\"1.0\"?>");
    const qsizetype at = xml.indexOf(declaration);
    // Only the first bare declaration is removed; one with an encoding attribute does not match.
    // Every CRLF pair then goes, but a lone LF stays.
    if (at >= 0)
        xml.remove(at, declaration.size());
    return xml.remove(QStringLiteral("\r\n"));
}

QString TkvoEventos::AssinarEvento(const QString& aXML)
{
    // The certificate is checked before the input, so a certificate problem is reported even for
    // an empty lot.
    CheckCertificate();
    if (aXML.isEmpty())
        throw EkvoEventoCheckParams(QStringLiteral("Não foi possível Assinar o evento, o arquivo informado está vazio"),
                                    FDiretorioLogErro);
    if (!Utils().IsValidXml(aXML))
        throw EkvoEventoCheckParams(
            QStringLiteral("Não foi possível Assinar o evento, o arquivo ou seu conteúdo está inválido."), QString());

    QString result;
    const int count = ObterNumEventos(aXML);
    // Each event is signed on its own, and a lot with no events returns an empty string.
    for (int i = 0; i < count; ++i) {
        QString evento = ObterEvento(i, aXML);
        if (evento.isEmpty())
            continue;
        // Markup passes unchanged; only a text that is not XML would be escaped.
        evento = Utils().EscapeXml(evento);
        QString text = PrepararXMLAssinar(evento);
        // Set before each signing, since the signer settings live on the component's object.
        Gov().SignerSettings().SetXmlElement(QStringLiteral("infEvento"));
        try {
            // The reference id is taken from the wrapped text. A platform::Exception from the
            // lookup or the signing becomes EkvoSignatureException.
            const QString id = GetReferenceInfo(text, QString());
            text = Gov().SignXmlById(text, id);
        } catch (const platform::Exception& e) {
            throw EkvoSignatureException(e.message(), FDiretorioLogErro);
        }
        result += LimparXMLAssinado(text);
    }
    return result;
}

QString TkvoEventos::EnviarEvento(const QString& aIdLote, const QString& aTemplateEnvio, const QString& aCampoMapping,
                                  const QString& aLoteEvento, const QString& aLogEnv, const QString& aLogRet)
{
    QString caminhoLogEnv;
    QString caminhoLogRet;
    return EnviarEvento(aIdLote, aTemplateEnvio, aCampoMapping, aLoteEvento, aLogEnv, aLogRet, caminhoLogEnv,
                        caminhoLogRet);
}

QString TkvoEventos::EnviarEvento(const QString& aIdLote, const QString& aTemplateEnvio, const QString& aCampoMapping,
                                  const QString& aLoteEvento, const QString& aLogEnv, const QString& aLogRet,
                                  QString& aCaminhoLogEnv, QString& aCaminhoLogRet)
{
    // RemoveAccents changing the id means the id had an accent.
    if (Utils().RemoveAccents(aIdLote) != aIdLote)
        throw EkvoEventoCheckParams(QStringLiteral("Numero do Lote não pode conter acento: %1").arg(aIdLote),
                                    FDiretorioLogErro);
    const QString logEnv = aLogEnv.isEmpty() ? QStringLiteral("env-lot") : aLogEnv;
    const QString logRet = aLogRet.isEmpty() ? QStringLiteral("rec") : aLogRet;

    const QString lote = TkvoEventosXMLUtils::RemoveHeaderXml(
        platform::delphiFormat(LoadTemplate(aTemplateEnvio), {aIdLote, aLoteEvento}));
    // Validation runs before any log, so a rejected lot is never logged.
    ValidarLoteParaEnvio(lote, aCampoMapping);

    aCaminhoLogEnv = Utils().GetLogFileName(logEnv, aIdLote);
    Utils().Log(lote, logEnv, aIdLote, aCaminhoLogEnv, FDiretorioLog);

    // The lot is escaped before it enters the envelope, and the answer is unwrapped from SOAP
    // before it is logged and returned.
    QString answer = EnviarPorSoap(Utils().EscapeXml(lote));
    answer = TkvoEventosXMLUtils::Eventos_DesenveloparSOAP(answer);

    aCaminhoLogRet = Utils().GetLogFileName(logRet, aIdLote);
    Utils().Log(answer, logRet, aIdLote, aCaminhoLogRet, FDiretorioLog);
    return answer;
}

} // namespace nfe
