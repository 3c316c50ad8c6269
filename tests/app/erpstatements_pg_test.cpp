// The ERP's statements as PostgreSQL receives them, run for real against the fixture's server, and the binding
// policy seen through them.
#include "app/columntext.h"
#include "app/erpstatements.h"
#include "app/sequence.h"
#include "db/databaseerror.h"
#include "support/pgtest.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Fixture for running the ERP's statements on PostgreSQL. Tests build each statement for this
// connection's dialect through d() and run it with execute() or exec(). Everything runs in the one
// transaction opened in SetUp, so a later statement in a test sees rows written earlier in the
// same test.
class ErpStatementsPg : public pgtest::PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        // The base SetUp may skip or fail the test; returning here leaves company at 0 and opens
        // no transaction.
        if (IsSkipped() || HasFailure())
            return;
        // Each test works on its own company codes and keys and rolls everything back, so tests running at the
        // same time on the same server never see each other's rows.
        company = QRandomGenerator::global()->bounded(100000, 900000);
        // The transaction is opened before any statement runs, so every row a test writes falls
        // under TearDown's rollback.
        connection->startTransaction();
    }

    void TearDown() override
    {
        // The connection may be null, or have no transaction open, when SetUp returned early; only
        // a transaction actually open is rolled back, and this happens before the base TearDown.
        if (connection && connection->inTransaction())
            connection->rollback();
        PostgresTest::TearDown();
    }

    const db::Dialect& d() const { return connection->dialect(); }
    QString key(int n) const
    {
        // Builds a 44-character key: 25 fixed digits, the company padded to 6, then n padded to
        // 13. For company 123456 and n 1 the tail is "123456" followed by "0000000000001".
        // bounded(100000, 900000) always gives six digits, so the company part is never padded,
        // and each (company, n) pair gives a distinct key.
        return u"3525031234567800019955001%1%2"_s.arg(company, 6, 10, QChar(u'0')).arg(n, 13, 10, QChar(u'0'));
    }

    // Runs a literal statement and discards its rows; used for fixture rows that no ERP statement
    // writes.
    void exec(const QString& statement) { pgtest::rows(*connection, statement); }
    // The callback runs between setSql and execute, so it binds the names of the statement just
    // set. Each call uses a fresh query, so nothing carries over between calls.
    void execute(const QStringList& lines, const std::function<void(db::Query&)>& binds)
    {
        db::Query q(*connection);
        q.setSql(lines);
        binds(q);
        q.execute();
    }

    // A consultation row of this company, as a cycle records it.
    void insertConsultation(const QString& model, const QString& nsu)
    {
        db::Query seq(*connection);
        // The id comes from its own query, so the insert query holds only the insert.
        const QString id = app::GetSequence(seq, app::ErpSequence::ConsultaRealizada);
        execute(app::sql::consultaRealizadaInsert(d()), [&](db::Query& q) {
            q.bindText(u"id_mdeconsultarealizada"_s, id);
            q.bindInteger(u"codigo_empresa"_s, company);
            q.bindText(u"tipo_consulta"_s, model);
            q.bindText(u"ultimo_nsu"_s, nsu);
            // An empty nsu still gives the non-empty text "|" here, while ultimo_nsu is bound
            // empty.
            q.bindText(u"webservice_retorno"_s, nsu + u"|"_s);
        });
    }

    // Random six-digit code set in SetUp; tests reuse it as company code, resource id and row id.
    qint64 company = 0;
};

// A row of mde_consultaretorno with sample values; returns its id.
QString insertReturnedRow(db::Connection& c, qint64 company, const QString& key, qint64 nsu, bool full,
                          const QDateTime& dhemi = QDateTime(QDate(2025, 3, 10), QTime(14, 0)))
{
    // The sequence is read on its own query so that the insert query below holds only the insert.
    db::Query select(c);
    const QString id = app::GetSequence(select, app::ErpSequence::ConsultaRetorno);
    db::Query q(c);
    // full comes from the caller, while cte and imported are always false here; the first test
    // shows how these three choose the flag columns.
    q.setSql(app::sql::returnedRowInsert(c.dialect(), full, false, false));
    q.bindText(u"id_mdeconsultaretorno"_s, id);
    q.bindInteger(u"codigo_empresa"_s, company);
    // The consultation id is fixed at 1 for every returned row this helper writes.
    q.bindInteger(u"id_mdeconsultarealizada"_s, 1);
    q.bindInteger(u"nsu"_s, nsu);
    q.bindText(u"chave"_s, key);
    q.bindText(u"handle"_s, u"000000000000100"_s);
    q.bindDateTime(u"dhemi"_s, dhemi);
    q.bindText(u"tipo_consulta"_s, u"NFE"_s);
    q.bindText(u"serie"_s, u"1"_s);
    q.bindText(u"nnf"_s, u"1234"_s);
    q.bindText(u"situacao_nfe"_s, u"AUTORIZADA"_s);
    q.bindText(u"valor_total"_s, u"1500.25"_s);
    q.bindText(u"cnpj_emitente"_s, u"12345678000199"_s);
    // A null QString is bound so that the row stores NULL, which BindingPolicyRoundTrips checks.
    q.bindText(u"nome_emitente"_s, QString());
    // The key is echoed into the return text, so rows written with different keys stay
    // distinguishable.
    q.bindText(u"webservice_retorno"_s, u"ConsultaDFe: "_s + key);
    q.execute();
    return id;
}

