/*
 * Builds the record that a run keeps for one company. The main constructor first creates and
 * configures an NF-e component, then a CT-e one. It then reads the state's code through the NF-e
 * component and only after that wraps each component in a service adapter that refers to it. The
 * second constructor takes ready-made adapters and builds no components. release fixes the
 * teardown order, and service picks an adapter by the model text.
 */
#include "app/U_CNPJ.h"

#include "cte/kvoCTe.h"
#include "nfe/kvoNFe.h"

namespace app {

TCnpj::TCnpj(const CompanyData& data)
    : m_data(data)
{
    // Members already built would be destroyed anyway, but in reverse declaration order, which
    // frees the CT-e component before the NF-e one; calling release first keeps the NF-e-first
    // order, then the exception goes on to the caller.
    try {
        m_kvoNFe = std::make_unique<nfe::TkvoNFe>();
        m_kvoNFe->LoadConfig(QString());
        m_kvoNFe->SetCNPJ(data.CNPJ);
        m_kvoNFe->SetUF(data.UF);
        m_kvoNFe->SetCaminhoCertificado(data.CaminhoCertificado);
        m_kvoNFe->SetSenhaCertificado(data.SenhaCertificado);

        m_kvoCTe = std::make_unique<cte::TkvoCTe>();
        m_kvoCTe->LoadConfig(QString());
        m_kvoCTe->SetCNPJ(data.CNPJ);
        m_kvoCTe->SetUF(data.UF);
        m_kvoCTe->SetCaminhoCertificado(data.CaminhoCertificado);
        m_kvoCTe->SetSenhaCertificado(data.SenhaCertificado);

        // The code comes back as a number and is kept as its decimal text.
        m_codigoUF = QString::number(m_kvoNFe->ObterCodigoUF(data.UF));
    } catch (...) {
        release();
        throw;
    }
    // The adapters are built outside the try and hold references to the components, so they must
    // go before them, as release does.
    m_nfeService = std::make_unique<NFeDfeService>(*m_kvoNFe);
    m_cteService = std::make_unique<CTeDfeService>(*m_kvoCTe);
}

TCnpj::TCnpj(const CompanyData& data, const QString& codigoUF, std::unique_ptr<DfeService> nfeService,
             std::unique_ptr<DfeService> cteService)
    : m_data(data)
    , m_codigoUF(codigoUF)
    , m_nfeService(std::move(nfeService))
    , m_cteService(std::move(cteService))
{
}

TCnpj::~TCnpj()
{
    release();
}

void TCnpj::release()
{
    // The adapters refer to the components: they go first. Then the NF-e component before the CT-e one.
    m_nfeService.reset();
    m_cteService.reset();
    m_kvoNFe.reset();
    m_kvoCTe.reset();
}

DfeService* TCnpj::service(const QString& tipoModelo) const
{
    // The match is exact and case-sensitive, so "nfe" or "CTe" gets nullptr.
    if (tipoModelo == QLatin1String("NFE"))
        return m_nfeService.get();
    if (tipoModelo == QLatin1String("CTE"))
        return m_cteService.get();
    return nullptr;
}

} // namespace app
