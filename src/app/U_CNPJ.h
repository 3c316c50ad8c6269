#pragma once

#include "app/dfeservice.h"

#include <QString>

#include <atomic>
#include <memory>

namespace nfe {
class TkvoNFe;
}
namespace cte {
class TkvoCTe;
}

namespace app {

// The data of one polled company, as the first due resource row of its CNPJ gives it.
struct CompanyData {
    QString CNPJ;
    QString UF;
    QString CaminhoCertificado;
    QString SenhaCertificado; // never logged or shown
    QString BaseDirDestinadas;
    QString CodigoEmpresa;
    QString FusoHorario;
};

// One company of a run: its data, the last NSU to ask for per model, whether a worker of it is queued or running,
// and its own NF-e and CT-e components. Workers hold it by shared ownership, so a stopped run never frees a record a
// running worker still uses.
class TCnpj {
public:
    // Creates and configures both components from the program folder's nfeConfig.ini and cteConfig.ini, in that
    // order, and reads the state's code through the NF-e component. Raises whatever the components raise; what was
    // built is freed first.
    explicit TCnpj(const CompanyData& data);
    // Stand-ins for the components (tests): no configuration is read; CodigoUF is given.
    TCnpj(const CompanyData& data, const QString& codigoUF, std::unique_ptr<DfeService> nfeService,
          std::unique_ptr<DfeService> cteService);
    // Frees the NF-e component first, then the CT-e component.
    ~TCnpj();
    TCnpj(const TCnpj&) = delete;
    TCnpj& operator=(const TCnpj&) = delete;

    [[nodiscard]] const QString& CNPJ() const { return m_data.CNPJ; }
    [[nodiscard]] const QString& UF() const { return m_data.UF; }
    [[nodiscard]] const QString& CodigoUF() const { return m_codigoUF; }
    [[nodiscard]] const QString& CaminhoCertificado() const { return m_data.CaminhoCertificado; }
    [[nodiscard]] const QString& SenhaCertificado() const { return m_data.SenhaCertificado; }
    [[nodiscard]] const QString& BaseDirDestinadas() const { return m_data.BaseDirDestinadas; }
    [[nodiscard]] const QString& CodigoEmpresa() const { return m_data.CodigoEmpresa; }
    [[nodiscard]] const QString& FusoHorario() const { return m_data.FusoHorario; }

    // Written by the polling pass on the UI thread just before a worker of the model is queued; read by that worker.
    QString UltNSUNFe;
    QString UltNSUCTe;

    [[nodiscard]] bool Executando() const { return m_executando.load(); }
    void SetExecutando(bool value) { m_executando.store(value); }

    // The model's operations ("NFE" or "CTE"; any other model has none and gets nullptr).
    [[nodiscard]] DfeService* service(const QString& tipoModelo) const;
    [[nodiscard]] DfeService& nfeService() const { return *m_nfeService; }
    [[nodiscard]] DfeService& cteService() const { return *m_cteService; }
    // The components themselves; null for a record built with stand-ins.
    [[nodiscard]] nfe::TkvoNFe* kvoNFe() const { return m_kvoNFe.get(); }
    [[nodiscard]] cte::TkvoCTe* kvoCTe() const { return m_kvoCTe.get(); }

private:
    void release();

    CompanyData m_data;
    QString m_codigoUF;
    std::unique_ptr<nfe::TkvoNFe> m_kvoNFe;
    std::unique_ptr<cte::TkvoCTe> m_kvoCTe;
    std::unique_ptr<DfeService> m_nfeService;
    std::unique_ptr<DfeService> m_cteService;
    std::atomic<bool> m_executando{false};
};

} // namespace app
