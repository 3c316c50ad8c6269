#pragma once

// A polled ERP for whole runs: in the PostgreSQL fixture, an API row of its own with two companies, each with an
// NF-e and a CT-e resource; a program folder whose components call the local HTTPS stand-in with the test company
// certificate; and a stand-in that answers every distribution query with one full document for the company under
// the next NSU (the asked one + 3, or + the documents when more), recording who asked with which NSU.
//
// Other tests commit resources of the same API name at the same time. A pass scans them all, so the scanning
// session hides every other API row inside a transaction of its own (hideOtherApis); the workers, on their own
// sessions, still see everything committed.

#include "app/intakedocs.h"
#include "db/connection.h"
#include "support/pgtest.h"
#include "support/taxservice.h"
#include "support/testenv.h"
#include "support/testpki.h"

#include <QDir>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace polledworld {

using namespace Qt::StringLiterals;

inline const QString kNfePath = u"/ws/NFeDistribuicaoDFe.asmx"_s;
inline const QString kCtePath = u"/ws/CTeDistribuicaoDFe.asmx"_s;

// Twelve digits followed by the two check digits of a CNPJ.
inline QString withCheckDigits(QString digits)
{
    for (int round = 0; round < 2; ++round) {
        int sum = 0;
        int weight = 2;
        for (int i = int(digits.size()) - 1; i >= 0; --i) {
            sum += digits.at(i).digitValue() * weight;
            weight = weight == 9 ? 2 : weight + 1;
        }
        const int rest = sum % 11;
        digits += QString::number(rest < 2 ? 0 : 11 - rest);
    }
    return digits;
}

// One distribution query the stand-in answered.
struct Ask {
    QString model; // "NFe" or "CTe"
    QString cnpj;
    QString ultNsu;
    QString answeredUltNsu;
};

class World {
public:
    struct Company {
        qint64 code;
        QString cnpj;
        qint64 nfeResource;
        qint64 cteResource;
    };

    // Seeds the rows (committed) with the given pointer, writes the program folder and scripts the stand-in.
    World(db::Connection& connection, const QString& pointer, int companyCount = 2, int documentsPerAnswer = 1)
        : m_connection(connection)
        , m_base(QRandomGenerator::global()->bounded(100000, 900000))
        , m_documentsPerAnswer(documentsPerAnswer)
    {
        for (int n = 1; n <= companyCount; ++n) {
            const qint64 code = qint64(m_base) * 10 + n;
            // Resource ids are 64-bit: these lie beyond 32 bits.
            const qint64 resource = (qint64(1) << 34) + qint64(m_base) * 10 + n * 2;
            m_companies.append({code,
                                withCheckDigits(u"%1%2"_s.arg(code, 8, 10, QChar(u'0')).arg(n, 4, 10, QChar(u'0'))),
                                resource, resource + 1});
        }
        seed(pointer);
        writeProgramFolder();
        m_service.setFallback([this](const taxservice::RecordedRequest& request, taxservice::Answer& answer) {
            return respond(request, answer);
        });
    }

    ~World()
    {
        try {
            removeRows();
        } catch (...) {
        }
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    [[nodiscard]] const QList<Company>& companies() const { return m_companies; }
    [[nodiscard]] qint64 apiId() const { return m_base; }
    [[nodiscard]] const testenv::ProgramFolder& folder() const { return m_folder; }
    [[nodiscard]] taxservice::TaxService& service() { return m_service; }

    // From here until its transaction ends, the scanning session sees no resource of another API.
    void hideOtherApis(db::Connection& scan) const
    {
        if (!scan.connected())
            scan.connect();
        scan.startTransaction();
        scan.execDirect(u"UPDATE plinsa_mat.integracao_api SET nome = 'fora do teste' "
                        u"WHERE nome = 'Distribuição DFe' AND id_integracao_api <> %1"_s.arg(m_base));
    }

    // Holds every later answer back this long (a slow service).
    void delayAnswers(int milliseconds) { m_delayMs = milliseconds; }

    [[nodiscard]] QList<Ask> asks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asks;
    }

