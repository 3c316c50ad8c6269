// The worker's cycle on the PostgreSQL fixture with scripted component answers: what each answer leaves in the
// resource row, the consultation record and the log, and how the worker ends on every path.
#include "app/workertest.h"
#include "intakedocs.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>

#include <sys/stat.h>

#include <functional>
#include <optional>

using namespace workertest;
using enginetest::FakeDfeService;

namespace {

// Fixture for the worker's cycle. It builds on WorkerTest and adds one fake company whose NFe
// queries start from kNsu. Each test scripts the fake NFe or CTe service, calls run() or builds a
// ThreadXML itself, and then checks the resource row, the consultation rows, the log lines and the
// files in the company's folder.
class WorkerCycle : public WorkerTest {
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        // When the base setup skipped or failed the test, the company is not built, so nothing is
        // added to a registry that was never prepared.
        if (IsSkipped() || HasFailure())
            return;
        // The fake company carries the record plus its nfe and cte fake services. Setting
        // UltNSUNFe to kNsu means every NFe query sends kNsu, and the answer file is named
        // "<kNsu>-ConsultarDFe-NFe.xml".
        fake = enginetest::fakeCompany(companyData());
        fake.record->UltNSUNFe = kNsu;
        // The record goes into list, the registry that each ThreadXML built in these tests also
        // receives.
        list->AdicionarCnpj(fake.record);
    }

    // Ends with a slash, so callers append file and folder names directly, for example
    // companyFolder() + kNsu + "-ConsultarDFe-NFe.xml".
    [[nodiscard]] QString companyFolder() const { return folder.path() + u"XmlDestinadas/"_s + kCnpj + u"/"_s; }

    // The pointer the database gives an error: its own time plus one hour, near enough to this machine's.
    void expectDatabaseTimePlusOneHour(const QString& pointer)
    {
        // Parses the row's last field in the same dd/MM/yyyy HH:mm:ss form the other cases compare
        // as text. An unparsable pointer stops the check at the ASSERT instead of comparing an
        // invalid date.
        const QDateTime stored = QDateTime::fromString(pointer, u"dd/MM/yyyy HH:mm:ss"_s);
        ASSERT_TRUE(stored.isValid()) << pointer.toStdString();
        // Allows 120 seconds either way around now plus 3600 s. At 10:00:00 here, a stored
        // 11:01:30 passes (90 s off) and a stored 11:02:30 fails (150 s off).
        EXPECT_LT(std::abs(QDateTime::currentDateTime().addSecs(3600).secsTo(stored)), 120) << pointer.toStdString();
    }

    // Rebuilt for each test in SetUp; its record is the one passed to run().
    enginetest::FakeCompany fake;
};

