// The component's operations the application calls: the distribution query and the recipient's manifestation
// (through the events client), the unzipping of one returned document and the state-code lookup.
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeException.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace nfe {

// Created once, with pointers to the component's own library, utility and mail objects.
// SalvarLogsEmDisco is copied in on every call. The error-log folder is taken at creation; later
// changes arrive through DiretorioLogErroAlterado and AtualizaDadosNFeEventos.
TkvoNFeEventos& TkvoCustomNFe::GetNFeEventos()
{
    if (!FNFeEventos) {
        // The signing object comes last: making it pushes every setting into the library.
        corvix::TkvoGovUtils& utils = GetGovUtils();
        TkvoEmailSettings& email = EmailSettings();
        const QString logErro = DiretorioLogErro();
        corvix::TkvoCorvix& gov = GetGov();
        FNFeEventos = std::make_unique<TkvoNFeEventos>(&gov, &utils, &email, logErro);
    }
    FNFeEventos->SetSalvarLogsEmDisco(SalvarLogsEmDisco());
    return *FNFeEventos;
}

void TkvoCustomNFe::GetNFE()
{
    // Checks configuration only and builds nothing. Example: homologation with no
    // ArquivoServidoresHom fails with "Arquivo de servidores de homologação não informado".
    if (!VersaoEmVigor())
        throw EkvoNFeConfigException(QStringLiteral("Versão do Manual não definida"), DiretorioLogErro());
    const bool homologacao = Ambiente() == akHomologacao;
    const QString arquivo = homologacao ? ArquivoServidoresHom() : ArquivoServidoresProd();
    const QString ambiente = homologacao ? QStringLiteral("homologação") : QStringLiteral("produção");
    if (arquivo.isEmpty())
        throw EkvoNFeConfigException(QStringLiteral("Arquivo de servidores de %1 não informado").arg(ambiente),
                                     DiretorioLogErro());
    if (!platform::fileExists(arquivo))
        throw EkvoNFeConfigException(
            QStringLiteral("Arquivo \"%1\" de servidores de %2 não encontrado").arg(arquivo, ambiente),
            DiretorioLogErro());
}

TkvoNFeEventos& TkvoCustomNFe::GetNFeEventosSefaz()
{
    // GetNFeSefaz runs before the events client is fetched or created.
    GetNFeSefaz();
    return GetNFeEventos();
}

QString TkvoCustomNFe::Escape(const QString& aValue)
{
    return GetGovUtils().Escape(aValue);
}

void TkvoNFe::DiretorioLogErroAlterado(const QString& aDiretorio)
{
    // Before the events client exists there is nothing to update; when it is created, it reads
    // DiretorioLogErro() at that point.
    if (FNFeEventos)
        FNFeEventos->SetDiretorioLogErro(aDiretorio);
}

void TkvoNFe::AtualizaDadosNFeEventos()
{
    // The first GetNFeEventos() call here creates the client and pushes every library setting. The
    // same UF fills both UF and UFWS.
    GetNFeEventos().SeCNPJ(CNPJ());
    GetNFeEventos().SetUF(UF());
    GetNFeEventos().SetUFWS(UF());
    GetNFeEventos().SetArquivoServidoresHom(ArquivoServidoresHom());
    GetNFeEventos().SetArquivoServidoresProd(ArquivoServidoresProd());
    GetNFeEventos().SetDiretorioEsquemas(DiretorioEsquemas());
    GetNFeEventos().SetDiretorioTemplates(DiretorioTemplates());
    GetNFeEventos().SetDiretorioLog(DiretorioLog());
    GetNFeEventos().SetVersaoManual(VersaoManual());
    GetNFeEventos().SetAmbiente(Ambiente());
    GetNFeEventos().SetValidarEsquemaAntesEnvio(ValidarEsquemaAntesEnvio());
    GetNFeEventos().SetDiretorioXmlDestinatario(DiretorioXmlDestinatario());
    // The stored fields, not their getters.
    GetNFeEventos().SetDiretorioDownloads(FDiretorioDownloads);
    // Both download callbacks are cleared on every refresh, so a handler set directly on the
    // events client does not survive the next operation.
    GetNFeEventos().OnXmlCanDestinatario = nullptr;
    GetNFeEventos().setAnexarDanfe(AnexarDanfePDF());
    GetNFeEventos().SetDiretorioLogErro(FDiretorioLogErro);
    GetNFeEventos().setDirTemp(GetDirTemp());
    GetNFeEventos().OnDownloadNFe = nullptr;
    GetNFeEventos().SetOnLog(OnLog);
    GetNFeEventos().SetModoOperacao(ModoOperacao());
}

QString TkvoNFe::ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, const QString& aNSU,
                                          TNSUKind aTipoNSU)
{
    // Refreshed before every query so that the client sees the component's current settings.
    AtualizaDadosNFeEventos();
    return GetNFeEventosSefaz().ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, aNSU, aTipoNSU, QString());
}