// Runs every app::sql statement once with sample binds against the real schema, then runs
// returnedRowInsert in all eight flag combinations and checks the flags it writes.
TEST_F(ErpStatementsPg, EveryStatementRunsWithSampleBinds)
{
    const QString k = key(1);
    const QString rowId = insertReturnedRow(*connection, company, k, 101, false);
    // Resource row with id equal to company and the CNPJ column also set to company, so the
    // resource updates bound with id = company find a row.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', '%2', 'NFe', 30, NULL, NULL, NULL)"_s
             .arg(company)
             .arg(company));

    struct Case {
        const char* name;
        QStringList lines;
        std::function<void(db::Query&)> binds;
        // True for statements that return rows, which are run with open(); false for those run
        // with execute().
        bool opens;
    };
    // Taken once so every case binds the same time.
    const QDateTime now = QDateTime::currentDateTime();
    const auto none = [](db::Query&) {};
    const std::vector<Case> cases = {
        {"sequence", app::sql::sequenceNextValue(d(), u"plinsa_fis.sq_xmlnfe"_s), none, true},
        {"resource error update", app::sql::resourceErrorUpdate(d()),
         [&](db::Query& q) {
             q.bindText(u"xMotivo"_s, u"|EXCEPTION: falha"_s);
             q.bindInteger(u"id"_s, company);
         },
         false},
        {"resource update 138", app::sql::resourcePointerUpdate(d(), true),
         [&](db::Query& q) {
             q.bindDateTime(u"data_hora"_s, now);
             q.bindText(u"ultima_mensagem"_s, u"138|Documento localizado|1|2"_s);
             q.bindInteger(u"id"_s, company);
         },
         false},
        {"resource update other", app::sql::resourcePointerUpdate(d(), false),
         [&](db::Query& q) {
             q.bindDateTime(u"data_hora"_s, now);
             q.bindText(u"ultima_mensagem"_s, u"137|Nenhum documento localizado|1|1"_s);
             q.bindInteger(u"id"_s, company);
         },
         false},
        {"consultation row", app::sql::consultaRealizadaInsert(d()),
         [&](db::Query& q) {
             q.bindText(u"id_mdeconsultarealizada"_s, u"%1"_s.arg(company));
             q.bindInteger(u"codigo_empresa"_s, company);
             q.bindText(u"tipo_consulta"_s, u"NFE"_s);
             q.bindText(u"ultimo_nsu"_s, u"000000000000101"_s);
             q.bindText(u"webservice_retorno"_s, u"000000000000101|000000000000200"_s);
         },
         false},
        {"pending acknowledgement", app::sql::pendingAcknowledgementSelect(d()),
         [&](db::Query& q) {
             // The company code is bound as text here, as an integer elsewhere and as a float for
             // the last NSU. Running them all shows that each of these bind types reaches
             // PostgreSQL in a form its statement accepts.
             q.bindText(u"codigo_empresa"_s, QString::number(company));
             q.bindText(u"chave_acesso"_s, k);
         },
         true},
        {"acknowledgement pending", app::sql::acknowledgementOutcomeUpdate(d(), true),
         [&](db::Query& q) {
             q.bindText(u"webservice_retorno"_s, u"596|Thread Manifesto Ciência: Rejeição"_s);
             // rowId is decimal text from the sequence; toLongLong turns it back into the integer
             // id.
             q.bindInteger(u"id"_s, rowId.toLongLong());
         },
         false},
        {"acknowledgement confirmed", app::sql::acknowledgementOutcomeUpdate(d(), false),
         [&](db::Query& q) {
             q.bindText(u"webservice_retorno"_s, u"135|Thread Manifesto Ciência: Evento registrado"_s);
             q.bindInteger(u"id"_s, rowId.toLongLong());
         },
         false},
        {"history", app::sql::manifestHistoryInsert(d()),
         [&](db::Query& q) {
             q.bindText(u"id_historico_manifesto"_s, u"%1"_s.arg(company));
             q.bindText(u"chave_acesso"_s, k);
             q.bindText(u"evento"_s, u"2"_s);
             q.bindText(u"webservice_retorno"_s, u"Thread: Manifesto Ciência: ok"_s);
         },
         false},
        {"company key row", app::sql::companyKeyRowSelect(d()),
         [&](db::Query& q) {
             q.bindInteger(u"codigo_empresa"_s, company);
             q.bindText(u"chave_acesso"_s, k);
         },
         true},
        {"entry notes", app::sql::entryNoteCount(d()),
         [&](db::Query& q) {
             q.bindText(u"tipo_consulta"_s, u"NFE"_s);
             q.bindText(u"chave_acesso"_s, k);
         },
         true},
        {"handle and nsu", app::sql::handleNsuSelect(d()),
         [&](db::Query& q) {
             q.bindInteger(u"codigo_empresa"_s, company);
             q.bindText(u"chave_acesso"_s, k);
         },
         true},
        {"complete with text", app::sql::completeRowWithTextUpdate(d()),
         [&](db::Query& q) {
             q.bindText(u"webservice_retorno"_s, u"Handle/Nsu Anterior: 1/2 - Handle/Nsu Novo 3/4"_s);
             q.bindInteger(u"id"_s, rowId.toLongLong());
         },
         false},
        {"xml by key", app::sql::xmlByKeySelect(d()), [&](db::Query& q) { q.bindText(u"chave_acesso"_s, k); }, true},
        {"row by key", app::sql::rowIdByKeySelect(d()),
         [&](db::Query& q) {
             q.bindText(u"chave_acesso"_s, k);
             q.bindInteger(u"codigo_empresa"_s, company);
         },
         true},
        {"xml insert", app::sql::xmlInsert(d()),
         [&](db::Query& q) {
             q.bindText(u"id_xmlnfe"_s, u"%1"_s.arg(company));
             q.bindText(u"chave"_s, k);
             q.bindText(u"id_mdeconsultaretorno"_s, rowId);
             q.bindText(u"tipo_consulta"_s, u"NFE"_s);
             // The CLOB bind carries a trailing CRLF.
             q.bindClob(u"arquivo_xml"_s, u"<nfeProc/>\r\n"_s);
         },
         false},
        {"complete", app::sql::completeRowUpdate(d()),
         [&](db::Query& q) { q.bindInteger(u"id"_s, rowId.toLongLong()); }, false},
        {"resource query", app::sql::resourceQuery(d()), none, true},
        {"last nsu", app::sql::lastNsuQuery(d()),
         [&](db::Query& q) {
             q.bindText(u"tipo_consulta"_s, u"NFe"_s);
             // A six-digit company code is exact as a double, so the float bind loses nothing.
             q.bindFloat(u"codigo_empresa"_s, double(company));
         },
         true},
        {"recorded nsu", app::sql::recordedNsuCount(d()),
         [&](db::Query& q) {
             q.bindText(u"tipo_consulta"_s, u"NFE"_s);
             q.bindInteger(u"codigo_empresa"_s, company);
             q.bindText(u"ultimo_nsu"_s, u"000000000000101"_s);
         },
         true},
        {"nls", app::sql::setNlsParameters(d()), none, false},
        {"company", app::sql::setEmpresa(d()), [&](db::Query& q) { q.bindFloat(u"empresa"_s, 7.0); }, false},
        {"login company", app::sql::loginSetEmpresa(d()), [&](db::Query& q) { q.bindText(u"EMPRESA"_s, u"7"_s); },
         false},
    };
    // All cases share the fixture's transaction, so rows written by earlier cases are visible to
    // later ones.
    for (const Case& c : cases) {
        // Names the failing case in the output, since all cases run in one loop.
        SCOPED_TRACE(c.name);
        db::Query q(*connection);
        q.setSql(c.lines);
        c.binds(q);
        EXPECT_NO_THROW(c.opens ? q.open() : q.execute());
    }
    // Eight combinations of full, cte and imported; each writes its own row.
    for (bool full : {false, true}) {
        for (bool cte : {false, true}) {
            for (bool imported : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "insert full=" << full << " cte=" << cte << " imported=" << imported);
                db::Query select(*connection);
                // Each combination gets a fresh id, while all eight rows carry the same key(2).
                const QString id = app::GetSequence(select, app::ErpSequence::ConsultaRetorno);
                db::Query q(*connection);
                q.setSql(app::sql::returnedRowInsert(d(), full, cte, imported));
                q.bindText(u"id_mdeconsultaretorno"_s, id);
                q.bindInteger(u"codigo_empresa"_s, company);
                q.bindInteger(u"id_mdeconsultarealizada"_s, 1);
                q.bindInteger(u"nsu"_s, 5);
                q.bindText(u"chave"_s, key(2));
                q.bindText(u"handle"_s, u"000000000000004"_s);
                q.bindDateTime(u"dhemi"_s, now);
                q.bindText(u"tipo_consulta"_s, cte ? u"CTE"_s : u"NFE"_s);
                for (const char* name : {"serie", "nnf", "situacao_nfe", "valor_total", "cnpj_emitente",
                                         "nome_emitente", "webservice_retorno"})
                    q.bindText(QString::fromLatin1(name), u"x"_s);
                EXPECT_NO_THROW(q.execute());
                // The six flag columns are concatenated in order, so a single comparison checks
                // them all.
                const QString flags = pgtest::scalar(
                    *connection, u"SELECT cienciaoperacao_confirmada || xml_download || xml_exportado || "
                                 u"arquivo_xml_invalido || chave_importadamanual || ignorar_importacao FROM "
                                 u"plinsa_fis.mde_consultaretorno WHERE id_mdeconsultaretorno = "_s +
                                     id);
                // The first flag is S when full or cte; the next two are S only when full; the
                // fourth is always N; the fifth follows imported; the last is 0. For example,
                // full=false, cte=true, imported=true gives "SNNNS0".
                const QString expected = QString(full || cte ? u'S' : u'N') + (full ? u"SS"_s : u"NN"_s) + u"N"_s +
                                         (imported ? u"S"_s : u"N"_s) + u"0"_s;
                EXPECT_EQ(flags, expected);
            }
        }
    }
}