// One query per case. The resource row is reseeded and the consultation rows are deleted between
// cases, so each case starts from the seed and leaves at most one row to check.
TEST_F(WorkerCycle, EachAnswerGivesItsRecordAndLines)
{
    // One event summary: the intake only logs it.
    const QString lote = u"<loteDistDFeInt><docZip NSU=\"000000000000121\" schema=\"resEvento_v1.01.xsd\">H4sI"
                         u"</docZip></loteDistDFeInt>"_s;
    // The key the Unzip stub puts in its event summary; the expected lines of the 138 case repeat
    // it.
    const QString eventKey = u"35240311222333000181550010000001231000001230"_s;
    // Any arguments give the same resEvento, so the single docZip in lote is read as an event
    // summary whatever its payload.
    fake.nfe->setDefault(FakeDfeService::Unzip, [eventKey](const QStringList&) {
        return u"<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\"><chNFe>"_s + eventKey +
               u"</chNFe><tpEvento>110111</tpEvento></resEvento>"_s;
    });
    // A scripted answer and everything it must leave behind: the resource row's message and
    // pointer, the consultation row, and the log lines after the query's fixed lines.
    struct Case {
        const char* name;
        QString answer;
        QString message;  // ultima_mensagem
        QString pointer;  // ponteiro_integracao; "db+1h" for the database's time plus one hour
        QString row;      // the consultation row after its id, "" when none
        QStringList tail; // log lines after the query's own lines
    };
    const QString x138 = u"Documento(s) localizado(s)"_s;
    // The status text of code 589. The rejection cases expect it after "Rejeição erro
    // desconhecido|" in the message and in place of the two NSUs in the consultation row.
    const QString x589 = u"Rejeição: NSU informado superior ao maior NSU da base de dados do Ambiente Nacional"_s;
    // 138, 137 and 656 record ultNSU and maxNSU. 589 and an empty cStat record the motive instead.
    // An answer without dhResp takes the error path with a database-made pointer and no row.
    const std::vector<Case> cases = {
        {"138 with documents",
         answer(u"138"_s, x138, u"000000000000125"_s, u"000000000000130"_s, true, lote),
         u"138|"_s + x138 + u"|000000000000125|000000000000130"_s,
         u"07/03/2024 14:05:09"_s,
         u"NFE|000000000000125|S|000000000000125|000000000000130"_s,
         {u"|updateConsultaDFe|138"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: "_s + x138, u"|Ler Chaves..."_s,
          u"Descompactando XML 1 de 1 - NFe..."_s, u"Chave/Tipo: "_s + eventKey + u"/Evento NFe Resumida"_s,
          u"|Chave: "_s + eventKey + u"|NSU: 000000000000121"_s, u"|Aguardando Próxima Consulta..."_s}},
        {"137 nothing found",
         answer(u"137"_s, u"Nenhum documento localizado"_s, kNsu, kNsu),
         u"137|Nenhum documento localizado|"_s + kNsu + u"|"_s + kNsu,
         u"07/03/2024 15:05:09"_s,
         u"NFE|"_s + kNsu + u"|S|"_s + kNsu + u"|"_s + kNsu,
         {u"|updateConsultaDFe|137"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: Nenhum documento localizado"_s,
          u"|Nenhum Lote DFe Disponível"_s, u"|Aguardando Próxima Consulta..."_s}},
        {"656 misuse",
         answer(u"656"_s, u"Rejeicao: Consumo Indevido"_s, kNsu, u"000000000000200"_s),
         u"656|Rejeicao: Consumo Indevido|"_s + kNsu + u"|000000000000200"_s,
         u"07/03/2024 15:05:09"_s,
         u"NFE|"_s + kNsu + u"|S|"_s + kNsu + u"|000000000000200"_s,
         {u"|updateConsultaDFe|656"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: Rejeicao: Consumo Indevido"_s,
          u"|Nenhum Lote DFe Disponível"_s, u"|Aguardando Próxima Consulta..."_s}},
        {"rejection",
         answer(u"589"_s, x589, kNsu, kNsu),
         u"589|Rejeição erro desconhecido|"_s + x589,
         u"07/03/2024 15:05:09"_s,
         u"NFE|"_s + kNsu + u"|S|"_s + x589,
         {u"|updateConsultaDFe|589"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: "_s + x589,
          u"|Nenhum Lote DFe Disponível"_s, u"|Aguardando Próxima Consulta..."_s}},
        // The row takes the answer's ultNSU, not the NSU sent.
        {"rejection with another ultNSU",
         answer(u"589"_s, x589, u"000000000000099"_s, u"000000000000130"_s),
         u"589|Rejeição erro desconhecido|"_s + x589,
         u"07/03/2024 15:05:09"_s,
         u"NFE|000000000000099|S|"_s + x589,
         {u"|updateConsultaDFe|589"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: "_s + x589,
          u"|Nenhum Lote DFe Disponível"_s, u"|Aguardando Próxima Consulta..."_s}},
        {"empty status",
         answer(QString(), u"Sem status"_s, kNsu, kNsu),
         u"|Rejeição erro desconhecido|Sem status"_s,
         u"07/03/2024 15:05:09"_s,
         u"NFE|"_s + kNsu + u"|S|Sem status"_s,
         {u"|updateConsultaDFe|"_s, u"|updateConsultaDFe Finalizada"_s, u"|Motivo: Sem status"_s,
          u"|Nenhum Lote DFe Disponível"_s, u"|Aguardando Próxima Consulta..."_s}},
        {"no dhResp",
         answer(u"137"_s, u"Nenhum documento localizado"_s, kNsu, kNsu, false),
         u"137|EXCEPTION: Elemento dhResp não encontrado no retorno da consulta"_s,
         u"db+1h"_s,
         QString(),
         {u"|Erro Processo: Elemento dhResp não encontrado no retorno da consulta"_s}},
    };
    // SCOPED_TRACE names the case in any failure message. Because the fake accumulates calls
    // across iterations, the totals are checked after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the row back to its seed, so each case's message and pointer come from this case
        // alone.
        seedResource(resource);
        // Queues this case's answer for the next Consulta call only.
        fake.nfe->answer(FakeDfeService::Consulta, c.answer);
        const Run r = run(fake.record);

        // The last field is the pointer; the rest is joined back with '|' so a message holding '|'
        // still compares whole. For example, "137|Nenhum documento localizado|N|N|07/03/2024
        // 15:05:09" gives the pointer "07/03/2024 15:05:09".
        const QStringList fields = resourceRow(resource).split(u'|');
        const QString pointer = fields.last();
        EXPECT_EQ(QStringList(fields.mid(0, fields.size() - 1)).join(u'|'), c.message);
        // "db+1h" marks the one case where the pointer comes from the database's clock, not from
        // the answer.
        if (c.pointer == u"db+1h"_s)
            expectDatabaseTimePlusOneHour(pointer);
        else
            EXPECT_EQ(pointer, c.pointer);

        const QStringList rows = consultationRows(company);
        if (c.row.isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << rows.join(u'\n').toStdString();
        } else {
            // An ASSERT here ends the whole test at the first case that leaves the wrong number of
            // rows; the trace names that case.
            ASSERT_EQ(rows.size(), 1);
            // The row is the sequence value, the company code, then the fields given in the case,
            // starting with the model.
            EXPECT_EQ(rows.first(), r.sequence + u"|"_s + QString::number(company) + u"|"_s + c.row);
        }
        // Clears the rows so the next case's count starts at zero.
        exec(u"DELETE FROM plinsa_fis.mde_consultarealizada WHERE codigo_empresa = %1"_s.arg(company));

        // The ids of a status without "ultNSU" element would fail the same way; every case here has both.
        QStringList expected = {u"NFE|"_s + kCnpj + u" Thread Iniciada..."_s, P() + u"|Inicio Consulta NFe..."_s,
                                P() + u"|NSU: "_s + kNsu, P() + u"|Termino Consulta NFe..."_s};
        // Every case except the dhResp one reads the answer through: it logs the new ultNSU, then
        // ultNSU and maxNSU joined by '|'.
        const bool readAll = c.pointer != u"db+1h"_s;
        if (readAll) {
            // Takes the text between the first <ultNSU> and the next </ultNSU>. For the 138 case
            // that gives 000000000000125, so the expected lines are "|Novo ultNSU:
            // 000000000000125" and "|000000000000125|000000000000130".
            const QString ult = c.answer.section(u"<ultNSU>"_s, 1).section(u"</ultNSU>"_s, 0, 0);
            const QString max = c.answer.section(u"<maxNSU>"_s, 1).section(u"</maxNSU>"_s, 0, 0);
            expected += {P() + u"|Novo ultNSU: "_s + ult, P() + u"|"_s + ult + u"|"_s + max};
        }
        // Lines beginning with '|' carry the cycle's head; the intake's others stand alone.
        for (const QString& line : c.tail)
            expected.append(line.startsWith(u'|') ? P() + line : line);
        // Every path, including the dhResp failure, ends with these two lines.
        expected += {u"Destruindo componentes..."_s, u"Thread encerrada."_s};
        // Compares the whole log in order, so an extra, missing or reordered line fails the case.
        EXPECT_EQ(r.lines, expected);
        // LerChavesXMLNFe is called only when the intake read keys, which among these cases is
        // only the 138 with a batch. "<removed>" closes every run.
        const QStringList steps =
            c.tail.contains(u"|Ler Chaves..."_s)
                ? QStringList{u"Create"_s, u"ConsultarDFe"_s, u"LerChavesXMLNFe"_s, u"<removed>"_s}
                : QStringList{u"Create"_s, u"ConsultarDFe"_s, u"<removed>"_s};
        EXPECT_EQ(r.steps, steps);
        // The record was marked running when the worker began and is released by the end,
        // whichever path the cycle took.
        EXPECT_TRUE(r.companyRunningAtStart);
        EXPECT_FALSE(fake.record->Executando());

        // The raw answer is kept under the NSU sent, as the lines of the answer.
        const QByteArray raw = testenv::readBytes(companyFolder() + kNsu + u"-ConsultarDFe-NFe.xml"_s);
        // The raw answer is written as Windows-1252 text ended by CR LF. This holds even for the
        // dhResp case, so the file is saved before the answer is checked.
        EXPECT_EQ(raw, platform::encodeWindows1252(c.answer + u"\r\n"_s));
        // With its row gone, the next case must not find it as an answer never committed.
        forgetSavedAnswers();
    }
    // One query per case: forgetSavedAnswers keeps any case from reusing the file an earlier case
    // left.
    EXPECT_EQ(fake.nfe->calls(FakeDfeService::Consulta).size(), static_cast<qsizetype>(cases.size()));
    // The first NFe query sends the arguments "35", the CNPJ and the NSU kept on the record.
    EXPECT_EQ(fake.nfe->calls().first().arguments, (QStringList{u"35"_s, kCnpj, kNsu}));
    // An NFe worker never touches the CT-e component.
    EXPECT_TRUE(fake.cte->calls().isEmpty());
}

