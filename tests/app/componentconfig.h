#pragma once

// The program folder of a company whose real components talk to the local HTTPS stand-in: nfeConfig.ini (production,
// the test CA, the schema folder with its mapping), cteConfig.ini, and the NF-e server list whose SP and AN
// sections point at the stand-in's distribution and event addresses. With a CT-e distribution address, the CT-e
// component too: production, the test CA, its schema mapping and an SP server list pointing there.

#include "nfe/eventosfixture.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QDir>
#include <QString>

inline void writeComponentConfig(const testenv::ProgramFolder& folder, const QString& distributionUrl,
                                 const QString& eventUrl = QString(), const QString& cteDistributionUrl = QString())
{
    const testpki::Files& pki = testpki::files();
    testenv::writeBytes(folder.file(QStringLiteral("nfeConfig.ini")),
                        "[NFE]\r\nUF=SP\r\nAmbiente=1\r\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() +
                            "\r\nDiretorioEsquemas=" + folder.file(QStringLiteral("Esquemas")).toUtf8() + "\r\n");
    eventostest::writeSchemaMapping(folder.file(QStringLiteral("Esquemas/vm60/")));
    if (cteDistributionUrl.isEmpty()) {
        testenv::writeBytes(folder.file(QStringLiteral("cteConfig.ini")), "[CTE]\r\nUF=SP\r\n");
    } else {
        testenv::writeBytes(folder.file(QStringLiteral("cteConfig.ini")),
                            "[CTE]\r\nUF=SP\r\nAmbiente=1\r\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() +
                                "\r\n");
        const QString cteEsquemas = folder.file(QStringLiteral("Esquemas/3.00/"));
        testenv::writeBytes(cteEsquemas + QStringLiteral("MappingCTe.txt"),
                            (QStringLiteral("[ValidarXML]\r\nCONSULTADFE=") +
                             QDir(cteEsquemas).relativeFilePath(testenv::sharedPath(QStringLiteral("schemas"))) +
                             QStringLiteral("/PL_CTeDistDFe_100/distDFeInt_v1.00.xsd\r\n"))
                                .toUtf8());
        testenv::writeBytes(folder.file(QStringLiteral("cteServidoresProd.ini")),
                            (QStringLiteral("[SP]\r\nCTeDistribuicaoDFe=%1\r\n").arg(cteDistributionUrl)).toUtf8());
    }
    QString servers;
    for (const char16_t* uf : {u"SP", u"AN"}) {
        servers += QStringLiteral("[%1]\r\nnfeConsultaDFe=%2\r\n").arg(QString::fromUtf16(uf), distributionUrl);
        if (!eventUrl.isEmpty())
            servers += QStringLiteral("nfeRecepcaoEvento4=%1\r\n").arg(eventUrl);
    }
    testenv::writeBytes(folder.file(QStringLiteral("nfeServidoresProd.ini")), servers.toUtf8());
}