TEST_F(ErpStatementsPg, SequencesGiveIncreasingIdsAsDecimalText)
{
    // Each of the four ERP sequences is checked in turn.
    for (auto sequence : {app::ErpSequence::ConsultaRealizada, app::ErpSequence::ConsultaRetorno,
                          app::ErpSequence::XmlNfe, app::ErpSequence::HistoricoManifesto}) {
        SCOPED_TRACE(app::sequenceName(sequence).toStdString());
        db::Query q(*connection);
        const QString first = app::GetSequence(q, sequence);
        const QString second = app::GetSequence(q, sequence);
        bool ok1 = false;
        bool ok2 = false;
        // Two reads on the same query object must increase strictly, so GetSequence can be called
        // again on a query it has already used.
        EXPECT_LT(first.toLongLong(&ok1), second.toLongLong(&ok2));
        EXPECT_TRUE(ok1 && ok2) << first.toStdString() << " " << second.toStdString();
        // Formatting the parsed number again must give the same text, so the id has no leading
        // zeros, padding or spaces.
        EXPECT_EQ(first, QString::number(first.toLongLong()));
    }
}

TEST_F(ErpStatementsPg, FailingSequenceReadIsRaisedWithItsSentence)
{
    // Without the ERP role the login has no privilege on the sequences.
    connection->execDirect(u"RESET ROLE"_s);
    db::Query q(*connection);
    try {
        (void)app::GetSequence(q, app::ErpSequence::XmlNfe);
        // Reached only when GetSequence returned instead of throwing.
        FAIL() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(u"Erro ao criar a sequence: "_s)) << e.message().toStdString();
        // The fixed prefix is 26 characters, so a size above 27 means at least two characters of
        // the server's own error follow it.
        EXPECT_GT(e.message().size(), 27);
    }
}