// A file left under the sent NSU is processed in place of a new query only when it is a
// well-formed 138 of the configured environment that moves past the sent NSU and that no row of
// the same model and company already records.
TEST_F(WorkerCycle, ASavedAnswerIsProcessedAgainOnlyWhenItsCycleNeverCommitted)
{
    // The name the worker gives its saved answer; the reuse line quotes it.
    const QString fileName = kNsu + u"-ConsultarDFe-NFe.xml"_s;
    const QString saved = companyFolder() + fileName;
    const QString reusedLine = P() + u"|Retorno não gravado encontrado, processando sem nova consulta: "_s + fileName;
    const QString x138 = u"Documento(s) localizado(s)"_s;
    const QString ult = u"000000000000125"_s;
    const QString a138 = answer(u"138"_s, x138, ult, u"000000000000130"_s);
    const QString fresh = answer(u"137"_s, u"Nada"_s, kNsu, kNsu);
    // Any query answers 137 with kNsu, so a fresh query records kNsu and replaces the file with
    // fresh.
    fake.nfe->setDefault(FakeDfeService::Consulta, [fresh](const QStringList&) { return fresh; });
    // A second company code, used to show that another company's row does not count as recording
    // this one's answer.
    const qint64 other = company + 1;
    // A row to seed before the run; an empty model means no row.
    struct Recorded {
        QString model; // "" when no row is seeded
        qint64 code;
        QString nsu;
    };
    struct Case {
        const char* name;
        QString savedText;
        Recorded recorded;
        bool reused;
        // Defaults to "1", so only the homologation cases set it.
        QString tipoAmbiente = u"1"_s; // the environment the component is configured for
    };
    // Removes every element with that tag, content included. For example, without("maxNSU") drops
    // "<maxNSU>000000000000130</maxNSU>" from a138.
    const auto without = [&a138](const QString& tag) {
        QString text = a138;
        return text.remove(QRegularExpression(u"<%1>[^<]*</%1>"_s.arg(tag)));
    };
    // Rewrites the environment element of a138 to tpAmb, keeping the rest of the answer.
    const auto inEnvironment = [&a138](const QString& tpAmb) {
        return QString(a138).replace(u"<tpAmb>1</tpAmb>"_s, u"<tpAmb>"_s + tpAmb + u"</tpAmb>"_s);
    };
    // The only reused cases are the 138 with no row, with a CTE row, with another company's row,
    // and the homologation answer under a homologation configuration. A row recording "125" blocks
    // reuse as 000000000000125 does, so NSUs are compared as numbers.
    const std::vector<Case> cases = {
        {"138 whose ultNSU no row records", a138, {}, true},
        {"138 whose ultNSU a row records", a138, {u"NFE"_s, company, ult}, false},
        {"138 whose ultNSU a row records without padding", a138, {u"NFE"_s, company, u"125"_s}, false},
        {"138 recorded for the other model only", a138, {u"CTE"_s, company, ult}, true},
        {"138 recorded for another company only", a138, {u"NFE"_s, other, ult}, true},
        {"138 whose ultNSU is the NSU sent", answer(u"138"_s, x138, kNsu, kNsu), {}, false},
        // Compared as numbers: "99" is below the NSU sent, though its text sorts after it.
        {"138 whose ultNSU is below the NSU sent", answer(u"138"_s, x138, u"99"_s, u"130"_s), {}, false},
        {"137", answer(u"137"_s, u"Nada"_s, ult, ult), {}, false},
        {"656", answer(u"656"_s, u"Rejeicao: Consumo Indevido"_s, ult, ult), {}, false},
        {"not XML", u"<html>Service Unavailable"_s, {}, false},
        // Its cycle would fail before recording it, and run it again in every later cycle.
        {"138 without xMotivo", without(u"xMotivo"_s), {}, false},
        {"138 without maxNSU", without(u"maxNSU"_s), {}, false},
        {"138 without dhResp", without(u"dhResp"_s), {}, false},
        // Documents of one environment are never stored as the other's.
        {"138 of homologation, asking production", inEnvironment(u"2"_s), {}, false},
        {"138 of production, asking homologation", a138, {}, false, u"2"_s},
        {"138 of homologation, asking homologation", inEnvironment(u"2"_s), {}, true, u"2"_s},
        {"138 without tpAmb", without(u"tpAmb"_s), {}, false},
    };
    // Each case rewrites the saved file and the seeded row itself, so cases do not depend on one
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedResource(resource);
        // Removes both companies' rows, so the only row present is the one this case seeds.
        exec(
            u"DELETE FROM plinsa_fis.mde_consultarealizada WHERE codigo_empresa IN (%1, %2)"_s.arg(company).arg(other));
        // As the worker saves an answer: its lines, each ended by CR LF.
        const QByteArray savedBytes = platform::encodeWindows1252(c.savedText + u"\r\n"_s);
        // Written byte for byte as the worker would have saved it, so the unchanged-file check
        // below compares exact bytes.
        testenv::writeBytes(saved, savedBytes);
        // The seeded row holds the NSU in its own column and again, followed by '|', in the last
        // column, with 'S' and now() in between.
        if (!c.recorded.model.isEmpty())
            exec(u"INSERT INTO plinsa_fis.mde_consultarealizada VALUES (nextval('plinsa_fis.sq_mdeconsultarealizada'), "
                 u"%1, '%2', '%3', now(), 'S', '%3|')"_s.arg(c.recorded.code)
                     .arg(c.recorded.model, c.recorded.nsu));
        // The fake keeps counting across cases, so only calls made during this run are compared.
        const qsizetype asked = fake.nfe->calls(FakeDfeService::Consulta).size();
        // Sets the environment the component reports; the saved answer's tpAmb must match it for
        // reuse.
        fake.nfe->setTipoAmbiente(c.tipoAmbiente);

        const Run r = run(fake.record);

        // Reuse replaces the query entirely; every other case asks once.
        EXPECT_EQ(fake.nfe->calls(FakeDfeService::Consulta).size() - asked, c.reused ? 0 : 1);
        EXPECT_EQ(r.lines.contains(reusedLine), c.reused) << r.lines.join(u'\n').toStdString();
        if (c.reused) {
            // In a reused cycle, the reuse line sits between the NSU line and the end of the
            // query, where a query's own lines would be.
            EXPECT_EQ(r.lines.mid(2, 3),
                      (QStringList{P() + u"|NSU: "_s + kNsu, reusedLine, P() + u"|Termino Consulta NFe..."_s}));
        }
        // Answers that are not reused are dropped quietly; none of them, not even the non-XML one,
        // logs an error.
        EXPECT_FALSE(r.lines.join(u'\n').contains(u"Erro"_s)) << r.lines.join(u'\n').toStdString();
        // The cycle records the answer it processed; only a fresh answer replaces the saved one.
        EXPECT_EQ(consultationRows(company).value(consultationRows(company).size() - 1).section(u'|', 3, 3),
                  c.reused ? ult : kNsu);
        // A reused answer leaves its file untouched; a fresh query overwrites it with the fresh
        // answer and CR LF.
        EXPECT_EQ(testenv::readBytes(saved), c.reused ? savedBytes : platform::encodeWindows1252(fresh + u"\r\n"_s));
    }
    // Leaves no row of the second company behind.
    exec(u"DELETE FROM plinsa_fis.mde_consultarealizada WHERE codigo_empresa = %1"_s.arg(other));
}

