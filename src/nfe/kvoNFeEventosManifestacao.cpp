// The recipient's manifestation: argument checks, the signed event, the lot post and the recipient's event file.
#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeEventoXmlManifestacao.h"
#include "nfe/kvoNFeEventos.h"
#include "nfe/kvoNFeEventosUtils.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/clock.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>
#include <QRegularExpression>

#include <exception>

namespace nfe {

namespace {

// The shape that SeguePadrao checks for a date-time with no offset.
const QString kMascaraDataHora = QStringLiteral("####-##-##T##:##:##");
const QString kFormatoDataHora = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Maps the caller's code, 1 to 4, to the enum value sent as the event type and to the suffix of
// the recipient's file.
struct TipoManifestacao {
    int kind;
    TTipoManifestacaoDestinatario tipo;
    const char16_t* sufixo;
};

constexpr TipoManifestacao kTipos[] = {
    {1, tmdConfirmacaoOperacao, u"-co-mde.xml"},
    {2, tmdCienciaOperacao, u"-ci-mde.xml"},
    {3, tmdDesconhecimentoOperacao, u"-do-mde.xml"},
    {4, tmdOperacaoNaoRealizada, u"-or-mde.xml"},
};

// Linear search that returns null for any code not in kTipos. GravarXmlDestinatario dereferences
// the result, so it must receive a code that ManifestacaoDestinatario accepted.
const TipoManifestacao* tipoDoEvento(int aTpEvento)
{
    for (const auto& tipo : kTipos)
        if (tipo.kind == aTpEvento)
            return &tipo;
    return nullptr;
}

QString wrapperMessage(const std::exception& e)
{
    // The inner message is quoted inside a fixed text, so every wrapped failure reads the same
    // way.
    const QString inner = platform::messageOf(e);
    return QStringLiteral("Um problema foi encontrado durante o Envio de Manifestação do Destinatário: \"") + inner +
           u'"';
}

} // namespace

QDateTime LerDataHoraLocal(const QString& aTexto)
{
    // Day comes first: "5/3/YYYY 9:07" is the 5th of March at 09:07:00. Seconds are optional and
    // default to zero.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4}) (\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const auto match = form.match(platform::delphiTrim(aTexto));
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).isEmpty() ? 0 : match.captured(6).toInt());
    // Out-of-range parts, such as day 31 in February or hour 25, give a null QDateTime rather than
    // a rolled-over value.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

bool TkvoNFeEventos::ValidaFusoHorario(const QString& aHora)
{
    // The value must be exactly a sign plus HH:MM. "-03:00" passes, "-3:00" fails on length and
    // "03:00" fails on the sign.
    return aHora.size() == 6 && (aHora.at(0) == u'+' || aHora.at(0) == u'-') &&
           TkvoEventosXMLUtils::SeguePadrao(aHora.mid(1), QStringLiteral("##:##"));
}

bool TkvoNFeEventos::IsXsdDateTime(const QString& aXsdDateTime)
{
    return TkvoEventosXMLUtils::SeguePadrao(aXsdDateTime, kMascaraDataHora);
}

bool TkvoNFeEventos::ValidaDataHoraEvento(const QString& aDataHora)
{
    const QString texto = platform::delphiTrim(aDataHora);
    // An empty text passes because FormataDataHoraEvento then uses the current time.
    return texto.isEmpty() || IsXsdDateTime(texto) || LerDataHoraLocal(texto).isValid();
}

QString TkvoNFeEventos::FormataDataHoraEvento(const QString& aDataHoraEvento, const QDateTime& aAgora,
                                              const QString& aFusoHorario)
{
    // There are three cases, tried in order: empty uses the clock, the XSD form passes unchanged,
    // and the local form is reformatted. Anything else raises platform::Exception.
    const QString texto = platform::delphiTrim(aDataHoraEvento);
    if (texto.isEmpty()) {
        // The offset is written after the time, so the time must be the wall clock at that offset, whatever the
        // machine's own zone is.
        return platform::atUtcOffset(aAgora, aFusoHorario).toString(kFormatoDataHora);
    }
    if (IsXsdDateTime(texto))
        return texto;
    const QDateTime lida = LerDataHoraLocal(texto);
    if (!lida.isValid())
        throw platform::Exception(QStringLiteral("'%1' is not a valid date and time").arg(texto));
    // The offset is not part of the result; the caller appends it.
    return lida.toString(kFormatoDataHora);
}

