// The ERP's statements as the Oracle database receives them: each equals the ERP's own text, line by line (compared
// without the blanks that pad some lines on the right).
#include "app/erpstatements.h"
#include "app/sequence.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Copies each line and chops trailing U+0020 blanks one at a time, so "  , x  " becomes "  , x"
// while leading and inner blanks stay. Only the space character is removed, so a trailing tab
// would survive. A line of blanks only becomes empty but is still kept, so both sides keep their
// line counts.
QStringList rightTrimmed(const QStringList& lines)
{
    QStringList result;
    // Taken by value so chop() works on a copy and the caller's list is left untouched.
    for (QString line : lines) {
        while (!line.isEmpty() && line.back() == u' ')
            line.chop(1);
        result.append(line);
    }
    return result;
}

// One table entry: a label for SCOPED_TRACE and for the exact-match lookup, the lines the builder
// under test returned, and the lines it must equal.
struct Golden {
    // Plain UTF-8 text. The exact-match test converts it with QString::fromUtf8 and looks it up by
    // name, so a label there must match this one character for character.
    const char* name;
    QStringList rendered;
    QStringList expected;
};

// One dialect value shared by every builder call in the file, built once before any test runs.
const db::Dialect oracle(db::Dialect::Kind::Oracle);

QStringList returnedRowInsertLines(const QString& line39, const QString& line40, const QString& line41,
                                   const QString& line45)
{
    QStringList lines = {
        u"insert into plinsa_fis.mde_consultaretorno"_s,
        u"(  id_mdeconsultaretorno"_s,
        u" , codigo_empresa"_s,
        u" , id_mdeconsultarealizada"_s,
        u" , nsu"_s,
        u" , chave"_s,
        u" , handle"_s,
        u" , dhemi"_s,
        u" , tipo_consulta"_s,
        u" , serie"_s,
        u" , nnf"_s,
        u" , situacao_nfe"_s,
        u" , valor_total"_s,
        u" , cnpj_emitente"_s,
        u" , nome_emitente"_s,
        u" , cienciaoperacao_confirmada"_s,
        u" , xml_download"_s,
        u" , xml_exportado"_s,
        u" , arquivo_xml_invalido"_s,
        u" , data_hora_criacao"_s,
        u" , webservice_retorno"_s,
        u" , chave_importadamanual"_s,
        u" , ignorar_importacao  )"_s,
        u"values"_s,
        u"(  :id_mdeconsultaretorno"_s,
        u" , :codigo_empresa"_s,
        u" , :id_mdeconsultarealizada"_s,
        u" , :nsu"_s,
        u" , :chave"_s,
        u" , :handle"_s,
        u" , :dhemi"_s,
        u" , upper(:tipo_consulta)"_s,
        u" , :serie"_s,
        u" , :nnf"_s,
        u" , :situacao_nfe"_s,
        u" , :valor_total"_s,
        u" , :cnpj_emitente"_s,
        u" , :nome_emitente"_s,
    };
    lines << line39 << line40 << line41 << u", 'N'"_s;
    lines << QStringList{
        u" , sysdate"_s,
        u" , :webservice_retorno"_s,
    };
    // The last value, for ignorar_importacao, is always the literal 0, whatever the flags.
    lines << line45 << u" , 0  )"_s;
    return lines;
}

