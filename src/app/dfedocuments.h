#pragma once

// Reading the documents of a distribution answer: the docZip entries, the kinds their schemas name, and the few
// fields the intake keeps. Each unzipped document is parsed once; every field keeps the rule of the original
// readers (the first element of that name in document order, names compared without regard to ASCII case).

#include "corvix/xmldocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

inline const QString kNFeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
inline const QString kCTeNamespace = QStringLiteral("http://www.portalfiscal.inf.br/cte");

// One docZip element: its attributes and its text (the document, gzip and base64).
struct DocZipEntry {
    QString schema;
    QString NSU;
    QString XMLZip;
};

// The docZip elements of the namespace anywhere in the answer, in document order. An answer that is not XML raises
// platform::Exception "Erro ao carregar XML: " + the parser's reason.
[[nodiscard]] QList<DocZipEntry> readDocZips(const QString& answer, const QString& namespaceUri);

// The text a string list holds after taking this text: its lines joined by CR LF, with a CR LF after the last one.
[[nodiscard]] QString stringListText(const QString& text);

// An unzipped document as the intake stores and saves it: the text of its UTF-8 bytes, lines ending in CR LF.
[[nodiscard]] QString dfeDocumentText(const QByteArray& utf8);

// An unzipped document; raises the parser's error when it is not well-formed.
[[nodiscard]] corvix::XmlDocument parseDfeDocument(const QString& text);
// The same from its UTF-8 bytes, read as they are: the same document, and the same error, as from its text.
[[nodiscard]] corvix::XmlDocument parseDfeDocument(const QByteArray& utf8);

// Depth-first, pre-order: the node itself or its first descendant whose qualified name equals the tag without
// regard to ASCII case; null when there is none.
[[nodiscard]] corvix::XmlNode findNodeRecursive(const corvix::XmlNode& node, const QString& tag);

// The texts of the first element of each tag below (and including) the node, found in one walk; keyed by the tag
// as given, "" for a tag that is absent.
[[nodiscard]] QMap<QString, QString> firstElementTexts(const corvix::XmlNode& node, const QStringList& tags);

// The direct child element whose qualified name is exactly this one; null when there is none.
[[nodiscard]] corvix::XmlNode childNamed(const corvix::XmlNode& node, const QString& name);
// A path of direct children by exact name ("CTe", "infCte", "ide"); null when a step is missing.
[[nodiscard]] corvix::XmlNode childPath(const corvix::XmlNode& node, const QStringList& names);

// NF-e kinds by schema: "resNFe", "resEvento", "procNFe", "procEventoNFe", first match wins.
enum class NFeKind { Resumida, EventoResumida, Completa, EventoCompleta };
[[nodiscard]] std::optional<NFeKind> nfeKindOf(const QString& schema);
// "NFe Resumida", "Evento NFe Resumida", "NFe Completa", "Evento NFe Completa".
[[nodiscard]] QString nfeKindText(NFeKind kind);
[[nodiscard]] bool isEventKind(NFeKind kind);

// The recipient's CNPJ or CPF of a full NF-e, the CPF or CNPJ of a summary, "" for any other document.
[[nodiscard]] QString cnpjDestNFe(const corvix::XmlDocument& document);

// The key a full NF-e or CT-e gives itself: its protocol's (protNFe/infProt/chNFe, protCTe/infProt/chCTe), else the
// 44 digits after the "NFe"/"CTe" of its body's Id; "" when it has neither. None for a document without the body
// (a summary or an event, whose first key is its own). A full document's body also names other documents' keys
// (a complemented, previous or substituted CT-e, an NF-e of an indirect export), often before the protocol.
[[nodiscard]] std::optional<QString> fullNFeKey(const corvix::XmlNode& root);
[[nodiscard]] std::optional<QString> fullCTeKey(const corvix::XmlNode& root);

// What the NF-e intake reads from one unzipped document, parsed once: the first element of each field's name (chNFe,
// xNome, CNPJ, CPF, dhEmi, vNF, tpNF, digVal, dhRecbto, nProt, cSitNFe), the document's own key and the recipient.
struct NFeDocumentFields {
    corvix::XmlDocument document;
    QMap<QString, QString> fields;
    QString key;
    QString recipient;
};
[[nodiscard]] NFeDocumentFields readNFeDocument(const QByteArray& utf8);

// A GTV-e document, which the CT-e intake leaves alone.
[[nodiscard]] bool isGtveSchema(const QString& schema);
// CT-e kinds by schema: "resCTe", "resEvento", "procCTe", "procEventoCTe", first match wins; none when no pattern
// occurs.
[[nodiscard]] std::optional<QString> cteKindOf(const QString& schema);
[[nodiscard]] bool isCteEventKind(const QString& kind);

// The key of a CT-e document: a full CT-e's own (fullCTeKey), otherwise the first chCTe; "Erro: <chCTe> inexistente."
// when there is none.
[[nodiscard]] QString chCTeOf(const corvix::XmlDocument& document);

// Series (digits 23 to 25) and number (digits 26 to 34) of an access key, without leading zeros. A key too short
// or not numeric there raises platform::Exception.
struct KeyNumbers {
    qint64 serie = 0;
    qint64 numero = 0;
};
[[nodiscard]] KeyNumbers keyNumbers(const QString& key);

// A whole number written in decimal; raises platform::Exception "'<text>' is not a valid integer value" otherwise.
[[nodiscard]] qint64 toInteger(const QString& text);
// An integer of a document ("toma"): 32-bit like the field it fills.
[[nodiscard]] int toInt32(const QString& text);

// "yyyy-MM-ddTHH:mm:ss" read as written: the wall clock in a QDateTime without a machine zone (see
// platform::wallClock), so a time the machine's zone skips is still valid. Raises platform::Exception when it is not
// such a date and time.
[[nodiscard]] QDateTime isoDateTimeAsWritten(const QString& text);

// The name a test-mode file takes from a document: the key when it is 44 digits, otherwise the NSU's digits; ""
// when neither gives a name.
[[nodiscard]] QString testFileStem(const QString& key, const QString& nsu);

// "2025-03-10T14:05:09": the instant shown at a UTC offset written "-03:00" (also "-0300", "-03"). An offset that
// cannot be read shows the instant in the machine's local time.
[[nodiscard]] QString eventTimeAtOffset(const QDateTime& instant, const QString& offset);

} // namespace app