// A saved answer that cannot be read may hold the only copy of documents never stored: the company is not asked
// again while it is there, and the operator learns why and what to do. A folder in its place is unreadable even
// for root.
// A saved answer that is there, or may be there, but cannot be read is never taken for none: the company is not
// asked (the service would answer its NSU with 656, and the saved documents would be lost) until the operator
// mends it or moves it away.
TEST_F(WorkerCycle, AnUnreadableSavedAnswerBlocksItsCompanyAndSaysWhatToDo)
{
    // The name the saved answer would have.
    const QString saved = companyFolder() + kNsu + u"-ConsultarDFe-NFe.xml"_s;
    // A 138 that would be processed if it could be read; the permission case writes it.
    const QByteArray savedAnswer = platform::encodeWindows1252(
        answer(u"138"_s, u"Documento(s) localizado(s)"_s, u"000000000000130"_s, u"000000000000130"_s) + u"\r\n"_s);
    // Kept so the permission case can give the folder back its mode before the file is removed.
    const QFileDevice::Permissions folderMode = QFile::permissions(companyFolder());
    // Each case puts an obstacle where the saved file goes. The reason is the text the error line
    // quotes in parentheses. The last flag runs the worker without the permission override.
    const struct {
        const char* name;
        std::function<void()> place;
        QString reason;
        bool withoutPermissionOverride;
    } cases[] = {
        {"a folder in its place", [&] { ASSERT_TRUE(QDir().mkpath(saved)); }, u"não é um arquivo comum"_s, false},
        // Opened, a pipe would hang the worker.
        {"a pipe in its place", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(saved).constData(), 0600), 0); },
         u"não é um arquivo comum"_s, false},
        // The lookup is refused: the file may well be there.
        {"its folder may not be searched",
         [&] {
             // A real file is written first: it is there, but the worker cannot reach it.
             testenv::writeBytes(saved, savedAnswer);
             // Owner read and write without search: the folder can be listed, but looking up the
             // file in it fails with Permission denied.
             ASSERT_TRUE(QFile::setPermissions(companyFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
         },
         u"Permission denied"_s, true},
    };
    // Answers only after the obstacle is gone; while it stays, the call count must not move.
    fake.nfe->setDefault(FakeDfeService::Consulta,
                         [](const QStringList&) { return answer(u"137"_s, u"Nada"_s, kNsu, kNsu); });
    // The message's fixed tail. It starts with the ")" that closes the reason.
    const QString advice = u"). Ele pode conter documentos ainda não gravados e por isso a empresa não é consultada "
                           u"de novo enquanto ele existir: torne o arquivo legível para que seja processado, ou "
                           u"retire-o da pasta para consultar novamente, abrindo mão desses documentos."_s;
    // Each case restores the folder and removes its obstacle at the end, so the next case starts
    // clean.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.place();
        // Taken before the cycles, so both cycles must leave the call count and the rows exactly
        // as they were.
        const qsizetype asked = fake.nfe->calls(FakeDfeService::Consulta).size();
        const QStringList consultations = consultationRows(company);
        // Two cycles show the block lasts beyond the first one.
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE(cycle);
            seedResource(resource);
            Run r;
            {
                // Root reads any folder: the worker's thread is held to the permissions as any other user is.
                std::optional<testenv::WithoutPermissionOverride> unprivileged;
                // The override is dropped only around run() and restored when the block ends,
                // before the checks and the cleanup that need it.
                if (c.withoutPermissionOverride)
                    unprivileged.emplace();
                r = run(fake.record);
            }
            // Exactly one error line per cycle, whichever obstacle is in place.
            const QStringList failed = r.lines.filter(u"|Erro Processo: "_s);
            ASSERT_EQ(failed.size(), 1) << r.lines.join(u'\n').toStdString();
            // The path, then " (", the reason, and the advice, which closes the parenthesis.
            EXPECT_EQ(failed.first(), P() + u"|Erro Processo: Não foi possível ler o retorno salvo da consulta "_s +
                                          saved + u" ("_s + c.reason + advice);
            // section(0, -2) drops the pointer field, leaving the message.
            const QString message = resourceRow(resource).section(u'|', 0, -2);
            EXPECT_EQ(message, u"|EXCEPTION: "_s + failed.first().section(u"|Erro Processo: "_s, 1))
                << message.toStdString();
            // The company is not asked while the file blocks it.
            EXPECT_EQ(fake.nfe->calls(FakeDfeService::Consulta).size(), asked);
            EXPECT_EQ(consultationRows(company), consultations);
        }

        // Moved away, its documents given up: the company is asked again.
        ASSERT_TRUE(QFile::setPermissions(companyFolder(), folderMode));
        // A folder needs removeRecursively; a pipe or a file needs QFile::remove.
        ASSERT_TRUE(QFileInfo(saved).isDir() ? QDir(saved).removeRecursively() : QFile::remove(saved));
        const Run r = run(fake.record);
        // Exactly one new query, answered with the default 137.
        EXPECT_EQ(fake.nfe->calls(FakeDfeService::Consulta).size(), asked + 1);
        EXPECT_TRUE(r.lines.contains(P() + u"|updateConsultaDFe|137"_s)) << r.lines.join(u'\n').toStdString();
        // As in the cycle test, so the next case does not meet this run's answer as one never
        // committed.
        forgetSavedAnswers();
    }
}

// A save that fails part-way leaves the earlier answer whole, and the answer received is still processed. The
// process's file-size limit makes the write fail after its first bytes, as a full disk would.
TEST_F(WorkerCycle, ASaveThatFailsPartWayLeavesTheEarlierAnswerWhole)
{
    const QString fileName = kNsu + u"-ConsultarDFe-NFe.xml"_s;
    const QString saved = companyFolder() + fileName;
    const QByteArray earlier = platform::encodeWindows1252(answer(u"137"_s, u"Antes"_s, kNsu, kNsu) + u"\r\n"_s);
    // The answer of an earlier cycle, already on disk under the same name.
    testenv::writeBytes(saved, earlier);
    // Well beyond the limit: the padding is a comment the cycle does not read.
    const QString fresh = answer(u"137"_s, u"Nada"_s, kNsu, u"000000000000130"_s)
                              .replace(u"<cStat>"_s, u"<!-- "_s + QString(64 * 1024, u'x') + u" --><cStat>"_s);
    fake.nfe->answer(FakeDfeService::Consulta, fresh);

    Run r;
    {
        // The limit lasts only for this run, so the checks below can read and list the folder
        // freely.
        const testenv::FileSizeLimit limit(16 * 1024);
        r = run(fake.record);
    }

    // The failed save left the saved file exactly as the earlier answer wrote it.
    EXPECT_EQ(testenv::readBytes(saved), earlier);
    // One warning line; it names the file and then the reason the write failed.
    const QStringList failed = r.lines.filter(u"|Retorno não salvo, processando o retorno recebido: "_s);
    ASSERT_EQ(failed.size(), 1) << r.lines.join(u'\n').toStdString();
    EXPECT_TRUE(failed.first().startsWith(P() +
                                          u"|Retorno não salvo, processando o retorno recebido: Não foi "
                                          u"possível gravar o arquivo "_s +
                                          saved + u": "_s))
        << failed.first().toStdString();
    // The failed save is only a warning: no line mentions "Erro".
    EXPECT_FALSE(r.lines.join(u'\n').contains(u"Erro"_s)) << r.lines.join(u'\n').toStdString();
    // The received answer was still processed: its row records kNsu and the fresh maxNSU,
    // 000000000000130.
    const QStringList rows = consultationRows(company);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().endsWith(u"|NFE|"_s + kNsu + u"|S|"_s + kNsu + u"|000000000000130"_s))
        << rows.first().toStdString();
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(companyFolder()).entryList({fileName + u"*"_s}, QDir::Files), QStringList{fileName});
}