TEST_F(ErpStatementsPg, BindingPolicyRoundTrips)
{
    // An NSU beyond 32 bits, a 48 kB XML with characters outside Latin-1, a wall-clock 14:00, and empty text.
    const QString k = key(3);
    const QString id =
        insertReturnedRow(*connection, company, k, 3000000000LL, true, QDateTime(QDate(2025, 3, 10), QTime(14, 0)));
    db::Query q(*connection);
    q.setSql(app::sql::handleNsuSelect(d()));
    q.bindInteger(u"codigo_empresa"_s, company);
    q.bindText(u"chave_acesso"_s, k);
    q.open();
    ASSERT_FALSE(q.isEmpty());
    // 3,000,000,000 is larger than 2,147,483,647, so this shows the integer bind carries 64 bits
    // and reads back as plain, unpadded text.
    EXPECT_EQ(q.fieldText(u"nsu"_s), u"3000000000"_s);
    EXPECT_EQ(q.fieldText(u"id_mdeconsultaretorno"_s), id);
    // to_char shows the stored wall-clock time unchanged, with no time-zone shift, and shows the
    // null name stored as NULL.
    EXPECT_EQ(pgtest::scalar(*connection, u"SELECT to_char(dhemi, 'dd/mm/yyyy hh24:mi:ss') || '|' || "
                                          u"(nome_emitente IS NULL) FROM plinsa_fis.mde_consultaretorno "
                                          u"WHERE id_mdeconsultaretorno = "_s +
                                              id),
              u"10/03/2025 14:00:00|true"_s);

    QString xml = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<nfeProc>"_s;
    // Grows the text to at least 48 × 1024 = 49,152 UTF-16 units. Each line mixes characters of
    // two, three and four UTF-8 bytes, and the emoji counts as two QString units.
    while (xml.size() < 48 * 1024)
        xml += u"<xProd>Café ÇÃO € — 東京 😀 Ωμέγα</xProd>\r\n"_s;
    xml += u"</nfeProc>\r\n"_s;
    db::Query seq(*connection);
    const QString xmlId = app::GetSequence(seq, app::ErpSequence::XmlNfe);
    db::Query insert(*connection);
    insert.setSql(app::sql::xmlInsert(d()));
    insert.bindText(u"id_xmlnfe"_s, xmlId);
    insert.bindText(u"chave"_s, k);
    insert.bindText(u"id_mdeconsultaretorno"_s, id);
    insert.bindText(u"tipo_consulta"_s, u"nfe"_s);
    insert.bindClob(u"arquivo_xml"_s, xml);
    insert.execute();
    db::Query read(*connection);
    // Read back with a plain SELECT, separate from app::sql, so the comparison sees exactly what
    // was stored.
    read.setSql({u"select arquivo_xml, tipo_consulta from plinsa_fis.mde_xmlnfe where id_xmlnfe = :id"_s});
    read.bindText(u"id"_s, xmlId);
    read.open();
    // Exact equality, CRLFs and characters outside Latin-1 included.
    EXPECT_EQ(read.fieldText(u"arquivo_xml"_s), xml);
    EXPECT_EQ(read.fieldText(u"tipo_consulta"_s), u"NFE"_s);
}

