/*
 * Reads and writes the developer connection file. Reading decodes the bytes to text, parses the
 * text as JSON and turns each valid object of the top-level array into a CnpjConexao, numbering
 * connindex in order of acceptance. An entry that is merely incomplete is logged and skipped,
 * while an unreadable file, a non-list document or a member that is not a whole number ends the
 * read with a failure message; entries taken before that stay. Writing builds the compact array by
 * hand, so member order and escaping are fixed, and hands it to platform::writeWholeFile.
 */
#include "app/connectionfile.h"

#include "platform/exception.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringConverter>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace app {
namespace {

const QString kEmpresa = QStringLiteral("empresa");
const QString kBase = QStringLiteral("base");
const QString kUsuario = QStringLiteral("usuario");
const QString kSenha = QStringLiteral("senha");
const QString kSelected = QStringLiteral("selected");

QString decodeFileText(const QByteArray& bytes)
{
    // When the data itself reveals its encoding, such as by a byte-order mark, that encoding wins;
    // otherwise a strict UTF-8 decode is tried, and any invalid sequence sends the whole file to
    // Windows-1252.
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return platform::decodeWindows1252(bytes);
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    // This exception is caught in readConnectionFile and becomes the content's failure, not a log
    // line.
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Não foi possível ler o arquivo: ") + file.errorString());
    return file.readAll();
}

// The text of a member as the entry's connection takes it: a string as it is, a number or a Boolean as written.
QString memberText(const QJsonValue& value)
{
    // Arrays, objects, null and undefined give empty text, which isValidEntry treats as a missing
    // value.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return value.toVariant().toString();
    default:
        return {};
    }
}

// A member that is missing and one written as null both count as absent.
bool isPresent(const QJsonObject& object, const QString& name)
{
    return object.contains(name) && !object.value(name).isNull();
}

// A JSON number with a whole value that an int holds.
std::optional<int> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // 3.0 is taken, while 3.5 fails the trunc test and 3e10 lies beyond an int, so both give
    // nothing.
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

// A missing member reads as undefined rather than a number, so a missing "empresa" also throws;
// the exception stops the whole read, not just this entry.
int readInteger(const QJsonObject& object, const QString& name, qsizetype position)
{
    if (const auto number = wholeNumber(object.value(name)))
        return *number;
    throw platform::Exception(QStringLiteral("\"%1\" não é um número inteiro no índice %2").arg(name).arg(position));
}

bool readSelected(const QJsonObject& object, qsizetype position)
{
    // An absent or null "selected" means selected; any other whole number selects unless it is 0,
    // and true or 1.5 throws.
    if (!isPresent(object, kSelected))
        return true;
    return readInteger(object, kSelected, position) != 0;
}

// Whether the entry names a connection: "base" and "usuario" with text, and a "senha" that is not null. Files
// written here carry no "senha"; its password comes from the secret store.
bool isValidEntry(const QJsonObject& object)
{
    if (!isPresent(object, kBase) || !isPresent(object, kUsuario))
        return false;
    // "senha" may be left out, but one written as null rejects the entry.
    if (object.contains(kSenha) && object.value(kSenha).isNull())
        return false;
    // Checked after conversion, so a base written as the number 0 reads as "0" and passes, while a
    // base written as [] reads as empty and fails.
    return !memberText(object.value(kBase)).isEmpty() && !memberText(object.value(kUsuario)).isEmpty();
}

void readEntries(const QJsonArray& array, const ConnectionFileLog& log, QList<CnpjConexao>& entries)
{
    for (qsizetype position = 0; position < array.size(); ++position) {
        const QJsonValue element = array.at(position);
        // Non-object elements are skipped without a log line.
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        if (!isValidEntry(object)) {
            log(QStringLiteral("AVISO: Registro JSON incompleto ou inválido no índice ") + QString::number(position));
            continue;
        }
        CnpjConexao entry;
        entry.empresa = readInteger(object, kEmpresa, position);
        entry.base = memberText(object.value(kBase));
        entry.usuario = memberText(object.value(kUsuario));
        // Any "senha" that is present gives a password, even an empty text.
        if (object.contains(kSenha))
            entry.senha = memberText(object.value(kSenha));
        entry.selected = readSelected(object, position);
        // Only accepted entries are counted, so a skipped element leaves no gap: valid, invalid,
        // valid gives 1 and 2.
        entry.connindex = static_cast<int>(entries.size()) + 1;
        entries.append(std::move(entry));
    }
}

