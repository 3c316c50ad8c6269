#pragma once

// libxml2 helpers of the library: parsing text from outside safely and writing nodes back out.

#include "corvix/handles.h"

#include <QByteArray>
#include <QString>

namespace corvix::xml {

// Parser options for text from outside: no network, no entity substitution, no DTD loading.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING;

// Parses UTF-8 text (whatever encoding its declaration names). Returns null and the parser's first reason when
// the text is not well-formed.
[[nodiscard]] handles::XmlDoc parse(const QByteArray& utf8, QString* reason = nullptr);
// Parses bytes as received, in the encoding their declaration or byte-order mark names (UTF-8 when none).
[[nodiscard]] handles::XmlDoc parseReceived(const QByteArray& bytes, QString* reason = nullptr);
// Parses or raises ECorvixException with "XML inválido: " and the parser's reason.
[[nodiscard]] handles::XmlDoc parseOrRaise(const QString& text);

// The node as XML text, carrying every namespace declaration it uses, also those declared on its ancestors.
// Attributes and text nodes give their value.
[[nodiscard]] QString nodeXml(xmlNode* node);
// The node's text content (for an element, all its descendant text).
[[nodiscard]] QString nodeText(xmlNode* node);

[[nodiscard]] inline QString fromXmlChar(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}
[[nodiscard]] inline const xmlChar* toXmlChar(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

} // namespace corvix::xml