// Both an HTML page and an empty answer are rejected before anything is recorded.
TEST_F(WorkerCycle, AnAnswerThatIsNotXmlIsLoggedAndRecordsNothing)
{
    for (const QString& text : {u"<html>Service Unavailable"_s, QString()}) {
        fake.nfe->answer(FakeDfeService::Consulta, text);
        const Run r = run(fake.record);
        // The error line shows the saved text: the text plus CR LF, or nothing when the answer is
        // empty.
        const QString lines = text.isEmpty() ? QString() : text + u"\r\n"_s;
        EXPECT_EQ(r.lines.mid(4, 1), QStringList{P() + u"|Erro XML Inválido: "_s + lines});
        // Seven lines in all, so the cycle stops right after the error and the two closing lines.
        EXPECT_EQ(r.lines.size(), 7);
        // The seed values, "antes" and 01/01/2024 00:00:00: the resource row is not updated.
        EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
        EXPECT_TRUE(consultationRows(company).isEmpty());
        // Still written before it was found invalid.
        EXPECT_TRUE(QFile::exists(companyFolder() + kNsu + u"-ConsultarDFe-NFe.xml"_s));
    }
}

TEST_F(WorkerCycle, AComponentFailureIsRecordedWithoutAnAnswerFile)
{
    // The component throws instead of answering.
    fake.nfe->fail(FakeDfeService::Consulta, platform::Exception(u"Falha de comunicação com o servidor"_s));
    const Run r = run(fake.record);
    EXPECT_EQ(r.lines.mid(2),
              (QStringList{P() + u"|NSU: "_s + kNsu, P() + u"|Erro Processo: Falha de comunicação com o servidor"_s,
                           u"Destruindo componentes..."_s, u"Thread encerrada."_s}));
    // The exception text becomes the message after "|EXCEPTION: ", followed by a pointer.
    EXPECT_TRUE(resourceRow(resource).startsWith(u"|EXCEPTION: Falha de comunicação com o servidor|"_s));
    EXPECT_TRUE(consultationRows(company).isEmpty());
    // No answer file, since the component never returned text to save.
    EXPECT_FALSE(QFile::exists(companyFolder() + kNsu + u"-ConsultarDFe-NFe.xml"_s));
    EXPECT_FALSE(fake.record->Executando());
}

// The message column holds at most 4000 bytes in UTF-8, and a cut must not split a two-byte
// character.
TEST_F(WorkerCycle, TheErrorMessageIsCutToTheColumnOnACharacterBoundary)
{
    // 2000 two-byte characters after "|EXCEPTION: " overflow 4000 bytes.
    fake.nfe->fail(FakeDfeService::Consulta, platform::Exception(QString(2000, u'ç')));
    (void)run(fake.record);
    // Read straight from the table, so the stored text is checked rather than the pointer-joined
    // row.
    const QString message = pgtest::scalar(
        *connection,
        u"SELECT ultima_mensagem FROM plinsa_mat.integracao_recurso WHERE id_integracao_recurso = %1"_s.arg(resource));
    // "|EXCEPTION: " takes 12 bytes, leaving 3988 bytes, which is 1994 'ç' of 2 bytes each. A
    // 1995th would make 4002.
    EXPECT_EQ(message, u"|EXCEPTION: "_s + QString(1994, u'ç'));
    EXPECT_LE(message.toUtf8().size(), 4000);
}

TEST_F(WorkerCycle, ACteWorkerAsksTheCteComponentAndRecordsTheUpperCaseModel)
{
    // The seed's model is CTe, so the worker updates this resource row for the CTe model.
    seedResource(resource, kCnpj, u"CTe"_s);
    // The CT-e query starts from its own NSU field, not the NFe one.
    fake.record->UltNSUCTe = u"000000000000007"_s;
    fake.cte->answer(FakeDfeService::Consulta,
                     answer(u"137"_s, u"Nenhum documento localizado"_s, u"000000000000007"_s, u"000000000000007"_s));
    // run() with the CTe model; the defaults of the later arguments stay as in the other tests.
    const Run r = run(fake.record, u"CTe"_s);
    // The same argument shape as the NFe query: "35", the CNPJ, the CT-e NSU.
    EXPECT_EQ(fake.cte->calls().first().arguments, (QStringList{u"35"_s, kCnpj, u"000000000000007"_s}));
    EXPECT_TRUE(fake.nfe->calls().isEmpty());
    // The line head holds the upper-case model, the CNPJ and the company code.
    EXPECT_EQ(r.lines.at(1), u"CTE|"_s + kCnpj + u"|"_s + QString::number(company) + u"|Inicio Consulta CTe..."_s);
    const QStringList rows = consultationRows(company);
    ASSERT_EQ(rows.size(), 1);
    // The row stores the model as CTE while the file name below keeps CTe.
    EXPECT_TRUE(rows.first().contains(u"|CTE|000000000000007|S|"_s));
    EXPECT_TRUE(QFile::exists(companyFolder() + u"000000000000007-ConsultarDFe-CTe.xml"_s));
}

