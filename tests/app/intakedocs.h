/*
 * Builds XML test fixtures as plain strings: NF-e summaries and full NF-e documents, an NF-e event
 * summary, CT-e documents and CT-e events, all wrapped in retDistDFeInt answers. nfeKey makes the
 * keys that the document builders embed. withBodyGroups and withoutProtocol rewrite a document
 * that nfeFull or cteFull has already built, before it goes into a Doc. answer gzips and
 * base64-encodes each Doc's xml into a docZip element, and nfeAnswer and cteAnswer only choose its
 * namespace. No state is shared: every function returns a new string.
 */
#pragma once

// Small distributed documents built in the tests (NF-e summaries, full NF-e, events, CT-e), gzip + base64 like the
// service's docZip, and the answers that carry them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <zlib.h>

namespace intakedocs {

// Fourteen digits, so nfeFull and party write it as a CNPJ. It is the same value as cteFull's
// default issuer.
inline const QString kIssuer = QStringLiteral("11222333000181");
// These schema names end up verbatim in the schema attribute of each docZip that answer writes.
inline const QString kResNFe = QStringLiteral("resNFe_v1.01.xsd");
inline const QString kProcNFe = QStringLiteral("procNFe_v4.00.xsd");
inline const QString kResEvento = QStringLiteral("resEvento_v1.01.xsd");
inline const QString kProcCTe = QStringLiteral("procCTe_v4.00.xsd");

// An NSU as the service writes it: 15 digits.
inline QString nsu(int n)
{
    // Left-pads with zeros, so nsu(42) gives "000000000000042". An int has at most ten digits, so
    // the result always fills the full width.
    return QString::number(n).rightJustified(15, u'0');
}

// Compresses the UTF-8 bytes in one pass and returns the base64 text as a QString.
inline QString gzipBase64(const QString& xml)
{
    const QByteArray data = xml.toUtf8();
    z_stream s{};
    // A window-bits value of 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of the
    // zlib wrapper.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the most that a single Z_FINISH call on this input can produce, so the
    // buffer is sized for one deflate call.
    QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // Shrinks the bound-sized buffer to the bytes actually written.
    out.resize(static_cast<qsizetype>(s.total_out));
    deflateEnd(&s);
    // Base64 output is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(out.toBase64());
}

// A 44-digit key: state 35, March 2025, the issuer, model 55, the series and number given, and a tag that keeps
// the keys of a test apart.
inline QString nfeKey(const QString& issuer, int serie, qint64 numero, qint64 tag,
                      const QString& model = QStringLiteral("55"))
{
    // Pieces: "352503" (6) + issuer (14) + model (2) + serie (3) + numero (9) + "1", eight tag
    // digits and "0" (10) = 44. For example, serie 1, numero 42, tag 7 gives "001", "000000042",
    // "1000000070". tag % 100000000 keeps eight digits, so tag 123456789 becomes 23456789. The
    // last digit is always 0, not a computed check digit. A serie above 999 or a numero above nine
    // digits makes the key longer than 44.
    return QStringLiteral("352503%1%2%3%4%5")
        .arg(issuer, model)
        .arg(serie, 3, 10, QChar(u'0'))
        .arg(numero, 9, 10, QChar(u'0'))
        .arg(QStringLiteral("1") + QString::number(tag % 100000000).rightJustified(8, QChar(u'0')) +
             QStringLiteral("0"));
}

// A null name leaves out the whole xNome line. An empty but non-null name writes an empty xNome
// element. %3 carries its own indent and newline so the layout holds either way.
inline QString nfeSummary(const QString& key, const QString& issuer, const QString& name, const QString& value,
                          const QString& dhEmi = QStringLiteral("2025-03-10T14:05:09-03:00"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">\n"
                          "  <chNFe>%1</chNFe>\n  <CNPJ>%2</CNPJ>\n%3  <IE>110042490114</IE>\n"
                          "  <dhEmi>%4</dhEmi>\n  <tpNF>1</tpNF>\n  <vNF>%5</vNF>\n"
                          "  <digVal>6CUIIhT1U4W8yQ9RQmnCb0RC9ps=</digVal>\n"
                          "  <dhRecbto>2025-03-10T14:06:00-03:00</dhRecbto>\n  <nProt>135250000000001</nProt>\n"
                          "  <cSitNFe>1</cSitNFe>\n</resNFe>\n")
        .arg(key, issuer, name.isNull() ? QString() : QStringLiteral("  <xNome>%1</xNome>\n").arg(name), dhEmi, value);
}

// The recipient is a CNPJ (14 digits) or a CPF (11 digits).
inline QString nfeFull(const QString& key, const QString& issuer, const QString& recipient, const QString& value,
                       const QString& dhEmi = QStringLiteral("2025-03-10T14:05:09-03:00"))
{
    // Exactly 11 characters means CPF. Any other length is written as CNPJ.
    const QString tag = recipient.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ");
    // Multi-argument arg fills every occurrence: the key appears in both the Id attribute and
    // protNFe's chNFe, and the tag opens and closes the recipient element.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                          "<NFe><infNFe Id=\"NFe%1\" versao=\"4.00\">"
                          "<ide><cUF>35</cUF><dhEmi>%2</dhEmi><tpNF>1</tpNF></ide>"
                          "<emit><CNPJ>%3</CNPJ><xNome>Emitente Ltda</xNome></emit>"
                          "<dest><%4>%5</%4><xNome>Destinatário São João</xNome></dest>"
                          "<total><ICMSTot><vNF>%6</vNF></ICMSTot></total></infNFe></NFe>"
                          "<protNFe versao=\"4.00\"><infProt><chNFe>%1</chNFe><dhRecbto>2025-03-10T14:06:00-03:00"
                          "</dhRecbto><nProt>135250000000002</nProt><cStat>100</cStat></infProt></protNFe>"
                          "</nfeProc>\n")
        .arg(key, dhEmi, issuer, tag, recipient, value);
}

