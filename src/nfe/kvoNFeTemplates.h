#pragma once

#include "nfe/kvoNFeType.h"

#include <QString>

namespace nfe {

// The component's issuing data record. It belongs to the issuing functions, which this program does not have;
// template lookups accept it and every call here passes none.
struct TNFeData;

// Built-in texts of the XML messages and SOAP envelopes the component sends, for layouts 5.0a and later. Placeholders
// are "%s". Only layout 5.0a is told apart from the others ("3.10" against "4.00", and its own event envelope).
class TkvoNFeTemplateVersaoUF {
public:
    TkvoNFeTemplateVersaoUF() = default;
    virtual ~TkvoNFeTemplateVersaoUF() = default;
    TkvoNFeTemplateVersaoUF(const TkvoNFeTemplateVersaoUF&) = delete;
    TkvoNFeTemplateVersaoUF& operator=(const TkvoNFeTemplateVersaoUF&) = delete;

    void setVersaoManual(TVersaoManual value) { FVersaoManual = value; }
    void setNFeData(const TNFeData* value) { FNFeData = value; }

    // The version attribute of the documents that carry the layout version.
    [[nodiscard]] QString getVersaoXml() const;
    [[nodiscard]] QString getTagDocumento() const;

    [[nodiscard]] virtual QString getAssinarEvento_Xml() const;
    [[nodiscard]] virtual QString getConsultaDfe_Soap() const;
    [[nodiscard]] virtual QString getConsultaDistribuicaoDfe_Xml() const;
    [[nodiscard]] virtual QString getEnvio_Soap() const;
    [[nodiscard]] virtual QString getEventoEnvio_Xml() const;
    // aTipo is the element name of the author's document number: "CNPJ" or "CPF".
    [[nodiscard]] virtual QString getEventoManifestacaoDestinatario_Xml(const QString& aTipo) const;
    [[nodiscard]] virtual QString getManXmlEventoDest_Xml() const;
    [[nodiscard]] virtual QString getPedidoInutilizarNf_Xml() const;

protected:
    TVersaoManual FVersaoManual = vm60;
    const TNFeData* FNFeData = nullptr;
};

class TkvoNFeTemplates {
public:
    // The template of that file name (letters A to Z compared without regard to case, nothing trimmed) for the
    // layout version and UF; "" for a name the store does not know. The pack's templates for documents this program
    // never sends (invoices, voiding, register and status queries, other events) are not built in and give "".
    [[nodiscard]] static QString LoadTemplate(TVersaoManual aVersaoManual, const QString& aUF,
                                              const QString& aNomeTemplate, const TNFeData* aNFeData = nullptr);
};

} // namespace nfe