// Whether the text is one JSON number, string, Boolean or null: valid JSON, though QJsonDocument takes only an
// object or an array at the top. Inside brackets such a text is an array of exactly one element.
bool isJsonScalar(const QByteArray& utf8)
{
    QJsonParseError error{};
    // "42" becomes "[42]", one element, and is taken; "1,2" becomes two elements, and a text such
    // as "{" stays a parse error.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

// Escapes what JSON requires and encodes the rest as UTF-8 in one piece, so a character outside the Basic
// Multilingual Plane (a surrogate pair) is written whole. A lone surrogate, which UTF-8 cannot carry, is escaped.
void appendJsonString(QByteArray& out, const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    const auto escapeUnit = [&escaped](char16_t unit) {
        escaped += QStringLiteral("\\u%1").arg(static_cast<int>(unit), 4, 16, QLatin1Char('0'));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            escaped += QStringLiteral("\\\"");
            break;
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            if (u < 0x20) {
                escapeUnit(u);
            } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                escaped += c;
                escaped += text.at(++i);
            } else if (c.isSurrogate()) {
                escapeUnit(u);
            } else {
                escaped += c;
            }
        }
    }
    out += '"';
    out += escaped.toUtf8();
    out += '"';
}

} // namespace

ConnectionFileContent readConnectionFile(const QString& path, const ConnectionFileLog& log)
{
    ConnectionFileContent content;
    // A missing file is only a warning: empty entries and no failure.
    if (!platform::fileExists(path)) {
        log(QStringLiteral("AVISO: Arquivo JSON não encontrado: ") + path);
        return content;
    }
    try {
        const QString text = decodeFileText(readWholeFile(path));
        // A file of blanks also returns empty without a failure.
        if (platform::delphiTrim(text).isEmpty()) {
            log(QStringLiteral("AVISO: Arquivo JSON vazio"));
            return content;
        }
        // QJsonDocument parses UTF-8 bytes, so the decoded text is encoded again whatever the
        // file's own encoding was.
        const QByteArray utf8 = text.toUtf8();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
        // A lone scalar is a parse error to QJsonDocument but is valid JSON; it falls through with
        // a null document and is reported by the type check below as a failure rather than as
        // invalid JSON.
        if (error.error != QJsonParseError::NoError && !isJsonScalar(utf8)) {
            log(QStringLiteral("ERRO: JSON inválido no arquivo"));
            return content;
        }
        if (!document.isArray())
            throw platform::Exception(
                QStringLiteral("Conversão de tipo inválida: o arquivo não contém uma lista JSON"));
        readEntries(document.array(), log, content.entries);
    } catch (const platform::Exception& e) {
        // Only platform::Exception is caught here; entries appended before the throw stay in
        // content.
        content.failure = e.message();
    }
    return content;
}

QByteArray connectionFileText(const QList<CnpjConexao>& rows)
{
    // Rows are written in table order; "selected" becomes the digit 1 or 0, which readSelected
    // reads back through readInteger. An empty table gives "[]" and the line break.
    QByteArray out = "[";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CnpjConexao& row = rows[i];
        if (i > 0)
            out += ',';
        out += "{\"empresa\":" + QByteArray::number(row.empresa) + ",\"base\":";
        appendJsonString(out, row.base);
        out += ",\"usuario\":";
        appendJsonString(out, row.usuario);
        out += ",\"selected\":";
        out += row.selected ? '1' : '0';
        out += '}';
    }
    out += "]\n";
    return out;
}

void writeConnectionFile(const QString& path, const QByteArray& text)
{
    // Owner read and write only, since the file names databases and users.
    platform::writeWholeFile(path, text, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace app