inline QString nfeEventSummary(const QString& key, const QString& author)
{
    // The placeholders come in reverse order: %2, the author, goes in CNPJ and %1 in chNFe. The
    // event is always a type 110111 cancellation. Unlike the full documents, it has no XML
    // declaration.
    return QStringLiteral("<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><cOrgao>35"
                          "</cOrgao><CNPJ>%2</CNPJ><chNFe>%1</chNFe><dhEvento>2025-03-11T10:00:00-03:00</dhEvento>"
                          "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><xEvento>Cancelamento</xEvento>"
                          "<dhRecbto>2025-03-11T10:00:05-03:00</dhRecbto><nProt>135250000000003</nProt>"
                          "</resEvento>")
        .arg(key, author);
}

// One entry of an answer's lot. nsu and schema become the docZip attributes as given.
struct Doc {
    QString nsu;
    QString schema;
    QString xml;         // zipped by the answer unless zipped is set
    QString zipped = {}; // the docZip text as given (a broken one)
};

// A 138 answer of the production environment, which the tests' components are configured for.
inline QString answer(const QString& ns, const QList<Doc>& docs, const QString& ultNSU,
                      const QString& maxNSU = QString())
{
    QString lote;
    // Entries are written in list order. An empty list gives an empty loteDistDFeInt.
    for (const Doc& doc : docs)
        lote += QStringLiteral("<docZip NSU=\"%1\" schema=\"%2\">%3</docZip>")
                    .arg(doc.nsu, doc.schema, doc.zipped.isEmpty() ? gzipBase64(doc.xml) : doc.zipped);
    // ns becomes the default namespace. An empty maxNSU repeats ultNSU, so answer(ns, {}, nsu(5))
    // reports both as 000000000000005.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><retDistDFeInt xmlns=\"%1\" versao=\"1.01\">"
                          "<tpAmb>1</tpAmb><verAplic>1.0</verAplic><cStat>138</cStat>"
                          "<xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>2025-03-12T10:00:00-03:00</dhResp>"
                          "<ultNSU>%2</ultNSU><maxNSU>%3</maxNSU><loteDistDFeInt>%4</loteDistDFeInt>"
                          "</retDistDFeInt>")
        .arg(ns, ultNSU, maxNSU.isEmpty() ? ultNSU : maxNSU, lote);
}