TEST_F(ErpStatementsPg, ResourcePointerIsTheBoundWallClockOrOneHourLater)
{
    // The row starts with NULL pointer and message; both updates below overwrite the same row.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', 'x', 'NFe', 30, NULL, NULL, NULL)"_s.arg(
        company));
    const QDateTime at14(QDate(2025, 3, 10), QTime(14, 0));
    for (bool status138 : {true, false}) {
        execute(app::sql::resourcePointerUpdate(d(), status138), [&](db::Query& q) {
            q.bindDateTime(u"data_hora"_s, at14);
            q.bindText(u"ultima_mensagem"_s, u"m"_s);
            q.bindInteger(u"id"_s, company);
        });
        // The pointer is stored as dd/mm/yyyy hh24:mi:ss text. With status 138 it is the bound
        // 14:00 unchanged; otherwise it is 15:00.
        EXPECT_EQ(pgtest::scalar(*connection, u"SELECT ponteiro_integracao FROM plinsa_mat.integracao_recurso "
                                              u"WHERE id_integracao_recurso = "_s +
                                                  QString::number(company)),
                  status138 ? u"10/03/2025 14:00:00"_s : u"10/03/2025 15:00:00"_s);
    }
    // The failure form takes the database's own clock plus one hour.
    execute(app::sql::resourceErrorUpdate(d()), [&](db::Query& q) {
        q.bindText(u"xMotivo"_s, u"|EXCEPTION: x"_s);
        q.bindInteger(u"id"_s, company);
    });
    const QString pointer =
        pgtest::scalar(*connection, u"SELECT ponteiro_integracao FROM plinsa_mat.integracao_recurso "
                                    u"WHERE id_integracao_recurso = "_s +
                                        QString::number(company));
    // Parsed in the test machine's local time, with the same layout the column uses.
    const QDateTime stored = QDateTime::fromString(pointer, u"dd/MM/yyyy HH:mm:ss"_s);
    ASSERT_TRUE(stored.isValid()) << pointer.toStdString();
    // Allows 120 seconds between the server's clock plus one hour and the local clock plus one
    // hour, so the server and the test machine must agree on time and zone to within two minutes.
    EXPECT_LE(std::abs(stored.secsTo(QDateTime::currentDateTime().addSecs(3600))), 120);
}

TEST_F(ErpStatementsPg, DatabaseTimeIsWhenTheStatementRunsNotWhenTheTransactionBegan)
{
    // A cycle's transaction lasts as long as its documents take; each row takes the time its statement runs.
    exec(u"SELECT 1 FROM pg_sleep(1.5)"_s);
    const QString k = key(5);
    const QString rowId = insertReturnedRow(*connection, company, k, 7, false);
    // The consultation and history rows both take the company code as their id, which the SELECTs
    // below rely on.
    execute(app::sql::consultaRealizadaInsert(d()), [&](db::Query& q) {
        q.bindText(u"id_mdeconsultarealizada"_s, QString::number(company));
        q.bindInteger(u"codigo_empresa"_s, company);
        q.bindText(u"tipo_consulta"_s, u"NFE"_s);
        q.bindText(u"ultimo_nsu"_s, u"000000000000007"_s);
        q.bindText(u"webservice_retorno"_s, u"x"_s);
    });
    execute(app::sql::manifestHistoryInsert(d()), [&](db::Query& q) {
        q.bindText(u"id_historico_manifesto"_s, QString::number(company));
        q.bindText(u"chave_acesso"_s, k);
        q.bindText(u"evento"_s, u"2"_s);
        q.bindText(u"webservice_retorno"_s, u"x"_s);
    });
    // The resource row is inserted after the pause, just before the error update that sets its
    // pointer from the server's clock.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', 'x', 'NFe', 30, NULL, NULL, NULL)"_s.arg(
        company));
    execute(app::sql::resourceErrorUpdate(d()), [&](db::Query& q) {
        q.bindText(u"xMotivo"_s, u"|EXCEPTION: x"_s);
        q.bindInteger(u"id"_s, company);
    });

    const QString id = QString::number(company);
    const std::vector<std::pair<const char*, QString>> stored = {
        {"returned row", u"SELECT data_hora_criacao FROM plinsa_fis.mde_consultaretorno "
                         u"WHERE id_mdeconsultaretorno = "_s +
                             rowId},
        {"consultation row", u"SELECT ultima_datahora FROM plinsa_fis.mde_consultarealizada "
                             u"WHERE id_mdeconsultarealizada = "_s +
                                 id},
        {"history row", u"SELECT data_evento FROM plinsa_nfe.historico_manifesto "
                        u"WHERE id_historico_manifesto = "_s +
                            id},
        {"pointer after a failure, less its hour",
         u"SELECT CAST(to_timestamp(ponteiro_integracao, 'dd/mm/yyyy hh24:mi:ss') AS timestamp) - interval '1 hour' "
         u"FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = "_s +
             id},
    };
    for (const auto& [name, select] : stored) {
        SCOPED_TRACE(name);
        // Later than the transaction's start by the pause, whole seconds, and not in the future.
        EXPECT_EQ(pgtest::scalar(*connection, u"SELECT (t > LOCALTIMESTAMP(0)) || '|' || "
                                              u"(t = date_trunc('second', t)) || '|' || "
                                              u"(t <= CAST(clock_timestamp() AS timestamp)) FROM ("_s +
                                                  select + u") s(t)"_s),
                  u"true|true|true"_s);
    }
}