// aOrgao is not used. The checks run in this order and the first failure raises: offset,
// date-time, empty key, length 44, digits only. Emptiness is judged after trimming, but the length
// is judged on the untrimmed key.
void TkvoNFeEventos::CheckParamsEventos(const QString& /*aOrgao*/, const QString& aDHEvento,
                                        const QString& aFusoHorario, const QString& aChaveNFe)
{
    if (!ValidaFusoHorario(aFusoHorario))
        throw EkvoNFeEventosFusoHorarioInvalidException(
            QStringLiteral("Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM"), FDiretorioLogErro);
    if (!ValidaDataHoraEvento(aDHEvento))
        throw EkvoNFeEventosDataHoraInvalidException(QStringLiteral("Data/Hora do evento inválida"), FDiretorioLogErro);
    if (platform::delphiTrim(aChaveNFe).isEmpty())
        throw EkvoNFeEventosChaveInvalidException(QStringLiteral("Chave da NF-e está vazia"), FDiretorioLogErro);
    if (aChaveNFe.size() != 44)
        throw EkvoNFeEventosChaveInvalidException(QStringLiteral("Chave da NF-e deve conter exatamente 44 dígitos"),
                                                  FDiretorioLogErro);
    if (!SomenteNumero(aChaveNFe))
        throw EkvoNFeEventosChaveInvalidException(QStringLiteral("Chave da NF-e deve conter apenas números"),
                                                  FDiretorioLogErro);
}

QString TkvoNFeEventos::ManifestacaoDestinatario(int aTpEvento, const QString& aChaveNFe, const QString& aCNPJCPF,
                                                 const QString& aJustificativa, const QString& aDHEvento,
                                                 const QString& aFusoHorario, int aSequenciaEvento)
{
    // Only an empty offset gets the default; a blank one fails ValidaFusoHorario.
    const QString fuso = aFusoHorario.isEmpty() ? QStringLiteral("-03:00") : aFusoHorario;
    const TipoManifestacao* tipo = tipoDoEvento(aTpEvento);
    if (!tipo)
        throw EkvoNFeEventosTipoEventoException(QStringLiteral("Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos"),
                                                FDiretorioLogErro);
    // The event type is the enum's integer value, not the caller's code 1 to 4.
    const QString tipoEvento = QString::number(static_cast<int>(tipo->tipo));
    // The type, parameter and justification checks sit outside the try, so their exceptions reach
    // the caller unwrapped.
    CheckParamsEventos(GetUF(), aDHEvento, fuso, aChaveNFe);
    const bool comJustificativa = tipo->tipo == tmdOperacaoNaoRealizada;
    // Only tmdOperacaoNaoRealizada needs a justification, of at least 15 characters once trimmed.
    if (comJustificativa && platform::delphiTrim(aJustificativa).size() < 15)
        throw EkvoNFeEventosJustificativaInvalidException(
            QStringLiteral("Justificativa deve possuir no mínimo 15 caracteres."), FDiretorioLogErro);

    QString resposta;
    QString eventosAssinados;
    QString documento;
    try {
        // The event element.
        FTpEvento = tipoEvento;
        const QString id = GerarIdEvento(aChaveNFe, aSequenciaEvento);
        const QString dataHora = FormataDataHoraEvento(aDHEvento, FRelogio(), fuso);
        QString modelo;
        // The document decides the template: 14 digits is a CNPJ and 11 digits a CPF, each checked
        // by Utils() before its template loads. Any other length, or a non-digit, raises.
        if (aCNPJCPF.size() == 14 && SomenteNumero(aCNPJCPF)) {
            if (!Utils().ValidateCNPJ(aCNPJCPF))
                throw EkvoNFeEventosCNPJInvalidException(QStringLiteral("CNPJ é inválido."), FDiretorioLogErro);
            modelo = LoadTemplate(QStringLiteral("evento_manifestacaodestinatariocnpj.xml"));
        } else if (aCNPJCPF.size() == 11 && SomenteNumero(aCNPJCPF)) {
            if (!Utils().ValidateCPF(aCNPJCPF))
                throw EkvoNFeEventosCPFInvalidException(QStringLiteral("CPF é inválido."), FDiretorioLogErro);
            modelo = LoadTemplate(QStringLiteral("evento_manifestacaodestinatariocpf.xml"));
        } else {
            throw EkvoNFeEventosCNPJCPFInvalidException(QStringLiteral("Campo CNPJ/CPF é inválido."),
                                                        FDiretorioLogErro);
        }
        // The order follows the template's %s placeholders, and the offset is appended to the
        // formatted date-time as one value.
        const QString valores[] = {id,
                                   GetCodeUF(GetUF()),
                                   GetTipoAmbiente(FAmbiente),
                                   aCNPJCPF,
                                   aChaveNFe,
                                   dataHora + fuso,
                                   FTpEvento,
                                   QString::number(aSequenciaEvento),
                                   GetDescricaoManifestacao(tipo->tipo),
                                   aJustificativa};
        QString evento;
        if (comJustificativa) {
            evento = platform::delphiFormat(modelo, {valores[0], valores[1], valores[2], valores[3], valores[4],
                                                     valores[5], valores[6], valores[7], valores[8], valores[9]});
        } else {
            // Without a justification the whole xJust element goes, placeholder included, so nine
            // values fill nine placeholders.
            modelo.remove(QStringLiteral("<xJust>%s</xJust>"));
            evento = platform::delphiFormat(modelo, {valores[0], valores[1], valores[2], valores[3], valores[4],
                                                     valores[5], valores[6], valores[7], valores[8]});
        }

        eventosAssinados = RemoveEspacosAssinatura(AssinarEvento(evento));
        // The lot is sent with id "1" and validated under the ENVIOMANDEST mapping.
        resposta = EnviarEvento(QStringLiteral("1"), QStringLiteral("envio_manifestacaodestinatario.xml"),
                                QStringLiteral("ENVIOMANDEST"), eventosAssinados, QStringLiteral("mandest-env"),
                                QStringLiteral("mandest-ret"));
        // An answer about another event is no registration of this one: its checks raise like any failure here.
        if (ManifestacaoHomologada(resposta))
            documento = MontarXmlDestinatario(tipoEvento, aChaveNFe, eventosAssinados, resposta, aSequenciaEvento);
    } catch (const std::exception& e) {
        // The cause stays nested, so that a caller can tell a service it could not reach from other failures.
        std::throw_with_nested(EkvoNFeEventosException(wrapperMessage(e), FDiretorioLogErro));
    }

    // documento stays empty unless the answer was a registration, so in every other case nothing
    // is written.
    if (!documento.isEmpty()) {
        // The service holds the event now and the file is a copy for people to read: one that cannot be written
        // is logged and said, and the answer still goes back so that the caller records the registration.
        try {
            GravarXmlDestinatario(aTpEvento, aChaveNFe, documento);
        } catch (const std::exception& e) {
            const EkvoNFeEventosException logged(wrapperMessage(e), FDiretorioLogErro);
            Utils().LogFailure(platform::messageOf(e));
        }
    }
    return resposta;
}

