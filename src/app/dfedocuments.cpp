/*
 * Helpers for the DF-e distribution answers and the NF-e and CT-e documents inside them.
 * readDocZips takes each docZip's schema, NSU and content from an answer, and the schema tables
 * turn a schema name into a document kind. The parse and lookup helpers find recipients, access
 * keys and named fields in a parsed document. The conversions turn key digits, ISO times and file
 * stems into values, raising platform::Exception for text they cannot take.
 */
#include "app/dfedocuments.h"

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/text.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace app {

QList<DocZipEntry> readDocZips(const QString& answer, const QString& namespaceUri)
{
    QString reason;
    const corvix::XmlDocument document =
        corvix::XmlDocument::tryParse(answer.toUtf8(), corvix::XmlDocument::Encoding::Utf8, &reason);
    // A malformed answer raises with the parser's reason instead of giving an empty list.
    if (document.isNull())
        throw platform::Exception(u"Erro ao carregar XML: "_s + reason);
    QList<DocZipEntry> entries;
    // The prefix is bound to the caller's namespace, so docZip elements of any other namespace are
    // not found; the rest come in document order.
    for (const corvix::XmlNode& node : document.select(u"//dfe:docZip"_s, {{u"dfe"_s, namespaceUri}}))
        entries.append({node.attribute(u"schema"_s), node.attribute(u"NSU"_s), node.text()});
    return entries;
}

// Makes every line end in CR LF, including the last: "a\rb\n" turns into "a\nb\n" and then into
// "a\r\nb\r\n", and "x" gets "\r\n" appended. Empty text stays empty.
QString stringListText(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    // Everything is brought to LF first, so an existing CR LF does not become CR CR LF in the last
    // replacement.
    if (result.contains(u'\r')) {
        result.replace(u"\r\n"_s, u"\n"_s);
        result.replace(u'\r', u'\n');
    }
    result.replace(u"\n"_s, u"\r\n"_s);
    if (!result.endsWith(u"\r\n"_s))
        result.append(u"\r\n"_s);
    return result;
}

QString dfeDocumentText(const QByteArray& utf8)
{
    return stringListText(QString::fromUtf8(utf8));
}

corvix::XmlDocument parseDfeDocument(const QString& text)
{
    return corvix::XmlDocument::parse(text);
}

corvix::XmlDocument parseDfeDocument(const QByteArray& utf8)
{
    // The parser reads CR LF and a lone CR as a line end, so the bytes give the document the text gives.
    corvix::XmlDocument document = corvix::XmlDocument::tryParse(utf8, corvix::XmlDocument::Encoding::Utf8);
    if (!document.isNull())
        return document;
    // Its error is raised from the text, though: a lone CR does not count as a line in the line number it shows.
    return parseDfeDocument(dfeDocumentText(utf8));
}

namespace {

// Equal without regard to the case of ASCII letters (other characters compare as they are).
bool sameNameAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    // Only a to z are folded, so accented letters must match exactly.
    const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    return true;
}

bool nameMatches(const corvix::XmlNode& node, const QString& tag)
{
    return sameNameAscii(node.name(), tag);
}

// Pre-order walk that records the text of the first element of each wanted name; stops once all are found.
bool collectFirst(const corvix::XmlNode& node, const QStringList& wanted, QList<std::optional<QString>>& found,
                  qsizetype& missing)
{
    // Each node is tested against every name still missing, so the texts are those of the first
    // matches in document order.
    const QString name = node.name();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (!found[i] && sameNameAscii(name, wanted[i])) {
            found[i] = node.text();
            if (--missing == 0)
                return true;
        }
    }
    for (const corvix::XmlNode& child : node.children())
        if (collectFirst(child, wanted, found, missing))
            return true;
    return false;
}

} // namespace

// Pre-order and depth-first, the node itself before its children, with names compared by
// sameNameAscii; a null node or no match gives a null node.
corvix::XmlNode findNodeRecursive(const corvix::XmlNode& node, const QString& tag)
{
    if (node.isNull())
        return {};
    if (nameMatches(node, tag))
        return node;
    for (const corvix::XmlNode& child : node.children()) {
        corvix::XmlNode found = findNodeRecursive(child, tag);
        if (!found.isNull())
            return found;
    }
    return {};
}

QMap<QString, QString> firstElementTexts(const corvix::XmlNode& node, const QStringList& tags)
{
    // found and missing are shared by the whole walk, which is how collectFirst can stop early.
    QList<std::optional<QString>> found(tags.size());
    qsizetype missing = tags.size();
    if (!node.isNull() && missing > 0)
        collectFirst(node, tags, found, missing);
    QMap<QString, QString> result;
    for (qsizetype i = 0; i < tags.size(); ++i)
        result.insert(tags[i], found[i].value_or(QString()));
    return result;
}

corvix::XmlNode childNamed(const corvix::XmlNode& node, const QString& name)
{
    // Unlike findNodeRecursive, this compares case-sensitively and looks only at direct children,
    // returning the first match.
    for (const corvix::XmlNode& child : node.children())
        if (child.name() == name)
            return child;
    return {};
}

