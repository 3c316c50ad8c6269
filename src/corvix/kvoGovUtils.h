#pragma once

#include "corvix/kvoCorvix.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvix {

// The most one compressed document may inflate to: far above any real fiscal document, so that a crafted one cannot
// take the memory and time of a whole intake.
inline constexpr qsizetype kMaxInflatedDocumentBytes = qsizetype(64) * 1024 * 1024;

// Tells the listener that a file kept only for people to read could not be written; without one, the diagnostic
// output.
void reportLogFailure(const std::function<void(const QString& message)>& listener, const QString& message);

// XML, XPath, compression, file and text utilities. XML from outside is parsed without network access, entity
// substitution or DTD loading.
class TkvoGovUtils {
public:
    TkvoGovUtils();
    ~TkvoGovUtils();
    TkvoGovUtils(const TkvoGovUtils&) = delete;
    TkvoGovUtils& operator=(const TkvoGovUtils&) = delete;

    // Log(content, suffix, id, fileName, folder) fires these after writing (or not writing) the file.
    std::function<void(const QString& name, const QString& id, const QString& fileName)> OnLog;
    std::function<void(const QString& name, const QString& id, const QString& fileName, const QString& content)>
        OnLogContent;

    // Told, with the file and the reason, of a file kept only for people to read (a log) that could not be written;
    // without it the failure goes to the diagnostic output.
    std::function<void(const QString& message)> OnLogFailure;

    bool SaveLogToFile = true;

    // Writes content (UTF-8) to folder + fileName (a name of GetLogFileName's form when fileName is empty) while
    // SaveLogToFile is on, creating the folder; returns the file name used. An empty folder means the program
    // folder; a fileName with a path separator throws ECorvixException. A folder or file that cannot be written goes
    // to LogFailure and never raises. OnLog/OnLogContent receive (suffix, id, file name[, content]) whether or not
    // the file was written.
    QString Log(const QString& content, const QString& suffix, const QString& id, const QString& fileName,
                const QString& folder);
    // A file name without folder, unique per call even for the same suffix in the same millisecond:
    // "yyyyMMdd-HHmmss-zzz-<sequence>[-<id>][-<suffix>].xml", id and suffix reduced to letters, digits, '.', '_', '-'.
    [[nodiscard]] QString GetLogFileName(const QString& suffix, const QString& id);

    // namespaces: declarations such as "xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"" (several separated by
    // blanks). textContent true gives the node's text, false its XML with the namespace declarations it uses.
    // Malformed XML throws ECorvixException.
    bool XPathSelectSingleNode(const QString& xml, const QString& xpath, QString& value, const QString& namespaces,
                               bool textContent);
    bool XPathSelectNodes(const QString& xml, const QString& xpath, QStringList& values, const QString& namespaces,
                          bool textContent);
    // The namespace URI of the document element ("" when it has none). Malformed XML throws ECorvixException.
    [[nodiscard]] QString GetNodeNamespaceURI(const QString& xml);
    [[nodiscard]] QString GetXMLNamespace(const QString& xml);
    // Text of the index-th (0-based) element of that name, inside the first parent element of that name when one is
    // given; empty when absent. Names are compared without namespace. Malformed XML throws ECorvixException.
    [[nodiscard]] QString GetValueTag(const QString& element, const QString& xml, const QString& parent, int index);
    // Throws ECorvixException with the validator's first reason when the XML does not satisfy the schema.
    bool ValidateSchema(const QString& xml, const QString& namespaceUri, const QString& xsdFile);
    // Every validation error, in order; empty when the XML is valid (malformed XML gives one "XML inválido: ..."
    // entry). Throws when the schema itself cannot be read. Compiled schemas are cached per file while it is
    // unchanged; imports are read from local files only.
    [[nodiscard]] QStringList ValidateSchemaErrors(const QString& xml, const QString& xsdFile);
    [[nodiscard]] bool IsValidXml(const QString& xml);

    // Text escape for XML content: & < > " ' become entities.
    [[nodiscard]] QString Escape(const QString& text);
    // Markup-preserving form: well-formed XML comes back byte-identical; a text that is not XML is escaped.
    [[nodiscard]] QString EscapeXml(const QString& xmlOrText);

    [[nodiscard]] QString RemoveAccents(const QString& text);
    [[nodiscard]] QString DynamicRemoveAccents(const QString& text, const QString& characters);
    [[nodiscard]] bool ValidateCNPJ(const QString& digits);
    [[nodiscard]] bool ValidateCPF(const QString& digits);

    // Base64 (with or without line breaks) then gzip; "" on any failure (also past kMaxInflatedDocumentBytes or
    // when the result is not UTF-8), never throws.
    [[nodiscard]] QString DecompressBase64Gz(const QString& text, bool base64 = true, const QString& unused = {});
    // The same document as UTF-8 bytes without a byte-order mark, for a parser to read without a detour through
    // QString; empty on any failure, never throws.
    [[nodiscard]] QByteArray DecompressBase64GzUtf8(const QString& text, bool base64 = true);
    // The stored PIN's cipher is unknown here: "" gives "", anything else is returned as stored (never logged).
    [[nodiscard]] QString Decrypt(const QString& stored);

    [[nodiscard]] QString ExpandPath(const QString& path);
    [[nodiscard]] QString GetActualDir();
    // 0 documents, 1 machine-wide data writable by every user (/var/tmp), 2 user application data, 3 programs, 4 shared
    // documents, 5 temporary folder; "" for any other index.
    [[nodiscard]] QString GetSpecialDirectories(int index);

    // UTF-8 (or the BOM's encoding; Windows-1252 when the bytes are not UTF-8); throws ECorvixException when the
    // file cannot be read.
    [[nodiscard]] QString LoadFromFile(const QString& fileName);
    void SaveToFileUtf8(const QString& text, const QString& fileName);
    // Appends the text (UTF-8) and CR LF under a process-wide lock; throws ECorvixException on failure, leaving no
    // part of the text in the file.
    void AppendToFile(const QString& text, const QString& fileName);
    // Says that a file kept only for people to read could not be written: to OnLogFailure when assigned, else to the
    // diagnostic output. Log uses it, and so does a caller that writes such a file itself.
    void LogFailure(const QString& message);

    // Perl-compatible expression (look-behind included); an invalid pattern throws ECorvixException.
    [[nodiscard]] bool RegexIsMatchInsensitive(const QString& pattern, const QString& text);
};

} // namespace corvix
