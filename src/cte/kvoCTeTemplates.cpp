#include "cte/kvoCTeTemplates.h"

#include "platform/text.h"
#include "platform/uf.h"

#include <QList>
#include <QPair>

namespace cte {

namespace {

// The distribution request and its SOAP 1.1 envelope: one line each, no white space between elements. The request's
// placeholders are the environment code, the author's state code, CNPJ, CPF, last NSU and specific NSU.
const QString& consultaDfe()
{
    static const QString text =
        QStringLiteral("<distDFeInt xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"1.00\"><tpAmb>%s</tpAmb>"
                       "<cUFAutor>%s</cUFAutor><CNPJ>%s</CNPJ><CPF>%s</CPF><distNSU><ultNSU>%s</ultNSU></distNSU>"
                       "<consNSU><NSU>%s</NSU></consNSU></distDFeInt>");
    return text;
}

const QString& consultaDfeSoap()
{
    static const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<cteDistDFeInteresse xmlns=\"http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe\">"
        "<cteDadosMsg>%s</cteDadosMsg></cteDistDFeInteresse></soap:Body></soap:Envelope>");
    return text;
}

using Table = QList<QPair<QString, QString>>;

// Only the templates this program sends are carried; the keys follow the table order of the component pack (per
// version: every state, then the keys without state).
Table buildTable()
{
    Table table;
    const QString sep = QStringLiteral("\\");
    const QString names[] = {QStringLiteral("consultadfe.xml"), QStringLiteral("consultadfe_soap.xml")};
    const QString* texts[] = {&consultaDfe(), &consultaDfeSoap()};
    for (const QString& version : {QStringLiteral("3.00"), QStringLiteral("3.00a"), QStringLiteral("4.00")}) {
        for (const platform::UfEntry& uf : platform::kUfTable) {
            const QString place = platform::asciiLower(QString::fromUtf16(uf.sigla));
            for (int i = 0; i < 2; ++i)
                table.append({version + sep + place + sep + names[i], *texts[i]});
        }
        for (int i = 0; i < 2; ++i)
            table.append({version + sep + names[i], *texts[i]});
    }
    return table;
}

const Table& templates()
{
    static const Table table = buildTable();
    return table;
}

} // namespace

QString LoadTemplate(const QString& aName)
{
    const QString key = platform::asciiLower(aName);
    for (const auto& [name, text] : templates()) {
        if (name == key)
            return text;
    }
    return {};
}

} // namespace cte
