#pragma once

#include "cte/kvoCustomCTe.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace cte {

class TkvoCTe;

// Print settings that travel with the configuration file; only stored (nothing here prints).
struct TDacteSettings {
    explicit TDacteSettings(TkvoCustomCTe* aKvoCTe)
        : FkvoCTe(aKvoCTe)
    {
    }
    TkvoCustomCTe* FkvoCTe;
    QString LogotipoEmitente;
    QString ModeloRetrato = QStringLiteral("retrato.rtm");
    QString ModeloRetratoSimplificado = QStringLiteral("retratosimplificado.rtm");
    QString ModeloPaisagemSimplificado = QStringLiteral("paisagemsimplificado.rtm");
    QString ModeloRTMCCe = QStringLiteral("modeloCCe.rtm");
    QString ModeloPaisagem = QStringLiteral("paisagem.rtm");
    int QtdeCopias = 1;
    QString FraseHomologacao = QStringLiteral("SEM VALOR FISCAL");
    QString FraseContingencia = QStringLiteral("DACTE em Contingência - impresso em decorrência de problemas técnicos");
    QString VersaoManual;
    QString LineDelimiter;
};

// The CT-e component: one per company, made and loaded on the UI thread, then used by one worker at a time.
class TkvoCTe : public TkvoCustomCTe {
public:
    TkvoCTe();
    ~TkvoCTe() override;

    [[nodiscard]] TVersaoManualCTe GetVersaoManual() const { return fVersaoManual; }
    void SetVersaoManual(TVersaoManualCTe Value);
    [[nodiscard]] QString VersaoManualStr() const { return TkvoCTEUtils::VersaoManualToStr(fVersaoManual); }

    // Same value as Local.
    [[nodiscard]] QString GetUF() const { return GetLocal(); }
    void SetUF(const QString& Value) { SetLocal(Value); }

    [[nodiscard]] int GetMaxSizeLoteEnvio() const { return fMaxSizeLoteEnvio; }
    void SetMaxSizeLoteEnvio(int Value) { fMaxSizeLoteEnvio = Value; }
    [[nodiscard]] bool GetAnexarDactePDF() const { return FAnexarDactePdf; }
    void SetAnexarDactePDF(bool Value) { FAnexarDactePdf = Value; }
    [[nodiscard]] bool GetAtualizarArquivoServidores() const { return FAtualizarArquivoServidores; }
    void SetAtualizarArquivoServidores(bool Value) { FAtualizarArquivoServidores = Value; }
    [[nodiscard]] TDacteSettings& GetDacteSettings();

    // The template of that bare file name for this component's version and state ("3.00\SP\consultadfe.xml");
    // a missing one raises EkvoCTeException with the not-found message.
    [[nodiscard]] QString LoadTemplate(const QString& aXMLFileName) override;

    // Reads cteConfig.ini (beside the program for an empty name) key by key over the current settings; any failure
    // comes out as EkvoCTeException with the inner message, keys read before it stay applied.
    void LoadConfig(const QString& aConfigFile);
    void CarregarConfiguracoes();

    // Asks the service for the documents after the NSU (nkUltimo) or for the one with that NSU (nkEspecifico) of a
    // CNPJ (14 characters) or CPF (11). Returns the service's retDistDFeInt answer without SOAP envelope, with its
    // namespace declaration. The certificate check and the schema step raise their own classes; any later failure
    // comes out as EkvoCTeException with its message.
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, QString aNSU,
                                                   TNSUKind aTipoNSU);
    // The XML of one docZip (base64 of gzip); EkvoCteDescompactarXMLException when it does not unpack.
    [[nodiscard]] QString DescompactarXMLZip(const QString& aXML);
    // The same document as UTF-8 bytes, to be parsed without a detour through QString; the same failures.
    [[nodiscard]] QByteArray DescompactarXMLZipUtf8(const QString& aXML);
    // The library's check of the configured certificate; its failure becomes EkvoCTeChecaCertificadoException.
    void CheckCertificate();

    // Looks the command's schema up in the mapping file (always) and validates when so configured.
    void ValidarXMLCTe(const QString& aXML, const QString& aMethodName, bool aVersaoSimplificada);
    [[nodiscard]] QString GetXSDFileName(const QString& aMethodName, bool aVersaoSimplificada);
    [[nodiscard]] virtual QString ObterDiretorioEsquemasCompleto(bool aVersaoSimplificada);
    [[nodiscard]] virtual QString GetURIEsquema() const { return QStringLiteral("http://www.portalfiscal.inf.br/cte"); }

protected:
    // The payload element of a SOAP answer (11 known shapes), or the text unchanged.
    [[nodiscard]] QString Cte_DesenveloparSOAP(const QString& aXML);
    void LoadLocal() override;

private:
    int fMaxSizeLoteEnvio = 500;
    bool FAnexarDactePdf = true;
    std::unique_ptr<TDacteSettings> FDacteSettings;
    TVersaoManualCTe fVersaoManual = TVersaoManualCTe::vm300;
    bool FAtualizarArquivoServidores = true;

    // The unzipping operations' one rule: an empty result or any failure raises EkvoCteDescompactarXMLException.
    template <class Unzip> auto descompactar(const QString& aXML, Unzip unzip) -> decltype(unzip(aXML));
};

} // namespace cte