// Rebuilt on each call, so every test calls each statement builder afresh. The order of entries
// only sets the order failures are reported in.
std::vector<Golden> goldenTable()
{
    const QString yes = u", 'S'"_s;
    const QString no = u", 'N'"_s;
    return {
        {"sequence value",
         app::sql::sequenceNextValue(oracle, u"plinsa_fis.sq_xmlnfe"_s),
         {u"SELECT plinsa_fis.sq_xmlnfe.nextval ID FROM DUAL "_s}},
        {"resource row after a failed cycle",
         app::sql::resourceErrorUpdate(oracle),
         {u"UPDATE plinsa_mat.integracao_recurso SET ultima_mensagem     = :xMotivo,     ponteiro_integracao = "
          u"to_char((SYSDATE+1/24),'dd/mm/yyyy hh24:mi:ss')WHERE id_integracao_recurso = :id"_s}},
        {"resource row after status 138",
         app::sql::resourcePointerUpdate(oracle, true),
         {u"UPDATE plinsa_mat.integracao_recurso "_s, u"SET ultima_mensagem = :ultima_mensagem, "_s,
          u"ponteiro_integracao = to_char(:data_hora, 'dd/mm/yyyy hh24:mi:ss')"_s,
          u"WHERE id_integracao_recurso = :id"_s}},
        {"resource row after another status",
         app::sql::resourcePointerUpdate(oracle, false),
         {u"UPDATE plinsa_mat.integracao_recurso "_s, u"SET ultima_mensagem = :ultima_mensagem, "_s,
          u"ponteiro_integracao = to_char((:data_hora+1/24),'dd/mm/yyyy hh24:mi:ss')"_s,
          u"WHERE id_integracao_recurso = :id"_s}},
        {"consultation row",
         app::sql::consultaRealizadaInsert(oracle),
         {u"INSERT INTO plinsa_fis.mde_consultarealizada     (id_mdeconsultarealizada, codigo_empresa, "
          u"tipo_consulta, ultimo_nsu, ultima_datahora, consulta_registrada, webservice_retorno) VALUES "
          u"(:id_mdeconsultarealizada, :codigo_empresa, upper(:tipo_consulta), :ultimo_nsu, sysdate, 'S', "
          u":webservice_retorno)"_s}},
        {"row waiting for its acknowledgement",
         app::sql::pendingAcknowledgementSelect(oracle),
         {
             u"select mde_consultaretorno.id_mdeconsultaretorno"_s,
             u"  from plinsa_fis.mde_consultaretorno mde_consultaretorno"_s,
             u" where mde_consultaretorno.situacao_nfe               = 'AUTORIZADA'"_s,
             u"   and mde_consultaretorno.cienciaoperacao_confirmada = 'N'"_s,
             u"   and mde_consultaretorno.arquivo_xml_invalido       = 'N'"_s,
             u"   and mde_consultaretorno.ignorar_importacao         = 0"_s,
             u"   and mde_consultaretorno.codigo_empresa             = :codigo_empresa"_s,
             u"   and mde_consultaretorno.chave                      = :chave_acesso"_s,
         }},
        {"acknowledgement kept pending",
         app::sql::acknowledgementOutcomeUpdate(oracle, true),
         {u"UPDATE plinsa_fis.mde_consultaretorno"_s, u"SET webservice_retorno = :webservice_retorno"_s,
          u"  , cienciaoperacao_confirmada = 'N'"_s, u"WHERE id_mdeconsultaretorno      = :id"_s}},
        {"acknowledgement confirmed",
         app::sql::acknowledgementOutcomeUpdate(oracle, false),
         {u"UPDATE plinsa_fis.mde_consultaretorno"_s, u"SET webservice_retorno = :webservice_retorno"_s,
          u"  , cienciaoperacao_confirmada = 'S'"_s, u"WHERE id_mdeconsultaretorno      = :id"_s}},
        {"manifestation history row",
         app::sql::manifestHistoryInsert(oracle),
         {
             u"insert into plinsa_nfe.historico_manifesto"_s,
             u"(id_historico_manifesto, chave_acesso, data_evento, evento, justificativa, usuario, webservice_retorno)"_s,
             u"values"_s,
             u"(:id_historico_manifesto, :chave_acesso, sysdate, :evento, null, user, :webservice_retorno)"_s,
         }},
        {"company's row of a key",
         app::sql::companyKeyRowSelect(oracle),
         {
             u"select mde_consultaretorno.id_mdeconsultaretorno"_s,
             u"     , mde_consultaretorno.chave"_s,
             u"  from plinsa_fis.mde_consultaretorno mde_consultaretorno"_s,
             u" where mde_consultaretorno.codigo_empresa = :codigo_empresa"_s,
             u"   and mde_consultaretorno.chave          = :chave_acesso"_s,
         }},
        {"entry notes of a key",
         app::sql::entryNoteCount(oracle),
         {
             u"select count(sequencia) qtd"_s,
             u"  from (select t.sequencial_nota_entrada sequencia"_s,
             u"          from plinsa_mat.nota_entrada t"_s,
             u"         where upper(especie)     = upper(:tipo_consulta)"_s,
             u"           and t.chave_acesso_nfe = :chave_acesso           )"_s,
         }},
        {"handle and NSU of a row",
         app::sql::handleNsuSelect(oracle),
         {
             u"select id_mdeconsultaretorno"_s,
             u"     , handle"_s,
             u"     , nsu"_s,
             u"  from plinsa_fis.mde_consultaretorno"_s,
             u" where codigo_empresa = :codigo_empresa"_s,
             u"   and chave          = :chave_acesso"_s,
         }},
        {"row completed with a text",
         app::sql::completeRowWithTextUpdate(oracle),
         {
             u"UPDATE plinsa_fis.mde_consultaretorno"_s,
             u"SET cienciaoperacao_confirmada = 'S'"_s,
             u"  , xml_download               = 'S'"_s,
             u"  , xml_exportado              = 'S'"_s,
             u"  , arquivo_xml_invalido       = 'N'"_s,
             u"  , ignorar_importacao         = 0"_s,
             u"  , webservice_retorno         = :webservice_retorno"_s,
             u"WHERE id_mdeconsultaretorno    = :id"_s,
         }},
        {"new NF-e summary row", app::sql::returnedRowInsert(oracle, false, false, false),
         returnedRowInsertLines(no, no, no, u" , 'N'"_s)},
        {"new CT-e summary row", app::sql::returnedRowInsert(oracle, false, true, false),
         returnedRowInsertLines(yes, no, no, u" , 'N'"_s)},
        {"new full NF-e row, key already in the entry notes", app::sql::returnedRowInsert(oracle, true, false, true),
         returnedRowInsertLines(yes, yes, yes, u" , 'S'"_s)},
        {"new full CT-e row", app::sql::returnedRowInsert(oracle, true, true, false),
         returnedRowInsertLines(yes, yes, yes, u" , 'N'"_s)},
        {"stored XML of a key",
         app::sql::xmlByKeySelect(oracle),
         {
             u"select chave"_s,
             u"     , id_mdeconsultaretorno"_s,
             u"  from plinsa_fis.mde_xmlnfe"_s,
             u" where chave  = :chave_acesso"_s,
         }},
        // One line more than the ERP's text: the look-up is limited to the calling worker's company.
        {"row of a key for the XML",
         app::sql::rowIdByKeySelect(oracle),
         {u"select id_mdeconsultaretorno"_s, u"  from plinsa_fis.mde_consultaretorno"_s,
          u" where chave  = :chave_acesso"_s, u"   and codigo_empresa = :codigo_empresa"_s}},
        {"full XML row",
         app::sql::xmlInsert(oracle),
         {
             u"insert into plinsa_fis.mde_xmlnfe"_s,
             u"(id_xmlnfe, chave, id_mdeconsultaretorno, tipo_consulta, arquivo_xml)"_s,
             u"values"_s,
             u"(:id_xmlnfe, :chave, :id_mdeconsultaretorno, upper(:tipo_consulta), :arquivo_xml)"_s,
         }},
        {"row completed",
         app::sql::completeRowUpdate(oracle),
         {
             u"UPDATE plinsa_fis.mde_consultaretorno"_s,
             u"SET cienciaoperacao_confirmada = 'S'"_s,
             u"  , xml_download               = 'S'"_s,
             u"  , xml_exportado              = 'S'"_s,
             u"  , arquivo_xml_invalido       = 'N'"_s,
             u"  , ignorar_importacao         = 0"_s,
             u"WHERE id_mdeconsultaretorno    = :id"_s,
         }},
        {"resource query",
         app::sql::resourceQuery(oracle),
         {
             u"select dfe.id_integracao_recurso"_s,
             u"     , dfe.stored_procedure"_s,
             u"     , dfe.nome_recurso"_s,
             u"     , dfe.ponteiro_integracao"_s,
             u"     , dfe.frequencia"_s,
             u"     , dfe.ultima_mensagem"_s,
             u"     , case when dfe.fator_consumo = 1 then dfe.ponteiro_integracao"_s,
             u"            else to_char(dfe.proxima_consulta, 'dd/mm/yyyy hh24:mi:ss')"_s,
             u"       end proxima_consulta       "_s,
             u"     , dfe.fator_consumo"_s,
             u"     , dfe.codigo_empresa"_s,
             u"     , dfe.uf"_s,
             u"     , dfe.fuso_horario  "_s,
             u"     , nvl(dfe.campo_auxiliar, dfe.caminho_certificado) caminho_certificado"_s,
             u"     , dfe.senha_certificado"_s,
             u"  from (select r.id_integracao_recurso"_s,
             u"             , r.stored_procedure"_s,
             u"             , r.nome_recurso                            "_s,
             u"             , r.ponteiro_integracao"_s,
             u"             , r.frequencia"_s,
             u"             , r.ultima_mensagem"_s,
             u"             , to_date(r.ponteiro_integracao, 'dd/mm/yyyy hh24:mi:ss')+(r.frequencia/24/60) proxima_consulta"_s,
             u"             , case when (r.ultima_mensagem like('%Rejeição%')) or (r.ultima_mensagem like('%137%')) or (r.ultima_mensagem like('EXCEPTION')) then 1"_s,
             u"                    else 0"_s,
             u"               end fator_consumo"_s,
             u"             , e.codigo_empresa"_s,
             u"             , e.uf"_s,
             u"             , (select es.fuso_horario"_s,
             u"                  from plinsa_mat.estado es"_s,
             u"                 where es.uf = e.uf) fuso_horario  "_s,
             u"             , (select p.caminho_certificado"_s,
             u"                  from plinsa_nfe.parametros p"_s,
             u"                 where p.codigo_empresa = e.codigo_empresa) caminho_certificado"_s,
             u"             , (select p.senha_certificado"_s,
             u"                  from plinsa_nfe.parametros p"_s,
             u"                 where p.codigo_empresa = e.codigo_empresa) senha_certificado"_s,
             u"             , r.campo_auxiliar    "_s,
             u"          from plinsa_mat.integracao_api     a"_s,
             u"             , plinsa_mat.integracao_recurso r"_s,
             u"             , plinsa_fis.empresa            e"_s,
             u"         where  e.cgc               = r.stored_procedure"_s,
             u"           and r.id_integracao_api = a.id_integracao_api"_s,
             u"           and r.forma_consumo     = 'T'"_s,
             u"           --and r.nome_recurso    = 'NFe'"_s,
             u"           and a.nome              = 'Distribuição DFe'"_s,
             u"           and e.codigo_empresa    = (select min(emp.codigo_empresa) from plinsa_fis.empresa emp"_s,
             u"                                        where emp.cgc = e.cgc)) dfe"_s,
             u"order by codigo_empresa"_s,
         }},
        {"last NSU query",
         app::sql::lastNsuQuery(oracle),
         {
             u"select t.*"_s,
             u" from(select consultarealizada.id_mdeconsultarealizada"_s,
             u"           , lpad(consultarealizada.ultimo_nsu,15,0) ultimo_nsu "_s,
             u"           , consultarealizada.tipo_consulta"_s,
             u"           , consultarealizada.consulta_registrada"_s,
             u"           , consultarealizada.webservice_retorno"_s,
             u"        from plinsa_fis.mde_consultarealizada consultarealizada"_s,
             u"       where consultarealizada.tipo_consulta  = upper(:tipo_consulta)"_s,
             u"         and consultarealizada.codigo_empresa = :codigo_empresa"_s,
             u"    order by 1 desc"_s,
             u" ) t "_s,
             u" where rownum = 1"_s,
         }},
        // The program's own statement: whether a consultation row records an NSU, padded as the last NSU query pads.
        {"recorded NSU count",
         app::sql::recordedNsuCount(oracle),
         {
             u"select count(1) qtd"_s,
             u"  from plinsa_fis.mde_consultarealizada consultarealizada"_s,
             u" where consultarealizada.tipo_consulta  = upper(:tipo_consulta)"_s,
             u"   and consultarealizada.codigo_empresa = :codigo_empresa"_s,
             u"   and lpad(consultarealizada.ultimo_nsu,15,0) = lpad(:ultimo_nsu,15,0)"_s,
         }},
        {"role", app::sql::setRole(oracle, u"SEGREDO1"_s), {u"SET ROLE PLINSA_USER IDENTIFIED BY SEGREDO1"_s}},
        {"NLS parameters", app::sql::setNlsParameters(oracle), {u"BEGIN PLINSA.SET_NLS_PARAMETERS; END;"_s}},
        {"company after connecting",
         app::sql::setEmpresa(oracle),
         {u"BEGIN PLINSA.PKG_PLINSA.SET_EMPRESA(:empresa); END;"_s}},
        {"company at login",
         app::sql::loginSetEmpresa(oracle),
         {u"BEGIN"_s, u"   PLINSA.PKG_PLINSA.SET_EMPRESA(:EMPRESA);"_s, u"END;"_s}},
    };
}