// A CT-e cycle in test mode: each unzipped document is saved under its key and kind ("" for one not kept), and
// nothing reaches the database.
TEST_F(WorkerCycle, ACteTestModeCycleSavesEachDocumentWithItsKindAndWritesNothing)
{
    seedResource(resource, kCnpj, u"CTe"_s);
    fake.record->UltNSUCTe = u"000000000000007"_s;
    // Two keys with "57" as the last argument. cteFull gets kCnpj as the first party for kept and
    // another CNPJ for forOthers, which decides whether the document is kept.
    const QString kept = intakedocs::nfeKey(intakedocs::kIssuer, 1, 1, company * 10 + 1, u"57"_s);
    const QString forOthers = intakedocs::nfeKey(intakedocs::kIssuer, 1, 2, company * 10 + 2, u"57"_s);
    const QMap<QString, QString> documents = {
        {u"1"_s, intakedocs::cteFull(kept, 0, {kCnpj, {}, {}, {}})},
        {u"2"_s, intakedocs::cteFull(forOthers, 0, {u"99888777000166"_s, {}, {}, {}})},
    };
    // The stub answers with the document named by the first argument, "1" or "2", as given in the
    // canned answer's entries.
    fake.cte->setDefault(FakeDfeService::Unzip, [documents](const QStringList& a) { return documents.value(a.at(0)); });
    // In test mode the canned file stands where the component's query answer would be.
    testenv::writeBytes(companyFolder() + u"ConsultarTesteCTe.xml"_s,
                        intakedocs::cteAnswer({{u"000000000000008"_s, intakedocs::kProcCTe, QString(), u"1"_s},
                                               {u"000000000000009"_s, intakedocs::kProcCTe, QString(), u"2"_s}},
                                              u"000000000000009"_s)
                            .toUtf8());

    // The third argument turns on test mode.
    const Run r = run(fake.record, u"CTe"_s, true);

    const QString dir = companyFolder() + u"RetornoConsulta/RetornoCTe/"_s;
    // Sorted by name. The document not kept is saved with an empty kind, "<key>-.xml".
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
              (QStringList{kept + u"-CTe Completa.xml"_s, forOthers + u"-.xml"_s}))
        << r.lines.join(u'\n').toStdString();
    EXPECT_TRUE(r.lines.contains(u"CTE|"_s + kCnpj + u'|' + QString::number(company) + u'|' + kept +
                                 u"|Download xml CTe Completa"_s));
    // Both documents are unzipped, and no query is made.
    EXPECT_EQ(fake.cte->calls(FakeDfeService::Unzip).size(), 2);
    EXPECT_TRUE(fake.cte->calls(FakeDfeService::Consulta).isEmpty());
    // Neither key reaches either table.
    for (const QString& k : {kept, forOthers}) {
        EXPECT_EQ(pgtest::scalar(*connection, u"select count(*) from plinsa_nfe.historico_manifesto "
                                              u"where chave_acesso = '%1'"_s.arg(k)),
                  u"0"_s);
        EXPECT_EQ(pgtest::scalar(*connection,
                                 u"select count(*) from plinsa_fis.mde_consultaretorno where chave = '%1'"_s.arg(k)),
                  u"0"_s);
    }
    // Test mode records no consultation and leaves the resource row at its seed.
    EXPECT_TRUE(consultationRows(company).isEmpty());
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
}

TEST_F(WorkerCycle, AnNsuThatIsNotDigitsDoesNotNameTheAnswerFile)
{
    // An NSU with path separators; the cycle still asks and saves.
    fake.record->UltNSUNFe = u"../../fora"_s;
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    (void)run(fake.record);
    // The answer file is named with an empty NSU, inside the company folder.
    EXPECT_TRUE(QFile::exists(companyFolder() + u"-ConsultarDFe-NFe.xml"_s));
    // Nothing is written above the company folder under the NSU's text.
    EXPECT_FALSE(QFile::exists(folder.path() + u"fora-ConsultarDFe-NFe.xml"_s));
}

TEST_F(WorkerCycle, DeveloperModeNamesTheDatabaseOnEveryLine)
{
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    // The last argument turns on developer mode.
    const Run r = run(fake.record, u"NFe"_s, false, true);
    // More than five raw lines, so the loop below checks a real log.
    ASSERT_GT(r.rawLines.size(), 5);
    for (const QString& line : r.rawLines)
        EXPECT_TRUE(line.startsWith(u"["_s + params().database() + u"] "_s + head())) << line.toStdString();
}

TEST_F(WorkerCycle, TestModeReadsTheCannedAnswerAndWritesNothing)
{
    // Without a canned file the answer is empty.
    Run r = run(fake.record, u"NFe"_s, true);
    EXPECT_TRUE(r.lines.contains(P() + u"|Erro XML Inválido: "_s));

    // A canned 138 answer in UTF-8 with its byte-order mark: the intake runs, nothing reaches the database.
    testenv::writeBytes(companyFolder() + u"ConsultarTesteNFe.xml"_s,
                        "\xEF\xBB\xBF" + answer(u"138"_s, u"Documento(s) localizado(s) ação"_s, kNsu, kNsu).toUtf8());
    r = run(fake.record, u"NFe"_s, true);
    EXPECT_TRUE(r.lines.contains(P() + u"|Motivo: Documento(s) localizado(s) ação"_s));
    EXPECT_TRUE(r.lines.contains(P() + u"|Ler Chaves..."_s));

    // A canned answer without dhResp fails: the cycle's lines go to the model's error file.
    testenv::writeBytes(companyFolder() + u"ConsultarTesteNFe.xml"_s,
                        answer(u"137"_s, u"Nada"_s, kNsu, kNsu, false).toUtf8());
    // In test mode a cycle failure writes the cycle's lines to the model's error file.
    r = run(fake.record, u"NFe"_s, true);
    // The name carries the same instant the 138 case stored as its pointer, 07/03/2024 14:05:09,
    // in ddMMyyyy_HHmmss form.
    const QString errorFile = companyFolder() + u"RetornoConsulta/RetornoNFe/07032024_140509-LogError.txt"_s;
    // The error file is decoded as Windows-1252, with lines ended by CR LF.
    const QString written = platform::decodeWindows1252(testenv::readBytes(errorFile));
    EXPECT_TRUE(written.startsWith(u"NFE|"_s + kCnpj + u" Thread Iniciada...\r\n"_s)) << written.toStdString();
    EXPECT_TRUE(written.endsWith(P() + u"|Erro Processo: Elemento dhResp não encontrado no retorno da consulta\r\n"_s));

    // None of the three runs touches the database.
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
    EXPECT_TRUE(consultationRows(company).isEmpty());
    // In test mode the component is never asked, so no answer file is saved either.
    EXPECT_TRUE(fake.nfe->calls().isEmpty());
    EXPECT_FALSE(QFile::exists(companyFolder() + kNsu + u"-ConsultarDFe-NFe.xml"_s));
}

TEST_F(WorkerCycle, AConnectFailureEndsTheWorkerAtOnceAndReleasesTheCompany)
{
    // The right parameters with a wrong password, so the connection is refused.
    db::ConnectionParams wrong = params();
    wrong.setValue(QLatin1String(db::kPasswordParam), u"senha-errada"_s);
    const Run r = run(fake.record, u"NFe"_s, false, false, &wrong);
    // The connection error and the two closing lines, and nothing else.
    ASSERT_EQ(r.lines.size(), 3);
    EXPECT_TRUE(
        r.lines.at(0).startsWith(u"Erro na thread ao conectar na base de dados: "_s + params().database() + u" - "_s))
        << r.lines.at(0).toStdString();
    // More than 60 characters, so the database's own reason follows the " - ".
    EXPECT_GT(r.lines.at(0).size(), 60);
    EXPECT_EQ(r.lines.mid(1), (QStringList{u"Destruindo componentes..."_s, u"Thread encerrada."_s}));
    // ConsultarDFe is never reached; the components are still created and removed.
    EXPECT_EQ(r.steps, (QStringList{u"Create"_s, u"<removed>"_s}));
    // The company is released even though the worker never connected.
    EXPECT_FALSE(fake.record->Executando());
    EXPECT_TRUE(fake.nfe->calls().isEmpty());
}

