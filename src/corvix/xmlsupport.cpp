#include "corvix/xmlsupport.h"

#include "corvix/corvixerror.h"

#include <libxml/parser.h>

namespace corvix::xml {

namespace {

using ParserContext = std::unique_ptr<xmlParserCtxt, handles::Deleter<xmlFreeParserCtxt>>;

// A document type declaration stops the parse where it begins: entity declarations in it could still be expanded
// when text is read, and a few bytes of them can grow into gigabytes. No document of the services carries one.
void refuseDocumentType(void* context, const xmlChar* /*name*/, const xmlChar* /*externalId*/,
                        const xmlChar* /*systemId*/)
{
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parser->_private = parser;
    xmlStopParser(parser);
}

handles::XmlDoc parseWith(const QByteArray& bytes, int extraOptions, QString* reason)
{
    errors::XmlErrorCollector collector;
    if (bytes.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("texto vazio");
        return {};
    }
    ParserContext parser(xmlNewParserCtxt());
    if (!parser || !parser->sax) {
        if (reason)
            *reason = QStringLiteral("sem memória para o analisador XML");
        return {};
    }
    parser->sax->internalSubset = refuseDocumentType;
    handles::XmlDoc doc(xmlCtxtReadMemory(parser.get(), bytes.constData(), int(bytes.size()), "noname.xml", nullptr,
                                          kSafeParseOptions | extraOptions));
    if (parser->_private) {
        if (reason)
            *reason = QStringLiteral("declaração DOCTYPE não é aceita");
        return {};
    }
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        if (reason)
            *reason = collector.first(QStringLiteral("documento sem elemento raiz"));
        return {};
    }
    return doc;
}

} // namespace

handles::XmlDoc parse(const QByteArray& utf8, QString* reason)
{
    // The text is handed over as UTF-8, so the declaration's encoding is ignored. Naming the encoding instead would
    // make libxml2 convert the input piecewise, which refuses texts over 10,000,000 bytes with long text nodes.
    return parseWith(utf8, XML_PARSE_IGNORE_ENC, reason);
}

handles::XmlDoc parseReceived(const QByteArray& bytes, QString* reason)
{
    return parseWith(bytes, 0, reason);
}

handles::XmlDoc parseOrRaise(const QString& text)
{
    QString reason;
    handles::XmlDoc doc = parse(text.toUtf8(), &reason);
    if (!doc)
        errors::raise(QStringLiteral("XML inválido: %1").arg(reason));
    return doc;
}

QString nodeText(xmlNode* node)
{
    handles::XmlString content(xmlNodeGetContent(node));
    return fromXmlChar(content.get());
}

QString nodeXml(xmlNode* node)
{
    if (node->type != XML_ELEMENT_NODE)
        return nodeText(node);
    // A copy in a document of its own: libxml2 declares on the copy every namespace that the node and its
    // descendants use but that was declared further up in the original.
    handles::XmlDoc holder(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNode* copy = xmlDocCopyNode(node, holder.get(), 1);
    if (!copy)
        errors::raise(QStringLiteral("Não foi possível copiar o nó XML."));
    xmlDocSetRootElement(holder.get(), copy);
    handles::XmlBuffer buffer(xmlBufferCreate());
    if (xmlNodeDump(buffer.get(), holder.get(), copy, 0, 0) < 0)
        errors::raise(QStringLiteral("Não foi possível gravar o nó XML."));
    return QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                             qsizetype(xmlBufferLength(buffer.get())));
}

} // namespace corvix::xml