// Both sides are right-trimmed, so only padding differences are forgiven. Exact blanks are checked
// by the two tests that follow.
TEST(ErpStatements, OracleTextIsTheErpsOwnLineByLine)
{
    // Every table entry is checked in turn. A line mismatch is reported per line and does not stop
    // the loop.
    for (const Golden& g : goldenTable()) {
        // Tags any failure in this iteration with the entry's label.
        SCOPED_TRACE(g.name);
        // Trimmed copies are compared, not g.rendered itself, so the golden table keeps its padded
        // text for the exact test.
        const QStringList rendered = rightTrimmed(g.rendered);
        const QStringList expected = rightTrimmed(g.expected);
        // The count is asserted first so the indexed loop never reads past the shorter list. On a
        // mismatch the whole rendered statement is printed, joined by newlines. ASSERT_EQ returns
        // from the test, so entries after a size mismatch go unchecked.
        ASSERT_EQ(rendered.size(), expected.size()) << rendered.join(u'\n').toStdString();
        // Lines are reported from 1, not from the 0-based index.
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(rendered.at(i).toStdString(), expected.at(i).toStdString()) << "line " << i + 1;
    }
}

TEST(ErpStatements, StatementsWrittenWithTheirBlanksMatchExactly)
{
    // Most of the ERP's statements are known with their blanks at both ends: no trimming for these.
    const QStringList exact = {u"sequence value"_s,
                               u"resource row after a failed cycle"_s,
                               u"resource row after status 138"_s,
                               u"resource row after another status"_s,
                               u"consultation row"_s,
                               u"resource query"_s,
                               u"last NSU query"_s,
                               u"recorded NSU count"_s,
                               u"role"_s,
                               u"NLS parameters"_s,
                               u"company after connecting"_s,
                               u"company at login"_s};
    // Counts the matched entries. If a label in exact is renamed or dropped from the table,
    // compared ends below the 12 names and the final check fails, instead of the entry being
    // skipped silently.
    qsizetype compared = 0;
    for (const Golden& g : goldenTable()) {
        // Entries not in the list are left to the trimmed comparison only.
        if (!exact.contains(QString::fromUtf8(g.name)))
            continue;
        SCOPED_TRACE(g.name);
        ++compared;
        // No trimming: line counts and every blank, leading or trailing, must agree.
        ASSERT_EQ(g.rendered.size(), g.expected.size());
        for (qsizetype i = 0; i < g.expected.size(); ++i)
            EXPECT_EQ(g.rendered.at(i).toStdString(), g.expected.at(i).toStdString()) << "line " << i + 1;
    }
    // Each of the 12 names must have matched exactly one table entry.
    EXPECT_EQ(compared, exact.size());
}

