/*
 * Implements the DF-e distribution query of the NF-e events client. Arguments are validated first
 * and raise their own exception classes. The consulta_distribuicaodfe.xml template is then filled
 * with the environment, UF, a CPF or CNPJ element and the NSU or key group, and posted through
 * ConsultarDFe. For key queries, the document returned in docZip is saved to the downloads folder.
 * Any failure after validation is rewrapped as EkvoNFeEventosException.
 */
#include "nfe/kvoNFeEventos.h"

#include "corvix/kvoGovUtils.h"
#include "nfe/kvoNFeException.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDir>

namespace nfe {

TkvoNFeEventos::TkvoNFeEventos(corvix::TkvoCorvix* aGov, corvix::TkvoGovUtils* aUtils,
                               TkvoEmailSettings* aEmailSettings, const QString& aDiretorioLogErro)
    : TkvoEventos(aGov, aUtils, aEmailSettings)
{
    SetDiretorioLogErro(aDiretorioLogErro);
}

TkvoNFeEventos::~TkvoNFeEventos() = default;

// Accepts ASCII digits only, and an empty text returns true.
bool TkvoNFeEventos::SomenteNumero(const QString& aString)
{
    for (const QChar c : aString)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void TkvoNFeEventos::DoOnXmlManDestinatario(const QString& aFileName)
{
    if (fOnXmlManDestinatario)
        fOnXmlManDestinatario(aFileName);
}

QString TkvoNFeEventos::ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, const QString& aNSU,
                                                 TNSUKind aTipoNSU, const QString& aChaveConsultada)
{
    // Argument checks: their failures reach the caller as they are, before anything is logged or sent.
    if (platform::delphiTrim(aCodigoUF).size() != 2)
        throw EkvoNFeDFeUFInvalidaException(QStringLiteral("Código da UF deve ter dois digitos."), FDiretorioLogErro);
    // The digit test runs on the untrimmed text, so " 35" passes the trimmed length check but
    // fails here.
    if (!SomenteNumero(aCodigoUF))
        throw EkvoNFeDFeUFInvalidaException(QStringLiteral("Código da UF deve conter somente números."),
                                            FDiretorioLogErro);
    // "0" is the only NSU spared the rule. "000000000000123" passes and "123" fails.
    if (aNSU != QStringLiteral("0")) {
        if (aNSU.size() != 15)
            throw EkvoNFeDFeNSUInvalidaException(QStringLiteral("NSU deve conter 15 dígitos."), FDiretorioLogErro);
        if (!SomenteNumero(aNSU))
            throw EkvoNFeDFeNSUInvalidaException(QStringLiteral("NSU deve conter somente números."), FDiretorioLogErro);
    }
    // Only the length is tested here; digits are left to ValidateCPF and ValidateCNPJ.
    if (aCNPJCPF.size() != 11 && aCNPJCPF.size() != 14)
        throw EkvoNFeDFeCNPJInvalidoException(
            QStringLiteral("Para CNPJ utilize 14 dígitos, para CPF utilize 11 dígitos."), FDiretorioLogErro);
    if (aCNPJCPF.size() == 11 && !Utils().ValidateCPF(aCNPJCPF))
        throw EkvoNFeDFeCPFInvalidoException(QStringLiteral("CPF é inválido."), FDiretorioLogErro);
    if (aCNPJCPF.size() == 14 && !Utils().ValidateCNPJ(aCNPJCPF))
        throw EkvoNFeDFeCNPJInvalidoException(QStringLiteral("CNPJ é inválido."), FDiretorioLogErro);
    // An empty key passes, so an nkConsChNFe query with no key is sent with an empty chNFe.
    if (!aChaveConsultada.isEmpty() && aChaveConsultada.size() != 44)
        throw EkvoNFeDFeChaveInvalidaException(QStringLiteral("Chave da consulta precisa ter 44 digitos"),
                                               FDiretorioLogErro);

    try {
        const QString modelo = LoadTemplate(QStringLiteral("consulta_distribuicaodfe.xml"));
        QString documento;
        if (aCNPJCPF.size() == 11)
            documento = QStringLiteral("<CPF>") + aCNPJCPF + QStringLiteral("</CPF>");
        else if (aCNPJCPF.size() == 14)
            documento = QStringLiteral("<CNPJ>") + aCNPJCPF + QStringLiteral("</CNPJ>");
        else
            throw EkvoNFeDFeException(
                QStringLiteral("Problema ao selecionar template da DFe, verifique se o CNPJ/CPF está valido!"),
                FDiretorioLogErro);
        QString grupo;
        // There is no default branch; any other value leaves the group empty.
        switch (aTipoNSU) {
        case nkUltimo:
            grupo = QStringLiteral("<distNSU><ultNSU>") + aNSU + QStringLiteral("</ultNSU></distNSU>");
            break;
        case nkEspecifico:
            grupo = QStringLiteral("<consNSU><NSU>") + aNSU + QStringLiteral("</NSU></consNSU>");
            break;
        case nkConsChNFe:
            grupo = QStringLiteral("<consChNFe><chNFe>") + aChaveConsultada + QStringLiteral("</chNFe></consChNFe>");
            break;
        }
        // The template receives environment, UF, document and group, in that order, and the result
        // is trimmed.
        const QString pedido = platform::delphiTrim(
            platform::delphiFormat(modelo, {GetTipoAmbiente(FAmbiente), aCodigoUF, documento, grupo}));

        const QString resposta = ConsultarDFe(pedido, QString(), QString());
        // Only key queries whose answer mentions docZip, ignoring case, write a file.
        if (aTipoNSU == nkConsChNFe && resposta.contains(QStringLiteral("docZip"), Qt::CaseInsensitive))
            SalvarDocumentoConsultado(resposta, aChaveConsultada);
        return resposta;
    } catch (const std::exception& e) {
        const QString inner = platform::messageOf(e);
        throw EkvoNFeEventosException(
            QStringLiteral("Um problema foi encontrado durante a Consulta de Distribuição DF-e: \"") + inner + u'"',
            FDiretorioLogErro);
    }
}

void TkvoNFeEventos::SalvarDocumentoConsultado(const QString& aResposta, const QString& aChaveConsultada)
{
    // The key names the file only when it is an access key: 44 digits and nothing else.
    if (aChaveConsultada.size() != 44 || !SomenteNumero(aChaveConsultada))
        return;
    // If the expanded folder cannot be created, it is retried under programFolder() with colons
    // removed. For example, "D:/xml" becomes the program folder text followed by "D/xml".
    QString pasta = Utils().ExpandPath(FDiretorioDownloads);
    if (!platform::directoryExists(pasta))
        QDir().mkpath(pasta);
    if (!platform::directoryExists(pasta)) {
        pasta = platform::programFolder() + QString(pasta).remove(u':');
        QDir().mkpath(pasta);
    }
    // The first docZip inside loteDistDFeInt is decoded from base64 gzip and written in UTF-8 as
    // <key>-nfe.xml.
    const QString conteudo =
        Utils().GetValueTag(QStringLiteral("docZip"), aResposta, QStringLiteral("loteDistDFeInt"), 0);
    const QString documento = Utils().DecompressBase64Gz(conteudo, true, QString());
    const QString caminho = QDir(pasta).absolutePath() + u'/' + aChaveConsultada + QStringLiteral("-nfe.xml");
    Utils().SaveToFileUtf8(documento, caminho);
}

} // namespace nfe