TEST_F(WorkerCycle, ACommitTheDatabaseRefusesIsRolledBackAndLogged)
{
    // A row in recusa_commit makes the database refuse this company's commit.
    exec(u"INSERT INTO plinsa.recusa_commit VALUES (%1)"_s.arg(company));
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    const Run r = run(fake.record);
    // Removed right after the run, before any assertion can stop the test and leave it in place.
    exec(u"DELETE FROM plinsa.recusa_commit WHERE codigo_empresa = %1"_s.arg(company));
    ASSERT_GE(r.lines.size(), 3);
    // Only the text before the database's error code is compared; the line sits just before the
    // two closing lines.
    EXPECT_EQ(r.lines.at(r.lines.size() - 3).section(u"ORA-02091"_s, 0, 0),
              u"Erro na thread: "_s + kNsu + u" Tipo: NFE - ERROR:  "_s);
    // The cycle reached its end before the commit failed.
    EXPECT_EQ(r.lines.at(r.lines.size() - 4), P() + u"|Aguardando Próxima Consulta..."_s);
    // The rollback leaves the seed row and no consultation.
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
    EXPECT_TRUE(consultationRows(company).isEmpty());
    EXPECT_FALSE(fake.record->Executando());
    // The components are removed on this path too.
    EXPECT_EQ(r.steps.last(), u"<removed>"_s);
}

TEST_F(WorkerCycle, ARefusedRollbackIsLoggedBeforeTheCycleError)
{
    db::ConnectionParams refusing = params();
    // The original hook is kept and called first, so the session is set up as usual before
    // statements are intercepted.
    const db::AfterConnectHook setUp = refusing.afterConnect();
    refusing.setAfterConnect([setUp](db::Connection& c) {
        setUp(c);
        // A non-empty return refuses the statement with that text; an empty one lets it run. Only
        // COMMIT and ROLLBACK are refused.
        c.setStatementHook([](const QString& statement) {
            return statement == u"COMMIT"_s || statement == u"ROLLBACK"_s ? u"recusado: "_s + statement : QString();
        });
    });
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    const Run r = run(fake.record, u"NFe"_s, false, false, &refusing);
    ASSERT_GE(r.lines.size(), 5);
    // The refused rollback is logged before the commit error that caused it.
    EXPECT_EQ(r.lines.at(r.lines.size() - 4), u"Falha ao fazer rollback: recusado: ROLLBACK"_s);
    // The cycle error quotes the NSU, the model and the refusal text.
    EXPECT_EQ(r.lines.at(r.lines.size() - 3), u"Erro na thread: "_s + kNsu + u" Tipo: NFE - recusado: COMMIT"_s);
    EXPECT_EQ(r.lines.mid(r.lines.size() - 2), (QStringList{u"Destruindo componentes..."_s, u"Thread encerrada."_s}));
    // The session ends with the worker, so nothing of the cycle was committed.
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
    // No consultation row remains, though neither COMMIT nor ROLLBACK ran.
    EXPECT_TRUE(consultationRows(company).isEmpty());
    EXPECT_FALSE(fake.record->Executando());
}

TEST_F(WorkerCycle, ASessionKilledMidCycleCommitsNothingAndTheNextCycleReconnects)
{
    // The session is killed as soon as the worker logs that line, after the update but before the
    // commit.
    killSessionWhenLogged(u"|updateConsultaDFe Finalizada"_s);
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    const Run r = run(fake.record);
    ASSERT_GE(r.lines.size(), 4);
    // The cycle error follows the waiting line; only its prefix is fixed, since the rest comes
    // from the database.
    EXPECT_TRUE(r.lines.at(r.lines.size() - 3).startsWith(u"Erro na thread: "_s + kNsu + u" Tipo: NFE - "_s))
        << r.lines.join(u'\n').toStdString();
    EXPECT_EQ(r.lines.at(r.lines.size() - 4), P() + u"|Aguardando Próxima Consulta..."_s);
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
    EXPECT_TRUE(consultationRows(company).isEmpty());
    EXPECT_FALSE(fake.record->Executando());

    // The next worker opens a new session and records its answer.
    fake.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
    // A second run on the same record must connect again and commit normally.
    const Run next = run(fake.record);
    // The new run stores its own message and pointer.
    EXPECT_EQ(resourceRow(resource), u"137|Nada|"_s + kNsu + u"|"_s + kNsu + u"|07/03/2024 15:05:09"_s);
    EXPECT_EQ(consultationRows(company).size(), 1);
    EXPECT_FALSE(next.lines.join(u'\n').contains(u"Erro"_s));
}

TEST_F(WorkerCycle, TwoCompaniesRunAtOnceOnTheirOwnSessions)
{
    // The second company and its resource use the next codes.
    const qint64 company2 = company + 1;
    const qint64 resource2 = resource + 1;
    seedResource(resource2, kCnpj2);
    auto fake2 = enginetest::fakeCompany(companyData(kCnpj2, company2));
    fake2.record->UltNSUNFe = kNsu;
    list->AdicionarCnpj(fake2.record);
    // The second company's commit is refused, so it rolls back while the first one commits.
    exec(u"INSERT INTO plinsa.recusa_commit VALUES (%1)"_s.arg(company2));

    // Both queries are answered only once both workers are inside their transactions.
    QSemaphore inside;
    QSemaphore go;
    auto meetThenAnswer = [&](const QString& text) {
        return [&inside, &go, text](const QStringList&) {
            inside.release();
            go.acquire();
            return text;
        };
    };
    // Each fake answers with its own text, so the committed row can be told apart.
    fake.nfe->handle(FakeDfeService::Consulta, meetThenAnswer(answer(u"137"_s, u"Nada"_s, kNsu, kNsu)));
    fake2.nfe->handle(FakeDfeService::Consulta, meetThenAnswer(answer(u"137"_s, u"Nada 2"_s, kNsu, kNsu)));

    // Built directly instead of through run(), so both workers can be running at the same time.
    auto first =
        std::make_unique<app::ThreadXML>(resource, u"NFe"_s, fake.record, host, params(), false, false, list, clock);
    auto second = std::make_unique<app::ThreadXML>(resource2, u"NFe"_s, fake2.record, host, params(company2), false,
                                                   false, list, clock);
    first->start();
    second->start();
    ASSERT_TRUE(enginetest::waitUntil([&] { return inside.available() == 2; }));
    // Both queries now return together.
    go.release(2);
    ASSERT_TRUE(enginetest::waitUntil([&] { return first->isFinished() && second->isFinished(); }));
    // Destroys the workers before the checks and before removing the refusal row.
    first.reset();
    second.reset();
    exec(u"DELETE FROM plinsa.recusa_commit WHERE codigo_empresa = %1"_s.arg(company2));

    EXPECT_EQ(resourceRow(resource), u"137|Nada|"_s + kNsu + u"|"_s + kNsu + u"|07/03/2024 15:05:09"_s);
    EXPECT_EQ(consultationRows(company).size(), 1);
    EXPECT_EQ(resourceRow(resource2), u"antes|01/01/2024 00:00:00"_s);
    EXPECT_TRUE(consultationRows(company2).isEmpty());
    EXPECT_FALSE(fake.record->Executando());
    EXPECT_FALSE(fake2.record->Executando());
    // Neither worker is left in the host's worker table.
    EXPECT_EQ(host.workerRowCount(), 0);

    // Each worker set up a session of its own.
    const QStringList sessions = pgtest::rows(
        *connection, u"SELECT DISTINCT sessao FROM plinsa.chamada WHERE procedure = 'PLINSA.PKG_PLINSA.SET_EMPRESA' "
                     u"AND empresa IN ('%1', '%2')"_s.arg(company)
                         .arg(company2));
    EXPECT_EQ(sessions.size(), 2);
    // The thread error appears once, under company2's CNPJ.
    int refused = 0;
    for (const QString& line : host.lines())
        refused += line.contains(u" - CNPJ: "_s + kCnpj2 + u" - Erro na thread: "_s) ? 1 : 0;
    EXPECT_EQ(refused, 1);
}

