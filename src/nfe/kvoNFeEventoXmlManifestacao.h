#pragma once

#include <QString>

#include <memory>

namespace corvix {
class TkvoGovUtils;
}

namespace nfe {

// Text of the first attribute named Id anywhere in aXML. EkvoNFeException "Campo Id não encontrado para nota fiscal"
// (in aPathLog) when there is none.
[[nodiscard]] QString GetReferenceInfo(const QString& aXML, const QString& aPathLog);
// XML of the first retEvento element, in any namespace. EkvoEventoRetException when there is none.
[[nodiscard]] QString GetRetEvento(const QString& aXML, const QString& aPathLog);

// Builds the recipient's event file of a registered manifestation: the signed evento and the service's retEvento
// under procEventoNFe. The setters check that each text is what it claims to be.
class TkvoNFeEventoXmlManifestacaoDestinatario {
public:
    TkvoNFeEventoXmlManifestacaoDestinatario();
    ~TkvoNFeEventoXmlManifestacaoDestinatario();
    TkvoNFeEventoXmlManifestacaoDestinatario(const TkvoNFeEventoXmlManifestacaoDestinatario&) = delete;
    TkvoNFeEventoXmlManifestacaoDestinatario& operator=(const TkvoNFeEventoXmlManifestacaoDestinatario&) = delete;

    [[nodiscard]] const QString& IdNFe() const { return fIdNFe; }
    void SetIdNFe(const QString& aValue) { fIdNFe = aValue; }
    [[nodiscard]] const QString& LogPedMan() const { return fLogPedMan; }
    void SetLogPedMan(const QString& aValue);
    [[nodiscard]] const QString& LogRetMan() const { return fLogRetMan; }
    void SetLogRetMan(const QString& aValue);
    [[nodiscard]] const QString& Template() const { return fTemplate; }
    void SetTemplate(const QString& aValue) { fTemplate = aValue; }
    [[nodiscard]] const QString& TipoEvento() const { return fTipoEvento; }
    void SetTipoEvento(const QString& aValue) { fTipoEvento = aValue; }
    [[nodiscard]] const QString& PathLog() const { return fPathLog; }
    void setPathLog(const QString& aValue) { fPathLog = aValue; }

    // The event file's document; consistency failures raise EkvoNFeEnviarManifestacaoDestinatario in aPathLog.
    [[nodiscard]] QString GerarXmlManifestacaoDestinatario(const QString& aPathLog);

private:
    [[nodiscard]] QString AchaIdLogPedMan(const QString& aIdNFe, const QString& aLogPedMan, const QString& aPathLog);
    [[nodiscard]] QString GetStatus(const QString& aXML);
    [[nodiscard]] QString MontarXmlManifestacaoDestinatario(const QString& aPathLog);

    std::unique_ptr<corvix::TkvoGovUtils> FUtils;
    QString fIdNFe;
    QString fLogPedMan;
    QString fLogRetMan;
    QString fTemplate;
    QString fTipoEvento;
    QString fPathLog;
};

} // namespace nfe
