/*
 * Builds the SQL texts the intake runs, each as a list of lines, for the integration-resource,
 * query-log, returned-row and XML tables. The db::Dialect argument supplies the engine-dependent
 * parts: current time, sequence values, date arithmetic, NVL, zero padding, row limiting,
 * derived-table aliases and session calls. That way one builder serves either database. Builders
 * that ignore the dialect use only SQL common to both. Named parameters such as :id and
 * :codigo_empresa are bound by the caller.
 */
#include "app/erpstatements.h"

using namespace Qt::StringLiterals;

namespace app::sql {

// Returns a single statement that yields the sequence's next value in the dialect's form.
QStringList sequenceNextValue(const db::Dialect& d, const QString& sequence)
{
    return {d.nextvalFromDual(sequence)};
}

QStringList resourceErrorUpdate(const db::Dialect& d)
{
    // Stores :xMotivo as the last message and moves the resource's pointer to one hour after the
    // database's current time. The pointer is written back as 'dd/mm/yyyy hh24:mi:ss' text.
    return {u"UPDATE plinsa_mat.integracao_recurso SET ultima_mensagem     = :xMotivo,     ponteiro_integracao = "
            u"to_char(("_s +
            d.plusOneHour(d.sysdate(u"SYSDATE"_s)) + u"),'dd/mm/yyyy hh24:mi:ss')WHERE id_integracao_recurso = :id"_s};
}

QStringList resourcePointerUpdate(const db::Dialect& d, bool status138)
{
    // Wraps the date-time parameter as the dialect needs it; both branches below use it.
    const QString dataHora = d.dateParam(u":data_hora"_s);
    // With status138 the pointer becomes :data_hora itself; otherwise it is one hour later. For
    // example, a :data_hora of 14:05:00 is stored as 14:05:00 with status138 and as 15:05:00
    // without it.
    return {u"UPDATE plinsa_mat.integracao_recurso "_s, u"SET ultima_mensagem = :ultima_mensagem, "_s,
            status138
                ? u"ponteiro_integracao = to_char("_s + dataHora + u", 'dd/mm/yyyy hh24:mi:ss')"_s
                : u"ponteiro_integracao = to_char(("_s + d.plusOneHour(dataHora) + u"),'dd/mm/yyyy hh24:mi:ss')"_s,
            u"WHERE id_integracao_recurso = :id"_s};
}

QStringList consultaRealizadaInsert(const db::Dialect& d)
{
    // Records one completed query stamped with the database's current time and consulta_registrada
    // 'S'. tipo_consulta is upper-cased, so the later lookups by upper(:tipo_consulta) match it.
    return {u"INSERT INTO plinsa_fis.mde_consultarealizada     (id_mdeconsultarealizada, codigo_empresa, "
            u"tipo_consulta, ultimo_nsu, ultima_datahora, consulta_registrada, webservice_retorno) VALUES "
            u"(:id_mdeconsultarealizada, :codigo_empresa, upper(:tipo_consulta), :ultimo_nsu, "_s +
            d.sysdate() + u", 'S', :webservice_retorno)"_s};
}

QStringList pendingAcknowledgementSelect(const db::Dialect&)
{
    // Selects rows of this company and key that are AUTORIZADA, not yet confirmed, with valid XML
    // and not ignored. A key that fails any of these conditions returns no row.
    return {u"select mde_consultaretorno.id_mdeconsultaretorno"_s,
            u"  from plinsa_fis.mde_consultaretorno mde_consultaretorno"_s,
            u" where mde_consultaretorno.situacao_nfe               = 'AUTORIZADA'"_s,
            u"   and mde_consultaretorno.cienciaoperacao_confirmada = 'N'"_s,
            u"   and mde_consultaretorno.arquivo_xml_invalido       = 'N'"_s,
            u"   and mde_consultaretorno.ignorar_importacao         = 0"_s,
            u"   and mde_consultaretorno.codigo_empresa             = :codigo_empresa"_s,
            u"   and mde_consultaretorno.chave                      = :chave_acesso"_s};
}

QStringList acknowledgementOutcomeUpdate(const db::Dialect&, bool keepPending)
{
    // keepPending writes 'N', so the row still meets pendingAcknowledgementSelect's conditions;
    // otherwise it is marked 'S'. webservice_retorno is written either way.
    return {u"UPDATE plinsa_fis.mde_consultaretorno"_s, u"SET webservice_retorno = :webservice_retorno"_s,
            keepPending ? u"  , cienciaoperacao_confirmada = 'N'"_s : u"  , cienciaoperacao_confirmada = 'S'"_s,
            u"WHERE id_mdeconsultaretorno      = :id"_s};
}

QStringList manifestHistoryInsert(const db::Dialect& d)
{
    // The event time comes from the database clock and the user from the dialect's current-user
    // expression. justificativa is always null here.
    return {
        u"insert into plinsa_nfe.historico_manifesto"_s,
        u"(id_historico_manifesto, chave_acesso, data_evento, evento, justificativa, usuario, webservice_retorno)"_s,
        u"values"_s,
        u"(:id_historico_manifesto, :chave_acesso, "_s + d.sysdate() + u", :evento, null, "_s + d.user() +
            u", :webservice_retorno)"_s};
}

QStringList companyKeyRowSelect(const db::Dialect&)
{
    // Finds the row of this company and key, returning both its id and its key.
    return {u"select mde_consultaretorno.id_mdeconsultaretorno"_s, u"     , mde_consultaretorno.chave"_s,
            u"  from plinsa_fis.mde_consultaretorno mde_consultaretorno"_s,
            u" where mde_consultaretorno.codigo_empresa = :codigo_empresa"_s,
            u"   and mde_consultaretorno.chave          = :chave_acesso"_s};
}

QStringList entryNoteCount(const db::Dialect& d)
{
    // Counts entry notes whose especie matches the query type, ignoring case because both sides
    // are upper-cased, and that carry this access key. The derived table gets whatever alias the
    // dialect requires.
    return {u"select count(sequencia) qtd"_s, u"  from (select t.sequencial_nota_entrada sequencia"_s,
            u"          from plinsa_mat.nota_entrada t"_s,
            u"         where upper(especie)     = upper(:tipo_consulta)"_s,
            u"           and t.chave_acesso_nfe = :chave_acesso           )"_s + d.derivedTableAlias()};
}

QStringList handleNsuSelect(const db::Dialect&)
{
    // Returns the id, handle and NSU of the company's row for the key.
    return {u"select id_mdeconsultaretorno"_s,
            u"     , handle"_s,
            u"     , nsu"_s,
            u"  from plinsa_fis.mde_consultaretorno"_s,
            u" where codigo_empresa = :codigo_empresa"_s,
            u"   and chave          = :chave_acesso"_s};
}

QStringList completeRowWithTextUpdate(const db::Dialect&)
{
    // Marks the row confirmed, downloaded, exported, valid and not ignored, and stores the service
    // answer. completeRowUpdate sets the same flags without touching webservice_retorno.
    return {u"UPDATE plinsa_fis.mde_consultaretorno"_s,
            u"SET cienciaoperacao_confirmada = 'S'"_s,
            u"  , xml_download               = 'S'"_s,
            u"  , xml_exportado              = 'S'"_s,
            u"  , arquivo_xml_invalido       = 'N'"_s,
            u"  , ignorar_importacao         = 0"_s,
            u"  , webservice_retorno         = :webservice_retorno"_s,
            u"WHERE id_mdeconsultaretorno    = :id"_s};
}

QStringList returnedRowInsert(const db::Dialect& d, bool fullDocument, bool modelIsCte, bool importedManually)
{
    // Literal flag fragments, each with its leading comma, go straight into the values list in
    // column order.
    const QString yes = u", 'S'"_s;
    const QString no = u", 'N'"_s;
    // The flag columns are fixed text, not bound parameters. cienciaoperacao_confirmada is 'S' for
    // a full document or any CT-e. xml_download and xml_exportado are 'S' only for a full
    // document. arquivo_xml_invalido is always 'N', chave_importadamanual follows
    // importedManually, and ignorar_importacao is 0. For example, an NF-e summary (fullDocument
    // and modelIsCte both false) gets 'N' in all four flags.
    return {u"insert into plinsa_fis.mde_consultaretorno"_s,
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
            (fullDocument || modelIsCte) ? yes : no,
            fullDocument ? yes : no,
            fullDocument ? yes : no,
            no,
            u" , "_s + d.sysdate(),
            u" , :webservice_retorno"_s,
            importedManually ? u" , 'S'"_s : u" , 'N'"_s,
            u" , 0  )"_s};
}

QStringList xmlByKeySelect(const db::Dialect&)
{
    // Matches by key alone, across companies, and tells whether the XML is already stored and for
    // which row.
    return {u"select chave"_s, u"     , id_mdeconsultaretorno"_s, u"  from plinsa_fis.mde_xmlnfe"_s,
            u" where chave  = :chave_acesso"_s};
}

QStringList rowIdByKeySelect(const db::Dialect&)
{
    // Qualified by the calling worker's company: a key that rows of several companies share must not link the
    // XML to, or complete, another company's row.
    return {u"select id_mdeconsultaretorno"_s, u"  from plinsa_fis.mde_consultaretorno"_s,
            u" where chave  = :chave_acesso"_s, u"   and codigo_empresa = :codigo_empresa"_s};
}

QStringList xmlInsert(const db::Dialect&)
{
    // tipo_consulta is upper-cased like the other inserts; arquivo_xml is bound by the caller.
    return {u"insert into plinsa_fis.mde_xmlnfe"_s,
            u"(id_xmlnfe, chave, id_mdeconsultaretorno, tipo_consulta, arquivo_xml)"_s, u"values"_s,
            u"(:id_xmlnfe, :chave, :id_mdeconsultaretorno, upper(:tipo_consulta), :arquivo_xml)"_s};
}

QStringList completeRowUpdate(const db::Dialect&)
{
    // Sets the same completion flags as completeRowWithTextUpdate and leaves webservice_retorno as
    // it was.
    return {u"UPDATE plinsa_fis.mde_consultaretorno"_s, u"SET cienciaoperacao_confirmada = 'S'"_s,
            u"  , xml_download               = 'S'"_s,  u"  , xml_exportado              = 'S'"_s,
            u"  , arquivo_xml_invalido       = 'N'"_s,  u"  , ignorar_importacao         = 0"_s,
            u"WHERE id_mdeconsultaretorno    = :id"_s};
}

QStringList resourceQuery(const db::Dialect& d)
{
    // Selects the resources of API 'Distribuição DFe' with forma_consumo 'T'. Each is joined to
    // the company whose cgc equals stored_procedure, keeping only the lowest codigo_empresa per
    // cgc. fator_consumo is 1 when the last message contains 'Rejeição' or '137' or equals
    // 'EXCEPTION'. In that case proxima_consulta is the pointer itself; otherwise it is the
    // pointer plus frequencia minutes, so 14:00 with frequencia 30 gives 14:30. campo_auxiliar,
    // when not null, replaces the certificate path.
    return {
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
        u"     , "_s + d.nvl(u"dfe.campo_auxiliar"_s, u"dfe.caminho_certificado"_s) + u" caminho_certificado"_s,
        u"     , dfe.senha_certificado"_s,
        u"  from (select r.id_integracao_recurso"_s,
        u"             , r.stored_procedure"_s,
        u"             , r.nome_recurso                            "_s,
        u"             , r.ponteiro_integracao"_s,
        u"             , r.frequencia"_s,
        u"             , r.ultima_mensagem"_s,
        u"             , "_s +
            d.plusMinutes(d.toDate(u"r.ponteiro_integracao"_s, u"'dd/mm/yyyy hh24:mi:ss'"_s), u"r.frequencia"_s) +
            u" proxima_consulta"_s,
        u"             , case when (r.ultima_mensagem like('%Rejeição%')) or (r.ultima_mensagem like('%137%')) or "
        u"(r.ultima_mensagem like('EXCEPTION')) then 1"_s,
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
    };
}

QStringList lastNsuQuery(const db::Dialect& d)
{
    // Returns the company's latest record of this query type: ordered by id descending, then cut
    // to one row by the dialect. ultimo_nsu comes back left-padded with zeros to 15 digits, so 123
    // reads 000000000000123.
    return {u"select t.*"_s,
            u" from(select consultarealizada.id_mdeconsultarealizada"_s,
            u"           , "_s + d.lpadZeros(u"consultarealizada.ultimo_nsu"_s, 15) + u" ultimo_nsu "_s,
            u"           , consultarealizada.tipo_consulta"_s,
            u"           , consultarealizada.consulta_registrada"_s,
            u"           , consultarealizada.webservice_retorno"_s,
            u"        from plinsa_fis.mde_consultarealizada consultarealizada"_s,
            u"       where consultarealizada.tipo_consulta  = upper(:tipo_consulta)"_s,
            u"         and consultarealizada.codigo_empresa = :codigo_empresa"_s,
            u"    order by 1 desc"_s,
            u" ) t "_s,
            d.firstRowOnly(u" order by 1 desc"_s)};
}

QStringList recordedNsuCount(const db::Dialect& d)
{
    // Counts earlier records of this NSU for the company and type. Both sides are padded to 15
    // digits, so '123' and '000000000000123' count as the same NSU.
    return {u"select count(1) qtd"_s, u"  from plinsa_fis.mde_consultarealizada consultarealizada"_s,
            u" where consultarealizada.tipo_consulta  = upper(:tipo_consulta)"_s,
            u"   and consultarealizada.codigo_empresa = :codigo_empresa"_s,
            u"   and "_s + d.lpadZeros(u"consultarealizada.ultimo_nsu"_s, 15) + u" = "_s +
                d.lpadZeros(u":ultimo_nsu"_s, 15)};
}

QStringList setRole(const db::Dialect& d, const QString& password)
{
    // The first form takes the password in the statement text itself; the second binds it as
    // :senha.
    return {d.pick(u"SET ROLE PLINSA_USER IDENTIFIED BY "_s + password, u"SELECT plinsa.set_role(:senha)"_s)};
}

QStringList setNlsParameters(const db::Dialect& d)
{
    // Runs the session's NLS setup, as a procedure block or as a function select, whichever the
    // dialect picks.
    return {d.pick(u"BEGIN PLINSA.SET_NLS_PARAMETERS; END;"_s, u"SELECT plinsa.set_nls_parameters()"_s)};
}

QStringList setEmpresa(const db::Dialect& d)
{
    // The select form wraps :empresa with numberParam so it binds as a number.
    return {d.pick(u"BEGIN PLINSA.PKG_PLINSA.SET_EMPRESA(:empresa); END;"_s,
                   u"SELECT pkg_plinsa.set_empresa("_s + d.numberParam(u":empresa"_s) + u")"_s)};
}

QStringList loginSetEmpresa(const db::Dialect& d)
{
    // Makes the same call as setEmpresa, but binds :EMPRESA and writes the block form over three
    // lines.
    if (d.isOracle())
        return {u"BEGIN"_s, u"   PLINSA.PKG_PLINSA.SET_EMPRESA(:EMPRESA);"_s, u"END;"_s};
    return {u"SELECT pkg_plinsa.set_empresa("_s + d.numberParam(u":EMPRESA"_s) + u")"_s};
}

} // namespace app::sql