TEST_F(WorkerCycle, AForcedStopReleasesTheRegistryWhileTheWorkerRuns)
{
    QSemaphore inside;
    QSemaphore go;
    // Holds the worker inside its query until go is released.
    fake.nfe->handle(FakeDfeService::Consulta, [&](const QStringList&) {
        inside.release();
        go.acquire();
        return answer(u"137"_s, u"Nada"_s, kNsu, kNsu);
    });
    auto worker =
        std::make_unique<app::ThreadXML>(resource, u"NFe"_s, fake.record, host, params(), false, false, list, clock);
    worker->start();
    ASSERT_TRUE(enginetest::waitUntil([&] { return inside.available() == 1; }));
    // The window lets go of the registry and of the company; the worker still holds what it uses.
    list.reset();
    fake.record.reset();
    // Only now does the blocked query return, after the registry and the record are gone.
    go.release();
    ASSERT_TRUE(enginetest::waitUntil([&] { return worker->isFinished(); }));
    worker.reset();
    // The worker still finishes, clears its row and logs its end.
    EXPECT_EQ(host.workerRowCount(), 0);
    EXPECT_TRUE(host.lines().last().endsWith(u"Thread encerrada."_s));
}

TEST_F(WorkerCycle, AFailedErrorUpdateIsLoggedAndEndsTheCycle)
{
    // The session dies while the query runs: the error update is refused, logged, and ends the cycle after its line.
    killSessionWhenLogged(u"|NSU: "_s + kNsu);
    fake.nfe->fail(FakeDfeService::Consulta, platform::Exception(u"Falhou"_s));
    const Run r = run(fake.record);
    ASSERT_EQ(r.lines.size(), 8) << r.lines.join(u'\n').toStdString();
    EXPECT_TRUE(r.lines.at(3).startsWith(u"Erro no Oracle: "_s));
    EXPECT_EQ(r.lines.at(4), P() + u"|Erro Processo: Falhou"_s);
    EXPECT_TRUE(r.lines.at(5).startsWith(u"Erro na thread: "_s + kNsu + u" Tipo: NFE - "_s));
    // The resource row keeps its seed because the error update was refused.
    EXPECT_EQ(resourceRow(resource), u"antes|01/01/2024 00:00:00"_s);
    EXPECT_FALSE(fake.record->Executando());
}

TEST_F(WorkerCycle, TheFourDownloadFoldersExistAfterConstructionWhateverTheModel)
{
    for (const QString& model : {u"NFe"_s, u"CTe"_s}) {
        // Removing the folder first means only the constructor could have made the subfolders.
        QDir(folder.path() + u"XmlDestinadas"_s).removeRecursively();
        // Never started: the folders come from construction alone.
        app::ThreadXML worker(resource, model, fake.record, host, params(), false, false, list, clock);
        for (const char16_t* sub :
             {u"RetornoConsulta/RetornoNFe", u"RetornoConsulta/RetornoCTe", u"Log/NFe", u"Log/CTe"})
            EXPECT_TRUE(QFileInfo(companyFolder() + QString::fromUtf16(sub)).isDir()) << model.toStdString();
    }
}

TEST_F(WorkerCycle, ACompanyThatCannotNameAFolderCreatesNoneAndFailsItsCycle)
{
    // A CNPJ and a base folder, and the text the first raw line must end with.
    struct Case {
        QString cnpj;
        QString baseDir;
        QString logged;
    };
    // A CNPJ with punctuation, one that climbs out of the folder, and a valid CNPJ whose base
    // folder lies outside the program's folder.
    const std::vector<Case> cases = {
        {u"69.161.982/0001-08"_s, folder.path() + u"XmlDestinadas/69.161.982/0001-08/"_s,
         u"Erro: CNPJ inválido para a pasta de download: 69.161.982/0001-08"_s},
        {u"../../etc"_s, folder.path() + u"XmlDestinadas/../../etc/"_s,
         u"Erro: CNPJ inválido para a pasta de download: ../../etc"_s},
        {kCnpj, folder.path() + u"../"_s + kCnpj + u"/"_s,
         u"Erro: Pasta de download fora da pasta do programa: "_s + folder.path() + u"../"_s + kCnpj + u"/"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cnpj.toStdString());
        app::CompanyData data = companyData(c.cnpj);
        // Each case overrides the base folder, so the last case can point outside.
        data.BaseDirDestinadas = c.baseDir;
        auto bad = enginetest::fakeCompany(data);
        bad.nfe->answer(FakeDfeService::Consulta, answer(u"137"_s, u"Nada"_s, kNsu, kNsu));
        const Run r = run(bad.record);
        // The reason is the first line the cycle logs.
        EXPECT_TRUE(r.rawLines.value(0).endsWith(c.logged)) << r.rawLines.value(0).toStdString();
        // The company is not asked.
        EXPECT_TRUE(bad.nfe->calls().isEmpty());
        // The resource row names the CNPJ as the cycle's error.
        EXPECT_TRUE(resourceRow(resource).startsWith(u"|EXCEPTION: Pasta de download inválida para o CNPJ: "_s +
                                                     c.cnpj + u"|"_s));
        // Reseeded so the next case's row check starts from the seed.
        seedResource(resource);
    }
    // No folder at all is created inside the program's folder, not even XmlDestinadas.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Nor beside it, where the last case pointed.
    EXPECT_FALSE(QFileInfo(folder.path() + u"../"_s + kCnpj).exists());
}

} // namespace