inline QString nfeAnswer(const QList<Doc>& docs, const QString& ultNSU, const QString& maxNSU = QString())
{
    return answer(QStringLiteral("http://www.portalfiscal.inf.br/nfe"), docs, ultNSU, maxNSU);
}

inline QString cteAnswer(const QList<Doc>& docs, const QString& ultNSU, const QString& maxNSU = QString())
{
    return answer(QStringLiteral("http://www.portalfiscal.inf.br/cte"), docs, ultNSU, maxNSU);
}

// The parties of a CT-e by element (rem, exped, receb, dest); toma -1 leaves toma3 out.
struct CteParties {
    // Each party is a CNPJ or a CPF. A null string leaves that party's element out of cteFull, and
    // an empty one writes the element with an empty CNPJ.
    QString rem;
    QString exped;
    QString receb;
    QString dest;
};

inline QString party(const QString& element, const QString& cnpj)
{
    // Null and empty are different here. Only a null string drops the element.
    if (cnpj.isNull())
        return {};
    const QString tag = cnpj.size() == 11 ? QStringLiteral("CPF") : QStringLiteral("CNPJ");
    // xNome just repeats the element name, for example
    // <rem><CNPJ>…</CNPJ><xNome>rem</xNome></rem>.
    return QStringLiteral("<%1><%2>%3</%2><xNome>%1</xNome></%1>").arg(element, tag, cnpj);
}

inline QString cteFull(const QString& key, int toma, const CteParties& parties,
                       const QString& status = QStringLiteral("100"),
                       const QString& issuer = QStringLiteral("11222333000181"))
{
    // Any non-negative toma is written as is, with no range check. Only a negative one drops
    // toma3.
    const QString toma3 = toma < 0 ? QString() : QStringLiteral("<toma3><toma>%1</toma></toma3>").arg(toma);
    // Parties always come in the order rem, exped, receb, dest, after emit. status goes into
    // protCTe's cStat, and the key fills both the Id and chCTe.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><CTe>"
                          "<infCte Id=\"CTe%1\" versao=\"4.00\"><ide><cUF>35</cUF><cCT>12345678</cCT>"
                          "<tpCTe>0</tpCTe><tpEmis>1</tpEmis><dhEmi>2025-03-10T08:30:00-03:00</dhEmi>%2</ide>"
                          "<emit><CNPJ>%3</CNPJ><xNome>Transportes Ltda</xNome></emit>%4%5%6%7"
                          "<vPrest><vTPrest>150.75</vTPrest></vPrest></infCte></CTe>"
                          "<protCTe versao=\"4.00\"><infProt><chCTe>%1</chCTe><cStat>%8</cStat></infProt></protCTe>"
                          "</cteProc>\n")
        .arg(key, toma3, issuer, party(QStringLiteral("rem"), parties.rem),
             party(QStringLiteral("exped"), parties.exped), party(QStringLiteral("receb"), parties.receb),
             party(QStringLiteral("dest"), parties.dest), status);
}

// The document with these groups added at the end of its body: an NF-e's items (det) before its totals, a CT-e's
// infCTeNorm or infCteComp after its values.
inline QString withBodyGroups(QString xml, const QString& groups)
{
    // The presence of <total> marks an NF-e, so groups go before the totals. Otherwise they go
    // just before </infCte>, after vPrest. If neither marker exists, the document comes back
    // unchanged.
    if (xml.contains(QStringLiteral("<total>")))
        return xml.replace(QStringLiteral("<total>"), groups + QStringLiteral("<total>"));
    return xml.replace(QStringLiteral("</infCte>"), groups + QStringLiteral("</infCte>"));
}