bool TkvoNFeEventos::ManifestacaoHomologada(const QString& aResposta)
{
    QString status;
    try {
        // Reads the first cStat under a retEvento at any depth. Matching on local names means the
        // answer's namespace prefixes do not matter.
        if (!Utils().XPathSelectSingleNode(aResposta,
                                           QStringLiteral("//*[local-name()=\"retEvento\"]//*[local-name()=\"cStat\"]"),
                                           status, QStringLiteral("xmlns:tec=\"%1\"").arg(NamespaceNFe()), true))
            return false;
    } catch (const platform::Exception&) {
        // A missing node or an XPath error counts as not registered.
        return false;
    }
    // Only the texts 135 and 136 return true.
    return status == QStringLiteral("135") || status == QStringLiteral("136");
}

QString TkvoNFeEventos::MontarXmlDestinatario(const QString& aTipoEvento, const QString& aChaveNFe,
                                              const QString& aEventosAssinados, const QString& aResposta,
                                              int aSequenciaEvento)
{
    TkvoNFeEventoXmlManifestacaoDestinatario builder;
    builder.SetTipoEvento(aTipoEvento);
    builder.SetLogPedMan(aEventosAssinados);
    builder.SetLogRetMan(aResposta);
    builder.SetTemplate(LoadTemplate(QStringLiteral("manxmlevento_dest.xml")));
    // The id has no "ID" prefix: type T, key K and sequence 1 give "TK01".
    builder.SetIdNFe(
        platform::delphiFormat(QStringLiteral("%s%s%2.2d"), {aTipoEvento, aChaveNFe, qint64(aSequenciaEvento)}));
    return builder.GerarXmlManifestacaoDestinatario(FDiretorioLogErro);
}

void TkvoNFeEventos::GravarXmlDestinatario(int aTpEvento, const QString& aChaveNFe, const QString& aDocumento)
{
    // Nothing is written for a blank document, or when Utils().SaveLogToFile is false.
    if (platform::delphiTrim(aDocumento).isEmpty() || !Utils().SaveLogToFile)
        return;

    QString pasta = FDiretorioXmlDestinatario;
    if (!platform::endsWithSeparator(pasta))
        pasta += u'/';
    // The name is the key plus the type's suffix; for example, key K with code 2 gives
    // "K-ci-mde.xml" in the folder.
    const QString arquivo = pasta + aChaveNFe + QString::fromUtf16(tipoDoEvento(aTpEvento)->sufixo);
    if (!platform::directoryExists(FDiretorioXmlDestinatario))
        QDir().mkpath(Utils().ExpandPath(FDiretorioXmlDestinatario));

    // Written as UTF-8 after a fixed three-byte prefix, and followed by CRLF.
    platform::writeWholeFile(arquivo,
                             QByteArrayLiteral("\xEF\xBB\xBF") + aDocumento.toUtf8() + QByteArrayLiteral("\r\n"));
    // The handler runs only after the write has returned.
    DoOnXmlManDestinatario(arquivo);
}

} // namespace nfe