corvix::XmlNode childPath(const corvix::XmlNode& node, const QStringList& names)
{
    corvix::XmlNode current = node;
    // A null node at any step ends the path with a null node, such as an NFe without infNFe when
    // looking for infNFe then dest.
    for (const QString& name : names) {
        if (current.isNull())
            return {};
        current = childNamed(current, name);
    }
    return current;
}

namespace {

// The schema patterns in the order they are tried, with the kind each names.
struct NFeKindRow {
    const char16_t* pattern;
    NFeKind kind;
    const char16_t* text;
};
// Each pattern is tested as a substring, in this order, and the first one the schema contains
// decides the kind.
constexpr NFeKindRow kNFeKinds[] = {
    {u"resNFe", NFeKind::Resumida, u"NFe Resumida"},
    {u"resEvento", NFeKind::EventoResumida, u"Evento NFe Resumida"},
    {u"procNFe", NFeKind::Completa, u"NFe Completa"},
    {u"procEventoNFe", NFeKind::EventoCompleta, u"Evento NFe Completa"},
};
constexpr const char16_t* kCTeKinds[][2] = {
    {u"resCTe", u"CTe Resumida"},
    {u"resEvento", u"Evento CTe Resumida"},
    {u"procCTe", u"CTe Completa"},
    {u"procEventoCTe", u"Evento CTe Completa"},
};

} // namespace

std::optional<NFeKind> nfeKindOf(const QString& schema)
{
    // A schema that contains none of the patterns gives nothing; the test is case-sensitive.
    for (const NFeKindRow& row : kNFeKinds)
        if (schema.contains(QString::fromUtf16(row.pattern)))
            return row.kind;
    return std::nullopt;
}

QString nfeKindText(NFeKind kind)
{
    for (const NFeKindRow& row : kNFeKinds)
        if (row.kind == kind)
            return QString::fromUtf16(row.text);
    return {};
}

bool isEventKind(NFeKind kind)
{
    return kind == NFeKind::EventoResumida || kind == NFeKind::EventoCompleta;
}

// Gives the recipient's CNPJ or CPF, or empty text when the root is neither shape.
QString cnpjDestNFe(const corvix::XmlDocument& document)
{
    const corvix::XmlNode root = document.root();
    if (root.isNull())
        return {};
    // NFe is looked for as a child of the root, as in an envelope that also carries the protocol.
    const corvix::XmlNode nfe = childNamed(root, u"NFe"_s);
    if (!nfe.isNull()) {
        // A full document prefers the recipient's CNPJ and falls back to its CPF.
        const corvix::XmlNode dest = childPath(nfe, {u"infNFe"_s, u"dest"_s});
        if (dest.isNull())
            return {};
        if (const corvix::XmlNode cnpj = childNamed(dest, u"CNPJ"_s); !cnpj.isNull())
            return cnpj.text();
        return childNamed(dest, u"CPF"_s).text();
    }
    // A summary prefers CPF and falls back to CNPJ, the reverse of the full document's order.
    if (root.name() == u"resNFe"_s) {
        if (const corvix::XmlNode cpf = childNamed(root, u"CPF"_s); !cpf.isNull())
            return cpf.text();
        return childNamed(root, u"CNPJ"_s).text();
    }
    return {};
}

namespace {

// Where a full document of one model keeps its own key.
struct FullDocumentShape {
    QStringList bodies;   // the signed document's element, the root itself or the envelope's child
    QString info;         // the body's part whose Id names the document
    QStringList protocol; // path from the envelope to the protocol's key
    QString idPrefix;
};

// Nothing means the root is not a document of this model, so the caller can search elsewhere; an
// empty text means it is one but carries no usable key.
std::optional<QString> fullDocumentKey(const corvix::XmlNode& root, const FullDocumentShape& shape)
{
    if (root.isNull())
        return std::nullopt;
    corvix::XmlNode body;
    for (const QString& name : shape.bodies) {
        // The first name in bodies that matches the root itself or one of its direct children
        // selects the body.
        body = root.name() == name ? root : childNamed(root, name);
        if (!body.isNull())
            break;
    }
    if (body.isNull())
        return std::nullopt;
    // The protocol's key is looked for from the root, since the protocol sits beside the body in
    // the envelope, not inside it.
    if (const QString key = childPath(root, shape.protocol).text(); !key.isEmpty())
        return key;
    static const QRegularExpression digits(u"^\\d{44}$"_s);
    const QString id = childNamed(body, shape.info).attribute(u"Id"_s);
    // An Id of "NFe" followed by 44 digits gives those 44 digits; any other length or a non-digit
    // leaves the key empty.
    if (id.startsWith(shape.idPrefix) && digits.match(id.mid(shape.idPrefix.size())).hasMatch())
        return id.mid(shape.idPrefix.size());
    return QString();
}

} // namespace

std::optional<QString> fullNFeKey(const corvix::XmlNode& root)
{
    static const FullDocumentShape shape{{u"NFe"_s}, u"infNFe"_s, {u"protNFe"_s, u"infProt"_s, u"chNFe"_s}, u"NFe"_s};
    return fullDocumentKey(root, shape);
}