    // "ultima_mensagem|ponteiro_integracao" of a resource, as committed.
    [[nodiscard]] QString resourceRow(qint64 id) const
    {
        return pgtest::scalar(m_connection,
                              u"SELECT ultima_mensagem, ponteiro_integracao FROM plinsa_mat.integracao_recurso "
                              u"WHERE id_integracao_recurso = %1"_s.arg(id));
    }

    // The company's consultation rows as "model|NSU", oldest first.
    // The company's returned-document rows as "model|NSU|key", by NSU.
    [[nodiscard]] QStringList documents(qint64 code) const
    {
        return pgtest::rows(m_connection, u"SELECT tipo_consulta, nsu, chave FROM plinsa_fis.mde_consultaretorno "
                                          u"WHERE codigo_empresa = %1 ORDER BY tipo_consulta, nsu"_s.arg(code));
    }

    [[nodiscard]] QStringList consultations(qint64 code) const
    {
        return pgtest::rows(m_connection, u"SELECT tipo_consulta, ultimo_nsu FROM plinsa_fis.mde_consultarealizada "
                                          u"WHERE codigo_empresa = %1 ORDER BY id_mdeconsultarealizada"_s.arg(code));
    }

private:
    void exec(const QString& statement) { m_connection.execDirect(statement); }

