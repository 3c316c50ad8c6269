#pragma once

#include <QString>

namespace nfe {

// Class-level XML helpers of the events client. Each call that needs the library makes its own utility object and
// frees it before returning, so the helpers are safe on any thread.
class TkvoEventosXMLUtils {
public:
    TkvoEventosXMLUtils() = delete;

    // Number of infEvento elements in any namespace; 0 when the text cannot be read.
    [[nodiscard]] static int ObterNumEventos(const QString& aLote);
    // XML of the aIndex-th (from 0) infEvento element; empty when there is no such element.
    [[nodiscard]] static QString ObterEvento(int aIndex, const QString& aLote);
    // Text between the first "<aTag>" and the first "</aTag>" (plain, case-sensitive search); empty when absent.
    [[nodiscard]] static QString GetValueTag(const QString& aTag, const QString& aTxt);
    // The document element's XML, without declaration; empty when the text cannot be read.
    [[nodiscard]] static QString RemoveHeaderXml(const QString& aXml);
    // The first element inside the body of a SOAP envelope (either version); any other text comes back unchanged.
    [[nodiscard]] static QString Eventos_DesenveloparSOAP(const QString& aXML);
    // The template file's text with accents removed; EkvoTemplateNotFoundException when the file does not exist.
    [[nodiscard]] static QString LoadTemplate(const QString& aXMLFileName);
    // Same length, and each character fits the mask at its position: '#' a digit, '&' a letter a-z, '@' a letter
    // A-Z, anything else only itself.
    [[nodiscard]] static bool SeguePadrao(const QString& aStr, const QString& aPadrao);
};

} // namespace nfe