std::optional<QString> fullCTeKey(const corvix::XmlNode& root)
{
    // Both CTe and CTeOS bodies are tried, in that order, under the same protocol path.
    static const FullDocumentShape shape{
        {u"CTe"_s, u"CTeOS"_s}, u"infCte"_s, {u"protCTe"_s, u"infProt"_s, u"chCTe"_s}, u"CTe"_s};
    return fullDocumentKey(root, shape);
}

NFeDocumentFields readNFeDocument(const QByteArray& utf8)
{
    // Each name takes the text of its first element anywhere in the tree, compared without regard
    // to ASCII case.
    static const QStringList names = {u"chNFe"_s, u"xNome"_s,  u"CNPJ"_s,     u"CPF"_s,   u"dhEmi"_s,  u"vNF"_s,
                                      u"tpNF"_s,  u"digVal"_s, u"dhRecbto"_s, u"nProt"_s, u"cSitNFe"_s};
    NFeDocumentFields read;
    read.document = parseDfeDocument(utf8);
    const corvix::XmlNode root = read.document.root();
    read.fields = firstElementTexts(root, names);
    // The document's own key wins; otherwise the first chNFe anywhere is used, which covers
    // summaries and events.
    read.key = fullNFeKey(root).value_or(read.fields.value(u"chNFe"_s));
    read.recipient = cnpjDestNFe(read.document);
    return read;
}

bool isGtveSchema(const QString& schema)
{
    // GTV-e schemas are recognised by the substring procGTVe alone.
    return schema.contains(u"procGTVe"_s);
}

std::optional<QString> cteKindOf(const QString& schema)
{
    // Same first-match rule as for NF-e kinds, with the kind returned as its display text.
    for (const auto& [pattern, text] : kCTeKinds)
        if (schema.contains(QString::fromUtf16(pattern)))
            return QString::fromUtf16(text);
    return std::nullopt;
}

bool isCteEventKind(const QString& kind)
{
    return kind == u"Evento CTe Resumida"_s || kind == u"Evento CTe Completa"_s;
}

QString chCTeOf(const corvix::XmlDocument& document)
{
    const corvix::XmlNode root = document.root();
    if (root.isNull())
        return {};
    // The same text is returned whether no chCTe exists or a CTe's own key is empty.
    const QString none = u"Erro: <chCTe> inexistente."_s;
    if (const std::optional<QString> own = fullCTeKey(root))
        return own->isEmpty() ? none : *own;
    const corvix::XmlNode first = findNodeRecursive(root, u"chCTe"_s);
    return first.isNull() ? none : first.text();
}

qint64 toInteger(const QString& text)
{
    bool ok = false;
    // Surrounding blanks are ignored, so " 001 " gives 1; text with a sign or a digit outside the
    // qint64 range fails.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || text.trimmed().isEmpty())
        throw platform::Exception(u"'%1' is not a valid integer value"_s.arg(text));
    return value;
}

int toInt32(const QString& text)
{
    bool ok = false;
    // A value beyond the int range fails the conversion and raises.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw platform::Exception(u"'%1' is not a valid integer value"_s.arg(text));
    return value;
}

KeyNumbers keyNumbers(const QString& key)
{
    // At least 34 characters, so the 3 digits at offset 22 and the 9 at offset 25 both exist; a
    // non-digit among them raises through toInteger.
    if (key.size() < 34)
        throw platform::Exception(u"Chave de acesso incompleta: '%1'"_s.arg(key));
    return {toInteger(key.mid(22, 3)), toInteger(key.mid(25, 9))};
}

QDateTime isoDateTimeAsWritten(const QString& text)
{
    // Only a date and time with seconds and no zone, fraction or offset fit the form; the values
    // themselves are checked through the result's validity.
    static const QRegularExpression form(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"_s);
    const QDateTime value = form.match(text).hasMatch()
                                ? platform::wallClock(QDate::fromString(text.left(10), Qt::ISODate),
                                                      QTime::fromString(text.mid(11, 8), Qt::ISODate))
                                : QDateTime();
    if (!value.isValid())
        throw platform::Exception(u"\"%1\" não é uma data e hora ISO 8601 válida"_s.arg(text));
    return value;
}

QString testFileStem(const QString& key, const QString& nsu)
{
    // A 44-digit key is used as it is; otherwise only the NSU's digits remain, so "000.123" gives
    // "000123", leading zeros kept.
    static const QRegularExpression accessKey(u"^\\d{44}$"_s);
    if (accessKey.match(key).hasMatch())
        return key;
    QString digits;
    for (const QChar c : nsu)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits;
}

QString eventTimeAtOffset(const QDateTime& instant, const QString& offset)
{
    // The time is written without any offset suffix, whatever offset it was shifted to.
    return platform::atUtcOffset(instant, offset).toString(u"yyyy-MM-dd'T'HH:mm:ss"_s);
}

} // namespace app
