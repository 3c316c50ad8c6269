#pragma once

// The program folder of a company whose real components talk to the local HTTPS stand-in: nfeConfig.ini (production,
// the test CA, the schema folder with its mapping), cteConfig.ini, and the NF-e server list whose SP and AN
// sections point at the stand-in's distribution and event addresses.

#include "nfe/eventosfixture.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QString>

inline void writeComponentConfig(const testenv::ProgramFolder& folder, const QString& distributionUrl,
                                 const QString& eventUrl = QString())
{
    const testpki::Files& pki = testpki::files();
    testenv::writeBytes(folder.file(QStringLiteral("nfeConfig.ini")),
                        "[NFE]\r\nUF=SP\r\nAmbiente=1\r\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() +
                            "\r\nDiretorioEsquemas=" + folder.file(QStringLiteral("Esquemas")).toUtf8() + "\r\n");
    eventostest::writeSchemaMapping(folder.file(QStringLiteral("Esquemas/vm60/")));
    testenv::writeBytes(folder.file(QStringLiteral("cteConfig.ini")), "[CTE]\r\nUF=SP\r\n");
    QString servers;
    for (const char16_t* uf : {u"SP", u"AN"}) {
        servers += QStringLiteral("[%1]\r\nnfeConsultaDFe=%2\r\n").arg(QString::fromUtf16(uf), distributionUrl);
        if (!eventUrl.isEmpty())
            servers += QStringLiteral("nfeRecepcaoEvento4=%1\r\n").arg(eventUrl);
    }
    testenv::writeBytes(folder.file(QStringLiteral("nfeServidoresProd.ini")), servers.toUtf8());
}
