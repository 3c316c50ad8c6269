// The recipient's event file builder: what it keeps, and each check that refuses a lot and answer that do not match.
#include "nfe/kvoNFeEventoXmlManifestacao.h"
#include "nfe/kvoNFeException.h"
#include "qstringprint.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <functional>

using namespace nfe;

namespace {

// The two keys differ only in their last digit.
const QString kChave = QStringLiteral("41230808611463000100550010003540211455122117");
const QString kOutraChave = QStringLiteral("41230808611463000100550010003540211455122118");

// Builds an envEvento lot whose infEvento Id is "ID" plus tpEvento, key and "01", the Id that
// idNFe is matched against. The declaration is kept in the lot.
QString lote(const QString& chave = kChave, const QString& tpEvento = QStringLiteral("210210"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><envEvento "
                          "xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote>"
                          "<evento versao=\"1.00\"><infEvento Id=\"ID%1%2%3\"><chNFe>%2</chNFe>"
                          "<tpEvento>%1</tpEvento><nSeqEvento>1</nSeqEvento></infEvento></evento></envEvento>")
        .arg(tpEvento, chave, QStringLiteral("01"));
}

// The answer as logged: the result wrapper, a retEnvEvento with lot cStat 128, and one retEvento
// whose cStat and key can be varied.
QString resposta(const QString& cStat = QStringLiteral("135"), const QString& chave = kChave)
{
    return QStringLiteral("<nfeRecepcaoEventoNFResult><retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                          "versao=\"1.00\"><cStat>128</cStat><retEvento versao=\"1.00\"><infEvento>"
                          "<cStat>%1</cStat><chNFe>%2</chNFe></infEvento></retEvento></retEnvEvento>"
                          "</nfeRecepcaoEventoNFResult>")
        .arg(cStat, chave);
}

// The defaults give a lot, answer and event Id that match one another; each refusal case changes
// one field.
struct Entrada {
    QString lote = ::lote();
    QString resposta = ::resposta();
    QString idNFe = QStringLiteral("210210") + kChave + QStringLiteral("01");
};

// The built document, or the failure as class name and message.
QString gerar(const Entrada& e)
{
    // Each build runs inside its own program folder.
    testenv::ProgramFolder folder;
    try {
        TkvoNFeEventoXmlManifestacaoDestinatario builder;
        builder.SetTipoEvento(QStringLiteral("210210"));
        builder.SetLogPedMan(e.lote);
        builder.SetLogRetMan(e.resposta);
        // The two %s slots receive, per the test below, the envEvento and then the retEvento.
        builder.SetTemplate(QStringLiteral("<procEventoNFe>%s%s</procEventoNFe>"));
        builder.SetIdNFe(e.idNFe);
        // Refusals come back as "Class : message" text so EXPECT_EQ can compare them directly.
        return builder.GerarXmlManifestacaoDestinatario(QString());
    } catch (const platform::Exception& ex) {
        return ex.className() + QStringLiteral(" : ") + ex.message();
    }
}

TEST(EventoXmlManifestacao, KeepsTheEventAndTheServicesRetEvento)
{
    // The lot's declaration is dropped, and only retEvento is kept from the answer, without its
    // retEnvEvento wrapper.
    const QString documento = gerar({});
    ASSERT_TRUE(documento.startsWith(QStringLiteral("<procEventoNFe><envEvento "))) << documento.toStdString();
    EXPECT_TRUE(documento.endsWith(QStringLiteral("</retEvento></procEventoNFe>"))) << documento.toStdString();
    EXPECT_FALSE(documento.contains(QStringLiteral("<?xml")));
    EXPECT_FALSE(documento.contains(QStringLiteral("retEnvEvento")));
    // A retEvento cStat of 136 is accepted as well as 135.
    Entrada registrada136;
    registrada136.resposta = resposta(QStringLiteral("136"));
    EXPECT_TRUE(gerar(registrada136).startsWith(QStringLiteral("<procEventoNFe>")));
}

TEST(EventoXmlManifestacao, ALotAndAnswerThatDoNotMatchAreRefused)
{
    const QString prefixo = QStringLiteral("EkvoNFeEnviarManifestacaoDestinatario : ");
    struct Case {
        const char* name;
        Entrada entrada;
        QString expected;
    };
    Entrada outroId;
    // Id ending in 02 while the lot holds 01; the message shows the builder adds the "ID" prefix.
    outroId.idNFe = QStringLiteral("210210") + kChave + QStringLiteral("02");
    Entrada outraChave;
    outraChave.resposta = resposta(QStringLiteral("135"), kOutraChave);
    Entrada semRetEvento;
    semRetEvento.resposta = QStringLiteral("<retEnvEvento><cStat>135</cStat></retEnvEvento>");
    Entrada rejeitado;
    // A retEvento cStat of 573 is refused with its own message.
    rejeitado.resposta = resposta(QStringLiteral("573"));
    Entrada outroEvento;
    // A lot for event type 110111 instead of the 210210 the builder was set to.
    outroEvento.lote = lote(kChave, QStringLiteral("110111"));
    const Case cases[] = {
        {"Id of another event", outroId,
         QStringLiteral("O Log de pedido de Manifestação não contém o evento ID210210") + kChave +
             QStringLiteral("02.")},
        {"answer for another key", outraChave,
         QStringLiteral("A chave do Log de pedido de Manifestação difere da chave do Log de Retorno de Manifestação.")},
        {"no retEvento", semRetEvento, QStringLiteral("O conteúdo do Log de Retorno de Manifestação é inválido.")},
        {"not registered", rejeitado, QStringLiteral("Não se trata de um manifesto de destinatário.")},
        {"not a manifestation", outroEvento, QStringLiteral("O conteúdo do Log de pedido de Manifestação é inválido.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gerar(c.entrada).toStdString(), (prefixo + c.expected).toStdString()) << c.name;

    testenv::ProgramFolder folder;
    // GetRetEvento can also be called on its own; an answer with no retEvento makes it throw.
    EXPECT_THROW((void)GetRetEvento(QStringLiteral("<retEnvEvento><cStat>128</cStat></retEnvEvento>"), QString()),
                 EkvoEventoRetException);
}

} // namespace
