#pragma once

#include "nfe/kvoNFeEventosBase.h"
#include "platform/clock.h"

#include <functional>

namespace nfe {

using TOnXmlDestinatarioEvent = std::function<void(const QString& aFileName)>;

// The NF-e events client of a component: the DF-e distribution query and the recipient's manifestation.
class TkvoNFeEventos : public TkvoEventos {
public:
    TkvoNFeEventos(corvix::TkvoCorvix* aGov, corvix::TkvoGovUtils* aUtils, TkvoEmailSettings* aEmailSettings,
                   const QString& aDiretorioLogErro);
    ~TkvoNFeEventos() override;

    [[nodiscard]] QString ObterTpEvento() const override { return FTpEvento; }
    [[nodiscard]] static bool SomenteNumero(const QString& aString);

    [[nodiscard]] const QString& DiretorioDownloads() const { return FDiretorioDownloads; }
    void SetDiretorioDownloads(const QString& aValue) { FDiretorioDownloads = aValue; }
    [[nodiscard]] bool SalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
    void SetSalvarLogsEmDisco(bool aValue) { FSalvarLogsEmDisco = aValue; }
    // The clock of events sent without a date and time.
    void SetRelogio(platform::Clock aRelogio) { FRelogio = std::move(aRelogio); }
    [[nodiscard]] bool AnexarDanfePDF() const { return fAnexarDanfe; }
    void setAnexarDanfe(bool aValue) { fAnexarDanfe = aValue; }
    [[nodiscard]] const QString& DiretorioTemporario() const { return fDirTemp; }
    void setDirTemp(const QString& aValue) { fDirTemp = aValue; }

    // Hooks of the pack; nothing in this program assigns them.
    std::function<void(const QString& aChave, const QString& aXml)> OnDownloadNFe;
    TOnXmlDestinatarioEvent OnXmlCanDestinatario;
    TOnXmlDestinatarioEvent fOnXmlManDestinatario;

    // The service's answer (document element retDistDFeInt). Argument failures raise their own classes; any later
    // failure raises EkvoNFeEventosException with the operation's sentence around the inner message.
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU, TNSUKind aTipoNSU,
                                                   const QString& aChaveConsultada);

    // Signs and posts one manifestation event and returns the service's answer, whatever its status. A registered
    // event (135/136) also writes the recipient's event file.
    [[nodiscard]] QString ManifestacaoDestinatario(int aTpEvento, const QString& aChaveNFe, const QString& aCNPJCPF,
                                                   const QString& aJustificativa, const QString& aDHEvento,
                                                   const QString& aFusoHorario, int aSequenciaEvento);

    void CheckParamsEventos(const QString& aOrgao, const QString& aDHEvento, const QString& aFusoHorario,
                            const QString& aChaveNFe);
    [[nodiscard]] static bool ValidaFusoHorario(const QString& aHora);
    [[nodiscard]] static bool ValidaDataHoraEvento(const QString& aDataHora);
    [[nodiscard]] static bool IsXsdDateTime(const QString& aXsdDateTime);
    // "yyyy-MM-ddTHH:mm:ss": the instant aAgora as the wall clock at the offset aFusoHorario ("±HH:MM") for an empty
    // text, the text itself when it already has that form, otherwise the text read as a pt-BR date and time. A text
    // that is none of these raises.
    [[nodiscard]] static QString FormataDataHoraEvento(const QString& aDataHoraEvento, const QDateTime& aAgora,
                                                       const QString& aFusoHorario);

protected:
    void DoOnXmlManDestinatario(const QString& aFileName);

    QString FTpEvento;
    QString FDiretorioDownloads;
    bool FSalvarLogsEmDisco = false;
    bool fAnexarDanfe = false;
    QString fDirTemp;
    platform::Clock FRelogio = platform::systemNow;

private:
    [[nodiscard]] bool ManifestacaoHomologada(const QString& aResposta);
    void SalvarDocumentoConsultado(const QString& aResposta, const QString& aChaveConsultada);
    // The recipient's event file of a registered event; raises when the answer is not about the event sent.
    [[nodiscard]] QString MontarXmlDestinatario(const QString& aTipoEvento, const QString& aChaveNFe,
                                                const QString& aEventosAssinados, const QString& aResposta,
                                                int aSequenciaEvento);
    void GravarXmlDestinatario(int aTpEvento, const QString& aChaveNFe, const QString& aDocumento);
};

// Reads "dd/MM/yyyy HH:mm[:ss]" (the pt-BR form the ERP's machines use); an invalid QDateTime when it does not fit.
[[nodiscard]] QDateTime LerDataHoraLocal(const QString& aTexto);

} // namespace nfe