TEST_F(ErpStatementsPg, HistoryRecordsTheConnectedUserAndEmptyTextAsNull)
{
    const QString k = key(4);
    execute(app::sql::manifestHistoryInsert(d()), [&](db::Query& q) {
        q.bindText(u"id_historico_manifesto"_s, QString::number(company));
        q.bindText(u"chave_acesso"_s, k);
        q.bindText(u"evento"_s, u"2"_s);
        // A null QString, so that webservice_retorno should be stored as NULL.
        q.bindText(u"webservice_retorno"_s, QString());
    });
    // usuario must equal the login user named in the test environment. justificativa is never
    // bound, so it is NULL, and the empty return text is NULL too.
    EXPECT_EQ(
        pgtest::scalar(*connection, u"SELECT usuario || '|' || evento || '|' || (justificativa IS NULL) || '|' || "
                                    u"(webservice_retorno IS NULL) || '|' || (data_evento IS NOT NULL) FROM "
                                    u"plinsa_nfe.historico_manifesto WHERE id_historico_manifesto = "_s +
                                        QString::number(company)),
        pgtest::env("TAVORIM_PG_USER") + u"|2|true|true|true"_s);
}

TEST_F(ErpStatementsPg, LastNsuIsTheNewestRowPaddedAndAbsentWithoutRows)
{
    const auto lastNsu = [&](const QString& model) {
        db::Query q(*connection);
        q.setSql(app::sql::lastNsuQuery(d()));
        q.bindText(u"tipo_consulta"_s, model);
        q.bindFloat(u"codigo_empresa"_s, double(company));
        q.open();
        return q.isEmpty() ? u"<none>"_s : q.fieldText(u"ultimo_nsu"_s);
    };
    EXPECT_EQ(lastNsu(u"NFe"_s), u"<none>"_s);
    // Two NFE rows (5, then 1234) and two CTE rows (99, then an empty NSU), each with its own
    // sequence id.
    for (const auto& [nsu, model] : {std::pair{u"5"_s, u"NFE"_s}, std::pair{u"1234"_s, u"NFE"_s},
                                     std::pair{u"99"_s, u"CTE"_s}, std::pair{QString(), u"CTE"_s}}) {
        insertConsultation(model, nsu);
    }
    // The mixed-case model "NFe" finds the "NFE" rows, and 1234 comes back left-padded to 15
    // digits.
    EXPECT_EQ(lastNsu(u"NFe"_s), u"000000000001234"_s);
    // An empty NSU is stored as NULL, as Oracle stores it, and reads back empty rather than as zeros.
    EXPECT_EQ(lastNsu(u"CTe"_s), QString());
}

TEST_F(ErpStatementsPg, RecordedNsuIsFoundPaddedOrNotForItsCompanyAndModelOnly)
{
    const auto recorded = [&](const QString& model, qint64 code, const QString& nsu) {
        db::Query q(*connection);
        q.setSql(app::sql::recordedNsuCount(d()));
        q.bindText(u"tipo_consulta"_s, model);
        q.bindInteger(u"codigo_empresa"_s, code);
        q.bindText(u"ultimo_nsu"_s, nsu);
        q.open();
        // qtd is the count of matching consultation rows.
        return q.fieldInteger(u"qtd"_s);
    };
    for (const auto& [nsu, model] : {std::pair{u"000000000006811"_s, u"NFE"_s}, std::pair{u"125"_s, u"NFE"_s},
                                     std::pair{u"000000000000777"_s, u"CTE"_s}}) {
        insertConsultation(model, nsu);
    }
    // The model matches regardless of case, and a padded NSU matches the padded value stored.
    EXPECT_EQ(recorded(u"NFe"_s, company, u"000000000006811"_s), 1);
    // An unpadded NSU matches the padded value stored.
    EXPECT_EQ(recorded(u"NFE"_s, company, u"6811"_s), 1);
    // A padded NSU matches the unpadded "125" stored.
    EXPECT_EQ(recorded(u"NFE"_s, company, u"000000000000125"_s), 1);
    // The CTE row is not counted under NFE.
    EXPECT_EQ(recorded(u"NFE"_s, company, u"000000000000777"_s), 0);
    EXPECT_EQ(recorded(u"CTe"_s, company, u"777"_s), 1);
    // The same NSU under another company code is not counted.
    EXPECT_EQ(recorded(u"NFE"_s, company + 1, u"000000000006811"_s), 0);
    // An adjacent NSU is not counted.
    EXPECT_EQ(recorded(u"NFE"_s, company, u"000000000006812"_s), 0);
}

