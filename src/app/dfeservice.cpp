/*
 * Puts ComponentDfeService over the NF-e and CT-e components. Most operations pass straight
 * through to the component, and explicit specializations per component type cover the parts the
 * two models spell differently. Both instantiations are made explicitly at the end, so the
 * template members defined here exist for exactly these two components.
 */
#include "app/dfeservice.h"

#include "cte/kvoCTe.h"
#include "nfe/kvoNFe.h"
#include "nfe/kvoNFeUtils.h"
#include "platform/exception.h"

namespace app {

template <>
QString NFeDfeService::ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, const QString& aNSU)
{
    // Asks for the documents after the given NSU by passing the component's nkUltimo. The NF-e and
    // CT-e components name that enum differently, so each model has its own specialization.
    return m_component.ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, aNSU, nfe::nkUltimo);
}

// This is the one definition shared by both components. The explicit instantiations below emit it
// for each of them.
template <class Component> QByteArray ComponentDfeService<Component>::DescompactarXMLZipUtf8(const QString& aXML)
{
    return m_component.DescompactarXMLZipUtf8(aXML);
}

template <>
QString NFeDfeService::EnviarManifestacaoDestinatario(int aTpEvento, const QString& aNotaID, const QString& aCNPJCPF,
                                                      const QString& aJustificativa, const QString& aDataHoraEvento,
                                                      int aSequenciaEvento, const QString& aFusoHorario,
                                                      const QString& aCOrgao)
{
    return m_component.EnviarManifestacaoDestinatario(aTpEvento, aNotaID, aCNPJCPF, aJustificativa, aDataHoraEvento,
                                                      aSequenciaEvento, aFusoHorario, aCOrgao);
}

template <> QString NFeDfeService::TipoAmbiente() const
{
    // The NF-e component's Ambiente() goes through nfe::GetTipoAmbiente to get the tpAmb text. The
    // CT-e component gives that text itself.
    return nfe::GetTipoAmbiente(m_component.Ambiente());
}

template <>
QString CTeDfeService::ConsultarDistribuicaoDFe(const QString& aCodigoUF, const QString& aCNPJCPF, const QString& aNSU)
{
    return m_component.ConsultarDistribuicaoDFe(aCodigoUF, aCNPJCPF, aNSU, cte::TNSUKind::nkUltimo);
}

template <>
QString CTeDfeService::EnviarManifestacaoDestinatario(int, const QString&, const QString&, const QString&,
                                                      const QString&, int, const QString&, const QString&)
{
    // Any call raises instead of sending, so the parameters are left unnamed.
    throw platform::Exception(QStringLiteral("O CT-e não tem manifestação do destinatário."));
}

template <> QString CTeDfeService::TipoAmbiente() const
{
    return m_component.GetTipoAmbiente();
}

// Without these explicit instantiations, the non-specialized members such as
// DescompactarXMLZipUtf8 would have no definition for other translation units to link against.
template class ComponentDfeService<nfe::TkvoNFe>;
template class ComponentDfeService<cte::TkvoCTe>;

} // namespace app