    void seed(const QString& pointer)
    {
        removeRows();
        const testpki::Files& pki = testpki::files();
        exec(u"INSERT INTO plinsa_mat.integracao_api VALUES (%1, 'Distribuição DFe')"_s.arg(m_base));
        for (const Company& c : m_companies) {
            exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', 'SP')"_s.arg(c.code).arg(c.cnpj));
            exec(u"INSERT INTO plinsa_nfe.parametros VALUES (%1, '%2', '%3')"_s.arg(c.code).arg(pki.companyPfx,
                                                                                                pki.password));
            for (const auto& [id, model] : {std::pair{c.nfeResource, u"NFe"_s}, std::pair{c.cteResource, u"CTe"_s}})
                exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, %2, 'T', '%3', '%4', 60, '%5', NULL, "
                     u"NULL)"_s.arg(id)
                         .arg(m_base)
                         .arg(c.cnpj, model, pointer));
        }
    }

    void removeRows()
    {
        for (const Company& c : m_companies) {
            exec(u"DELETE FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso IN (%1, %2)"_s
                     .arg(c.nfeResource)
                     .arg(c.cteResource));
            exec(u"DELETE FROM plinsa_fis.mde_xmlnfe WHERE id_mdeconsultaretorno IN (SELECT id_mdeconsultaretorno "
                 u"FROM plinsa_fis.mde_consultaretorno WHERE codigo_empresa = %1)"_s.arg(c.code));
            for (const char* table : {"mde_consultaretorno", "mde_consultarealizada"})
                exec(u"DELETE FROM plinsa_fis.%1 WHERE codigo_empresa = %2"_s.arg(QLatin1String(table)).arg(c.code));
            exec(u"DELETE FROM plinsa_nfe.parametros WHERE codigo_empresa = %1"_s.arg(c.code));
            exec(u"DELETE FROM plinsa_fis.empresa WHERE codigo_empresa = %1"_s.arg(c.code));
        }
        exec(u"DELETE FROM plinsa_mat.integracao_api WHERE id_integracao_api = %1"_s.arg(m_base));
    }

    void writeProgramFolder()
    {
        const testpki::Files& pki = testpki::files();
        const QString esquemas = m_folder.file(u"Esquemas/vm60/"_s);
        testenv::writeBytes(m_folder.file(u"nfeConfig.ini"_s),
                            "[NFE]\r\nUF=SP\r\nAmbiente=1\r\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() +
                                "\r\nDiretorioEsquemas=" + m_folder.file(u"Esquemas"_s).toUtf8() + "\r\n");
        const QString schemas = QDir(esquemas).relativeFilePath(testenv::sharedPath(u"schemas"_s));
        testenv::writeBytes(esquemas + u"Mapping.txt"_s, (u"[ValidarXML]\r\nDISTRIBUICAODFE="_s + schemas +
                                                          u"/PL_NFeDistDFe_102/distDFeInt_v1.01.xsd\r\n"_s)
                                                             .toUtf8());
        const QString cteEsquemas = m_folder.file(u"Esquemas/3.00/"_s);
        testenv::writeBytes(cteEsquemas + u"MappingCTe.txt"_s,
                            (u"[ValidarXML]\r\nCONSULTADFE="_s +
                             QDir(cteEsquemas).relativeFilePath(testenv::sharedPath(u"schemas"_s)) +
                             u"/PL_CTeDistDFe_100/distDFeInt_v1.00.xsd\r\n"_s)
                                .toUtf8());
        testenv::writeBytes(m_folder.file(u"cteConfig.ini"_s),
                            "[CTE]\r\nUF=SP\r\nAmbiente=1\r\nArquivoCadeiaCertificados=" + pki.caCertPem.toUtf8() +
                                "\r\n");
        QString nfeServers;
        for (const char16_t* uf : {u"SP", u"AN"})
            nfeServers += u"[%1]\r\nnfeConsultaDFe=%2\r\n"_s.arg(QString::fromUtf16(uf), m_service.url(kNfePath));
        testenv::writeBytes(m_folder.file(u"nfeServidoresProd.ini"_s), nfeServers.toUtf8());
        testenv::writeBytes(m_folder.file(u"cteServidoresProd.ini"_s),
                            (u"[SP]\r\nCTeDistribuicaoDFe=%1\r\n"_s.arg(m_service.url(kCtePath))).toUtf8());
    }

    bool respond(const taxservice::RecordedRequest& request, taxservice::Answer& answer)
    {
        const bool nfe = request.path == kNfePath;
        if (!nfe && request.path != kCtePath)
            return false;
        static const QRegularExpression cnpjTag(u"<CNPJ>(\\d+)</CNPJ>"_s);
        static const QRegularExpression nsuTag(u"<ultNSU>(\\d+)</ultNSU>"_s);
        const QString body = QString::fromUtf8(request.body);
        Ask ask{nfe ? u"NFe"_s : u"CTe"_s, cnpjTag.match(body).captured(1), nsuTag.match(body).captured(1), {}};
        ask.answeredUltNsu =
            u"%1"_s.arg(ask.ultNsu.toLongLong() + std::max(3, m_documentsPerAnswer), 15, 10, QChar(u'0'));
        // Full documents the company receives (NF-e) or takes (CT-e), the last under the new NSU.
        QList<intakedocs::Doc> docs;
        for (int i = m_documentsPerAnswer - 1; i >= 0; --i) {
            const QString nsu = intakedocs::nsu(int(ask.answeredUltNsu.toLongLong()) - i);
            const qint64 tag = ask.cnpj.left(8).toLongLong() * 1000 + nsu.toLongLong();
            const QString key =
                intakedocs::nfeKey(intakedocs::kIssuer, 1, tag % 1000000000, tag, nfe ? u"55"_s : u"57"_s);
            docs.append(
                nfe ? intakedocs::Doc{nsu, intakedocs::kProcNFe,
                                      intakedocs::nfeFull(key, intakedocs::kIssuer, ask.cnpj, u"150.00"_s)}
                    : intakedocs::Doc{nsu, intakedocs::kProcCTe, intakedocs::cteFull(key, 3, {{}, {}, {}, ask.cnpj})});
        }
        const QByteArray document =
            (nfe ? intakedocs::nfeAnswer(docs, ask.answeredUltNsu) : intakedocs::cteAnswer(docs, ask.answeredUltNsu))
                .section(u'>', 1) // without the XML declaration
                .toUtf8();
        answer = nfe ? taxservice::Answer::soap12(document, "nfeDistDFeInteresseResult",
                                                  "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe")
                     : taxservice::Answer::soap11(document, "cteDistDFeInteresseResult",
                                                  "http://www.portalfiscal.inf.br/cte/wsdl/CTeDistribuicaoDFe");
        if (m_delayMs > 0)
            answer = answer.delayed(m_delayMs);
        const std::lock_guard lock(m_mutex);
        m_asks.append(ask);
        return true;
    }

    db::Connection& m_connection;
    const int m_base;
    const int m_documentsPerAnswer;
    QList<Company> m_companies;
    testenv::ProgramFolder m_folder;
    taxservice::TaxService m_service;
    std::atomic<int> m_delayMs{0};
    mutable std::mutex m_mutex;
    QList<Ask> m_asks;
};

} // namespace polledworld
