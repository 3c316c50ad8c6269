// TkvoGovUtils: validation against an XSD with libxml2. Compiled schemas are kept per file and reused while the
// file is unchanged; a compiled schema is read-only, so threads may validate against it at the same time.
#include "corvix/corvixerror.h"
#include "corvix/kvoGovUtils.h"
#include "corvix/xmlsupport.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>

namespace corvix {

namespace {

// One compiled schema with the file's modification time and size when it was compiled; a cache hit
// needs both to still match. The schema is shared so a caller already validating keeps its copy
// alive when the entry is replaced.
struct CachedSchema {
    std::shared_ptr<xmlSchema> schema;
    QDateTime stamp;
    qint64 size = 0;
};

// Guards g_schemas and stays held through a whole compile, so two threads asking for the same file
// compile it once; compiles of different files wait for each other.
std::mutex g_schemaMutex;
std::map<QString, CachedSchema> g_schemas;

// Structured error callback for both schema parsing and validation; context is the caller's
// QStringList, which gets one description per error.
void collectSchemaError(void* context, xmlErrorPtr error)
{
    if (context && error)
        static_cast<QStringList*>(context)->append(errors::describeXmlError(error));
}

// The key is the absolute path with slashes, so two spellings of one file share an entry. A file
// that was edited but kept its size still differs in modification time and is compiled again.
std::shared_ptr<xmlSchema> compiledSchema(const QString& xsdFile)
{
    const QString path = QFileInfo(platform::toSlashes(xsdFile)).absoluteFilePath();
    const QFileInfo info(path);
    if (!info.isFile())
        errors::raise(QStringLiteral("Arquivo de esquema não encontrado: %1").arg(path));
    const std::lock_guard lock(g_schemaMutex);
    auto it = g_schemas.find(path);
    if (it != g_schemas.end() && it->second.stamp == info.lastModified() && it->second.size == info.size())
        return it->second.schema;

    QStringList reasons;
    const QByteArray file = path.toUtf8();
    handles::SchemaParserContext parser(xmlSchemaNewParserCtxt(file.constData()));
    if (!parser)
        errors::raise(QStringLiteral("Não foi possível ler o esquema %1").arg(path));
    // Errors that the parser reports go to reasons; the collector's first error is used only when
    // the parser reported none of its own.
    xmlSchemaSetParserStructuredErrors(parser.get(), collectSchemaError, &reasons);
    errors::XmlErrorCollector collector;
    std::shared_ptr<xmlSchema> schema(xmlSchemaParse(parser.get()), [](xmlSchema* s) { xmlSchemaFree(s); });
    if (!schema) {
        const QString reason =
            reasons.isEmpty() ? collector.first(QStringLiteral("esquema inválido")) : reasons.first();
        errors::raise(QStringLiteral("Não foi possível ler o esquema %1: %2").arg(path, reason));
    }
    // Replaces any stale entry for this path; holders of the old schema keep it until they release
    // it.
    g_schemas[path] = CachedSchema{schema, info.lastModified(), info.size()};
    return schema;
}

} // namespace

// Schema problems raise, but XML that does not parse comes back as a one-entry list. An empty list
// means the document is valid. A fresh validation context is made on each call because it holds
// per-run state, while the shared schema is only read.
QStringList TkvoGovUtils::ValidateSchemaErrors(const QString& xml, const QString& xsdFile)
{
    const std::shared_ptr<xmlSchema> schema = compiledSchema(xsdFile);
    QString reason;
    handles::XmlDoc doc = xml::parse(xml.toUtf8(), &reason);
    if (!doc)
        return {QStringLiteral("XML inválido: %1").arg(reason)};
    handles::SchemaValidContext validator(xmlSchemaNewValidCtxt(schema.get()));
    if (!validator)
        errors::raise(QStringLiteral("Não foi possível validar o XML pelo esquema %1").arg(xsdFile));
    QStringList reasons;
    xmlSchemaSetValidStructuredErrors(validator.get(), collectSchemaError, &reasons);
    const int status = xmlSchemaValidateDoc(validator.get(), doc.get());
    if (status != 0 && reasons.isEmpty())
        reasons << QStringLiteral("o XML não atende ao esquema (código %1)").arg(status);
    return reasons;
}

// namespaceUri is ignored. The function raises with the first reason and otherwise returns true,
// so it never returns false.
bool TkvoGovUtils::ValidateSchema(const QString& xml, const QString& /*namespaceUri*/, const QString& xsdFile)
{
    const QStringList reasons = ValidateSchemaErrors(xml, xsdFile);
    if (!reasons.isEmpty())
        errors::raise(reasons.first());
    return true;
}

} // namespace corvix
