#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace nfe {
class TkvoNFe;
}
namespace cte {
class TkvoCTe;
}

namespace app {

// The three component operations a worker uses, for one company and one model. The NF-e and CT-e adapters call the
// company's components; tests may put a fake in their place. Failures are the components' exceptions.
class DfeService {
public:
    virtual ~DfeService() = default;

    // The documents after the NSU (nkUltimo): the whole distribution answer, retDistDFeInt as document element.
    [[nodiscard]] virtual QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                           const QString& aNSU) = 0;
    // The XML of one docZip (base64 of gzip) as UTF-8 bytes, for the intake to parse directly.
    [[nodiscard]] virtual QByteArray DescompactarXMLZipUtf8(const QString& aXML) = 0;
    // The recipient's manifestation event (NF-e only; the CT-e adapter refuses it).
    [[nodiscard]] virtual QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID,
                                                                 const QString& aCNPJCPF, const QString& aJustificativa,
                                                                 const QString& aDataHoraEvento, int aSequenciaEvento,
                                                                 const QString& aFusoHorario,
                                                                 const QString& aCOrgao) = 0;
    // The environment the component is configured for, as the tpAmb of its requests and answers writes it: "1"
    // production, "2" homologation.
    [[nodiscard]] virtual QString TipoAmbiente() const = 0;

    // Where the component says, with the file and the reason, that a file it keeps only for people to read (a
    // request or response log, the recipient's event file) could not be written; the operation went on without it.
    // Empty: the component's own default (the diagnostic output). A service that writes no such file ignores it.
    using LogFailureReport = std::function<void(const QString& message)>;
    virtual void SetOnLogFailure(const LogFailureReport& /*report*/) {}
};

// Over a company's component (NF-e or CT-e), which must outlive the adapter. The CT-e side sends no manifestation:
// its EnviarManifestacaoDestinatario raises.
template <class Component> class ComponentDfeService final : public DfeService {
public:
    explicit ComponentDfeService(Component& component)
        : m_component(component)
    {
    }
    ~ComponentDfeService() override { m_component.OnLogFailure = nullptr; }
    ComponentDfeService(const ComponentDfeService&) = delete;
    ComponentDfeService& operator=(const ComponentDfeService&) = delete;
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU) override;
    [[nodiscard]] QByteArray DescompactarXMLZipUtf8(const QString& aXML) override;
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao) override;
    [[nodiscard]] QString TipoAmbiente() const override;
    void SetOnLogFailure(const LogFailureReport& report) override { m_component.OnLogFailure = report; }

private:
    Component& m_component;
};

using NFeDfeService = ComponentDfeService<nfe::TkvoNFe>;
using CTeDfeService = ComponentDfeService<cte::TkvoCTe>;

} // namespace app