QString TkvoNFe::EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                const QString& aJustificativa, const QString& aDataHoraEvento,
                                                int aSequenciaEvento, const QString& aFusoHorario,
                                                const QString& /*aCOrgao*/)
{
    AtualizaDadosNFeEventos();
    // The national environment: the "AN" addresses and organ code 91, whatever organ the caller names.
    GetNFeEventos().ConfigurarWsNacional();
    // Accents are first removed with the configured character set, then the text is escaped
    // through the utilities.
    const QString justificativa =
        Escape(GetGovUtils().DynamicRemoveAccents(aJustificativa, CaracteresRemoverAcentos()));
    // The callee takes the time zone before the sequence number, the reverse of this method's
    // parameter order.
    return GetNFeEventosSefaz().ManifestacaoDestinatario(aTpEvento, aNotaID, aCNPJCPF, justificativa, aDataHoraEvento,
                                                         aFusoHorario, aSequenciaEvento);
}

// The return type follows the unzip function: QString or QByteArray. The input is trimmed first,
// and an empty result is reported as an invalid compressed XML.
template <class Unzip> auto TkvoNFe::descompactar(const QString& aXML, Unzip unzip) -> decltype(unzip(aXML))
{
    try {
        auto documento = unzip(platform::delphiTrim(aXML));
        if (documento.isEmpty())
            throw EkvoNFeDescompactarXMLException(
                QStringLiteral("Verifique se o conteúdo informado é um xml compactado válido"), DiretorioLogErro());
        return documento;
    } catch (const std::exception& e) {
        throw EkvoNFeDescompactarXMLException(
            QStringLiteral("Ocorreu um erro ao descompactar o XML: ") + platform::messageOf(e), DiretorioLogErro());
    }
}

QString TkvoNFe::DescompactarXMLZip(const QString& aXML)
{
    return descompactar(aXML, [this](const QString& xml) { return GetGovUtils().DecompressBase64Gz(xml); });
}

QByteArray TkvoNFe::DescompactarXMLZipUtf8(const QString& aXML)
{
    return descompactar(aXML, [this](const QString& xml) { return GetGovUtils().DecompressBase64GzUtf8(xml); });
}

int TkvoNFe::ObterCodigoUF(const QString& aUF)
{
    try {
        // UF_SIGLA and UF_CODIGO are parallel, compared case-insensitively in ASCII: the code at
        // the matching abbreviation's index is returned. A non-numeric code would give 0 from
        // toInt.
        for (std::size_t i = 0; i < UF_SIGLA.size(); ++i)
            if (platform::sameTextAscii(UF_SIGLA[i], aUF))
                return UF_CODIGO[i].toInt();
        // Example: aUF "XX" gives "UF XX não encontrada."
        throw EkvoNFeException(platform::delphiFormat(QStringLiteral("UF %s não encontrada."), {aUF}),
                               DiretorioLogErro());
    } catch (const platform::Exception& e) {
        throw EkvoNFeException(e.message(), DiretorioLogErro());
    }
}

} // namespace nfe