// The trimmed test would miss lost trailing blanks, so these lines are read untrimmed by their
// 0-based index. For example, index 8 is the ninth line, the one that closes the case expression.
TEST(ErpStatements, ResourceQueryKeepsItsPaddingBlanks)
{
    // These blanks are part of the text the ERP's statement carries.
    const QStringList lines = app::sql::resourceQuery(oracle);
    // Fixes the count first so the at() reads below stay in range.
    ASSERT_EQ(lines.size(), 48);
    EXPECT_EQ(lines.at(8), u"       end proxima_consulta       "_s);
    EXPECT_EQ(lines.at(12), u"     , dfe.fuso_horario  "_s);
    EXPECT_EQ(lines.at(17), u"             , r.nome_recurso                            "_s);
    EXPECT_EQ(lines.at(29), u"                 where es.uf = e.uf) fuso_horario  "_s);
    EXPECT_EQ(lines.at(36), u"             , r.campo_auxiliar    "_s);
}

// Checks that each of the four enumerators maps to its schema-qualified sequence. The XmlNfe name
// is the same string the "sequence value" entry passes to sequenceNextValue.
TEST(ErpStatements, OnlyTheFourErpSequencesHaveNames)
{
    EXPECT_EQ(app::sequenceName(app::ErpSequence::ConsultaRealizada), u"plinsa_fis.sq_mdeconsultarealizada"_s);
    EXPECT_EQ(app::sequenceName(app::ErpSequence::ConsultaRetorno), u"plinsa_fis.sq_mdeconsultaretorno"_s);
    EXPECT_EQ(app::sequenceName(app::ErpSequence::XmlNfe), u"plinsa_fis.sq_xmlnfe"_s);
    EXPECT_EQ(app::sequenceName(app::ErpSequence::HistoricoManifesto), u"plinsa_nfe.sq_historico_manifesto"_s);
}

} // namespace