// The document without its authorisation protocol (protNFe, protCTe).
inline QString withoutProtocol(QString xml)
{
    // Both names are tried, so one function serves NF-e and CT-e documents.
    for (const QString& name : {QStringLiteral("protNFe"), QStringLiteral("protCTe")}) {
        const qsizetype from = xml.indexOf(QStringLiteral("<") + name);
        const QString end = QStringLiteral("</") + name + QStringLiteral(">");
        if (from >= 0)
            xml.remove(from, xml.indexOf(end, from) + end.size() - from);
    }
    return xml;
}

// An item exported through an exporter (indirect export): it names the exporter's NF-e.
inline QString exportItem(const QString& exporterKey)
{
    // Meant for withBodyGroups on an NF-e. The item number is always 1 and only the exporter's key
    // varies.
    return QStringLiteral("<det nItem=\"1\"><prod><cProd>1</cProd><cEAN>SEM GTIN</cEAN><xProd>Item</xProd>"
                          "<NCM>52051310</NCM><CFOP>5501</CFOP><uCom>KG</uCom><qCom>1.0000</qCom>"
                          "<vUnCom>1.00</vUnCom><vProd>1.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>KG</uTrib>"
                          "<qTrib>1.0000</qTrib><vUnTrib>1.00</vUnTrib><indTot>1</indTot><detExport><exportInd>"
                          "<nRE>123456789012</nRE><chNFe>%1</chNFe><qExport>1.0000</qExport></exportInd>"
                          "</detExport></prod></det>")
        .arg(exporterKey);
}

// A complementary CT-e's group: the complemented CT-e.
inline QString complementedCte(const QString& key)
{
    // Goes through withBodyGroups onto a CT-e, landing after vPrest.
    return QStringLiteral("<infCteComp><chCTe>%1</chCTe></infCteComp>").arg(key);
}

// A normal CT-e's group listing a previous electronic transport document.
inline QString previousCte(const QString& key)
{
    // The issuer of the previous document is fixed. Only the key of the listed CT-e changes.
    return QStringLiteral("<infCTeNorm><infCarga><vCarga>10.00</vCarga><proPred>Carga</proPred></infCarga>"
                          "<docAnt><emiDocAnt><CNPJ>99888777000166</CNPJ><IE>110042490114</IE><UF>SP</UF>"
                          "<xNome>Transportadora Anterior</xNome><idDocAnt><idDocAntEle><chCTe>%1</chCTe>"
                          "</idDocAntEle></idDocAnt></emiDocAnt></docAnt></infCTeNorm>")
        .arg(key);
}

// A substitute CT-e's group: the substituted CT-e (its element is written "chCte").
inline QString substitutedCte(const QString& key)
{
    // Like previousCte, this is an infCTeNorm group, here with infCteSub naming the replaced key.
    return QStringLiteral("<infCTeNorm><infCarga><vCarga>10.00</vCarga><proPred>Carga</proPred></infCarga>"
                          "<infCteSub><chCte>%1</chCte></infCteSub></infCTeNorm>")
        .arg(key);
}

inline QString cteEvent(const QString& key)
{
    // A type 610110 event whose return has cStat 135. The key appears in both the event and its
    // return. There is no XML declaration.
    return QStringLiteral("<procEventoCTe xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><eventoCTe>"
                          "<infEvento><chCTe>%1</chCTe><tpEvento>610110</tpEvento></infEvento></eventoCTe>"
                          "<retEventoCTe><infEvento><cStat>135</cStat><chCTe>%1</chCTe></infEvento></retEventoCTe>"
                          "</procEventoCTe>")
        .arg(key);
}

} // namespace intakedocs
