#pragma once

#include <QString>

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
    // The XML of one docZip (base64 of gzip).
    [[nodiscard]] virtual QString DescompactarXMLZip(const QString& aXML) = 0;
    // The recipient's manifestation event (NF-e only; the CT-e adapter refuses it).
    [[nodiscard]] virtual QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID,
                                                                 const QString& aCNPJCPF, const QString& aJustificativa,
                                                                 const QString& aDataHoraEvento, int aSequenciaEvento,
                                                                 const QString& aFusoHorario,
                                                                 const QString& aCOrgao) = 0;
};

// Over a company's NF-e component, which must outlive the adapter.
class NFeDfeService final : public DfeService {
public:
    explicit NFeDfeService(nfe::TkvoNFe& component)
        : m_component(component)
    {
    }
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU) override;
    [[nodiscard]] QString DescompactarXMLZip(const QString& aXML) override;
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao) override;

private:
    nfe::TkvoNFe& m_component;
};

// Over a company's CT-e component, which must outlive the adapter.
class CTeDfeService final : public DfeService {
public:
    explicit CTeDfeService(cte::TkvoCTe& component)
        : m_component(component)
    {
    }
    [[nodiscard]] QString ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF,
                                                   const QString& aNSU) override;
    [[nodiscard]] QString DescompactarXMLZip(const QString& aXML) override;
    // Raises: the CT-e side sends no manifestation.
    [[nodiscard]] QString EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                         const QString& aJustificativa, const QString& aDataHoraEvento,
                                                         int aSequenciaEvento, const QString& aFusoHorario,
                                                         const QString& aCOrgao) override;

private:
    cte::TkvoCTe& m_component;
};

} // namespace app