TEST_F(ErpStatementsPg, ResourceQueryFilters)
{
    // Companies 1-3 of this test; CNPJs unique to it.
    const qint64 c1 = company * 10 + 1;
    const qint64 c2 = company * 10 + 2;
    const qint64 c3 = company * 10 + 3;
    const QString shared = u"S%1"_s.arg(company);
    const QString alone = u"A%1"_s.arg(company);
    // Note the argument order: c2 (SP) is inserted before c1 (MG), both with the shared CNPJ; c3
    // (AM) holds the lone CNPJ.
    exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', 'SP'), (%3, '%2', 'MG'), (%4, '%5', 'AM')"_s.arg(c2)
             .arg(shared)
             .arg(c1)
             .arg(c3)
             .arg(alone));
    // Certificate path and password are stored for c1 only.
    exec(u"INSERT INTO plinsa_nfe.parametros VALUES (%1, '/cert/a.pfx', 'segredo')"_s.arg(c1));
    const qint64 r = company * 10;
    // Five resources: r+1 NFe with message 138; r+2 CTe with 137 and its own certificate; r+3
    // marked 'M'; r+4 under API 2; r+5 MDFe with an empty pointer and an empty certificate.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES "
         u"(%1, 1, 'T', '%2', 'NFe', 30, '10/03/2025 14:00:00', '138|ok|1|2', NULL),"
         u"(%3, 1, 'T', '%2', 'CTe', 30, '10/03/2025 14:00:00', '137|nada|1|1', '/cert/b.pfx'),"
         u"(%4, 1, 'M', '%5', 'NFe', 30, '10/03/2025 14:00:00', NULL, NULL),"
         u"(%6, 2, 'T', '%5', 'NFe', 30, '10/03/2025 14:00:00', NULL, NULL),"
         u"(%7, 1, 'T', '%2', 'MDFe', 30, '', '138|ok|1|2', '')"_s.arg(r + 1)
             .arg(shared)
             .arg(r + 2)
             .arg(r + 3)
             .arg(alone)
             .arg(r + 4)
             .arg(r + 5));
    db::Query q(*connection);
    q.setSql(app::sql::resourceQuery(d()));
    q.open();
    QStringList mine;
    // The query returns every resource on the server, so rows are kept only when they carry one of
    // this test's CNPJs.
    for (; !q.eof(); q.next()) {
        // The stored_procedure column holds the CNPJ given as the fourth value of the resource
        // insert.
        const QString cnpj = q.fieldText(u"stored_procedure"_s);
        if (cnpj != shared && cnpj != alone)
            continue;
        mine.append(QStringList{q.fieldText(u"id_integracao_recurso"_s), q.fieldText(u"nome_recurso"_s),
                                q.fieldText(u"codigo_empresa"_s), q.fieldText(u"uf"_s), q.fieldText(u"fuso_horario"_s),
                                q.fieldText(u"proxima_consulta"_s), q.fieldText(u"fator_consumo"_s),
                                q.fieldText(u"caminho_certificado"_s), q.fieldText(u"senha_certificado"_s)}
                        .join(u'|'));
    }
    // Not "T" and another API: absent. The shared CNPJ comes once per resource, under the lowest code (c1, MG).
    const QString lowest = QString::number(c1);
    // r+1's pointer moves from 14:00 to 14:30 with factor 0. r+2 keeps 14:00 with factor 1 and its
    // own b.pfx, but takes the company's password. -03:00 comes with the MG row.
    EXPECT_EQ(
        mine,
        (QStringList{
            QString::number(r + 1) + u"|NFe|"_s + lowest + u"|MG|-03:00|10/03/2025 14:30:00|0|/cert/a.pfx|segredo"_s,
            QString::number(r + 2) + u"|CTe|"_s + lowest + u"|MG|-03:00|10/03/2025 14:00:00|1|/cert/b.pfx|segredo"_s,
            // Empty text is NULL, as Oracle stores it: no pointer, the company's certificate.
            QString::number(r + 5) + u"|MDFe|"_s + lowest + u"|MG|-03:00||0|/cert/a.pfx|segredo"_s}));
}

TEST_F(ErpStatementsPg, TheLastMessageIsCutToTheColumnsBytes)
{
    // Only the id and API columns are given; the rest take their defaults.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso (id_integracao_recurso, id_integracao_api) VALUES (%1, 1)"_s.arg(
        company));
    // 3,015 characters, 6,015 bytes: fits a column counted in characters, not Oracle's counted in bytes.
    const QString message = u"215|EXCEPTION: "_s + u"ã"_s.repeated(3000);
    const auto update = [&](const QString& text) {
        execute(app::sql::resourceErrorUpdate(d()), [&](db::Query& q) {
            q.bindText(u"xMotivo"_s, text);
            q.bindInteger(u"id"_s, company);
        });
    };
    // The full message is rejected with DatabaseError, and the row is left as it was.
    EXPECT_THROW(update(message), db::DatabaseError);
    // fitColumnBytes keeps whole characters within 4,000 bytes: 15 + 1,992 × 2 = 3,999, while a
    // 1,993rd character would make 4,001.
    update(app::fitColumnBytes(message));
    const QString stored = pgtest::scalar(
        *connection,
        u"SELECT ultima_mensagem FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = %1"_s.arg(company));
    EXPECT_EQ(stored.toUtf8().size(), 3999); // 15 + 1992 whole characters of two bytes
    // The cut text is a prefix of the message; nothing in it is replaced.
    EXPECT_TRUE(message.startsWith(stored));
}

TEST_F(ErpStatementsPg, PointerIsReadAsOracleReadsIt)
{
    const QString cnpj = u"P%1"_s.arg(company);
    // A company row with this CNPJ, so the resource query returns this resource.
    exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', 'SP')"_s.arg(company).arg(cnpj));
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', '%2', 'NFe', 30, NULL, NULL, NULL)"_s
             .arg(company)
             .arg(cnpj));
    struct Case {
        QString pointer;
        QString next; // "!" when the statement fails
    };
    // Single-digit day, month and hour are read, and the next time comes back zero-padded with 30
    // minutes added. A date alone reads as midnight. An empty pointer gives an empty next time.
    const std::vector<Case> cases = {
        {u"10/03/2025 14:00:00"_s, u"10/03/2025 14:30:00"_s},
        {u"1/3/2025 4:05:06"_s, u"01/03/2025 04:35:06"_s},
        {u"10/03/2025"_s, u"10/03/2025 00:30:00"_s},
        {QString(), QString()},
        {u"1/3/2025 14:00:00x"_s, u"!"_s}, // the column holds 19 characters
        {u"1/3/2025 4:00:00 15"_s, u"!"_s},
        {u"2025-03-10 14:00:00"_s, u"!"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer.toStdString());
        // The pointer text is written straight into the SQL; a null QString writes '', which reads
        // back with no next time.
        exec(u"UPDATE plinsa_mat.integracao_recurso SET ponteiro_integracao = '%1' WHERE id_integracao_recurso = %2"_s
                 .arg(c.pointer)
                 .arg(company));
        db::Query q(*connection);
        q.setSql(app::sql::resourceQuery(d()));
        // A pointer that cannot be read makes the whole open fail, rather than that row being
        // skipped.
        if (c.next == u"!"_s) {
            EXPECT_THROW(q.open(), db::DatabaseError);
            continue;
        }
        q.open();
        QStringList next;
        for (; !q.eof(); q.next())
            if (q.fieldText(u"stored_procedure"_s) == cnpj)
                next.append(q.fieldText(u"proxima_consulta"_s));
        // Exactly one row for this CNPJ is expected.
        EXPECT_EQ(next, QStringList{c.next});
    }
}

TEST_F(ErpStatementsPg, NextConsultationFollowsTheLastMessage)
{
    const QString cnpj = u"F%1"_s.arg(company);
    exec(u"INSERT INTO plinsa_fis.empresa VALUES (%1, '%2', 'SP')"_s.arg(company).arg(cnpj));
    // The pointer starts at 14:00 with a NULL message; each case below changes only the message.
    exec(u"INSERT INTO plinsa_mat.integracao_recurso VALUES (%1, 1, 'T', '%2', 'NFe', 30, '10/03/2025 14:00:00', "
         u"NULL, NULL)"_s.arg(company)
             .arg(cnpj));
    struct Case {
        QString message;
        QString next;
    };
    // Status 138 with NSUs 100/200 adds 30 minutes, but 138 with 1370/1400 does not, so the NSU
    // fields count as well as the code. 137, 215 and a bare "EXCEPTION" leave 14:00. The
    // "|EXCEPTION:" form, which the tests bind to resourceErrorUpdate, adds 30 minutes.
    const std::vector<Case> cases = {
        {u"138|Documento localizado|000000000000100|000000000000200"_s, u"10/03/2025 14:30:00"_s},
        {u"137|Nenhum documento localizado|000000000000200|000000000000200"_s, u"10/03/2025 14:00:00"_s},
        {u"215|Rejeição erro desconhecido|Falha no schema XML"_s, u"10/03/2025 14:00:00"_s},
        {u"138|Documento localizado|000000000001370|000000000001400"_s, u"10/03/2025 14:00:00"_s},
        {u"EXCEPTION"_s, u"10/03/2025 14:00:00"_s},
        {u"|EXCEPTION: falha de conexão"_s, u"10/03/2025 14:30:00"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A plain UPDATE sets only ultima_mensagem, so the pointer stays at 14:00 for every case.
        execute({u"UPDATE plinsa_mat.integracao_recurso SET ultima_mensagem = :m WHERE id_integracao_recurso = :id"_s},
                [&](db::Query& q) {
                    q.bindText(u"m"_s, c.message);
                    q.bindInteger(u"id"_s, company);
                });
        db::Query q(*connection);
        q.setSql(app::sql::resourceQuery(d()));
        q.open();
        QStringList next;
        for (; !q.eof(); q.next()) {
            if (q.fieldText(u"stored_procedure"_s) == cnpj)
                next.append(q.fieldText(u"proxima_consulta"_s));
        }
        EXPECT_EQ(next, QStringList{c.next});
    }
}

} // namespace
