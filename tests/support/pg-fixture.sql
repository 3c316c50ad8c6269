-- The host ERP's objects that the program reads and writes, as a PostgreSQL stand-in of the Oracle schemas.
-- Loaded by pg-fixture into a private cluster; the program itself never creates or alters any of them.
-- psql variables: app_user (the login the tests connect as), role_password (the ERP role's password).

CREATE SCHEMA plinsa_mat;
CREATE SCHEMA plinsa_fis;
CREATE SCHEMA plinsa_nfe;
-- PLINSA (the ERP's own schema) and its package PKG_PLINSA.
CREATE SCHEMA plinsa;
CREATE SCHEMA pkg_plinsa;

CREATE TABLE plinsa_mat.integracao_api (
    id_integracao_api numeric PRIMARY KEY,
    nome              varchar(100) NOT NULL
);

CREATE TABLE plinsa_mat.integracao_recurso (
    id_integracao_recurso numeric PRIMARY KEY,
    id_integracao_api     numeric NOT NULL REFERENCES plinsa_mat.integracao_api,
    forma_consumo         varchar(1),
    stored_procedure      varchar(100),
    nome_recurso          varchar(100),
    frequencia            numeric,
    ponteiro_integracao   varchar(19),
    -- Oracle's VARCHAR2(4000 BYTE) counts bytes, not characters.
    ultima_mensagem       varchar(4000) CHECK (octet_length(ultima_mensagem) <= 4000),
    campo_auxiliar        varchar(500)
);

CREATE TABLE plinsa_fis.empresa (
    codigo_empresa numeric PRIMARY KEY,
    cgc            varchar(18),
    uf             varchar(2)
);

CREATE TABLE plinsa_mat.estado (
    uf           varchar(2) PRIMARY KEY,
    fuso_horario varchar(6)
);

CREATE TABLE plinsa_nfe.parametros (
    codigo_empresa      numeric PRIMARY KEY,
    caminho_certificado varchar(500),
    senha_certificado   varchar(100)
);

CREATE TABLE plinsa_fis.mde_consultarealizada (
    id_mdeconsultarealizada numeric PRIMARY KEY,
    codigo_empresa          numeric NOT NULL,
    tipo_consulta           varchar(3),
    ultimo_nsu              varchar(15),
    ultima_datahora         timestamp(0),
    consulta_registrada     varchar(1),
    webservice_retorno      varchar(4000)
);

CREATE TABLE plinsa_fis.mde_consultaretorno (
    id_mdeconsultaretorno      numeric PRIMARY KEY,
    codigo_empresa             numeric NOT NULL,
    id_mdeconsultarealizada    numeric,
    nsu                        numeric,
    chave                      varchar(44) NOT NULL,
    handle                     varchar(15),
    dhemi                      timestamp(0),
    tipo_consulta              varchar(3),
    serie                      varchar(3),
    nnf                        varchar(9),
    situacao_nfe               varchar(20),
    valor_total                varchar(20),
    cnpj_emitente              varchar(14),
    nome_emitente              varchar(200),
    cienciaoperacao_confirmada varchar(1),
    xml_download               varchar(1),
    xml_exportado              varchar(1),
    arquivo_xml_invalido       varchar(1),
    data_hora_criacao          timestamp(0),
    webservice_retorno         varchar(4000),
    chave_importadamanual      varchar(1),
    ignorar_importacao         numeric(1) DEFAULT 0
);

CREATE TABLE plinsa_fis.mde_xmlnfe (
    id_xmlnfe             numeric PRIMARY KEY,
    chave                 varchar(44) NOT NULL,
    id_mdeconsultaretorno numeric,
    tipo_consulta         varchar(3),
    arquivo_xml           text
);

CREATE TABLE plinsa_mat.nota_entrada (
    sequencial_nota_entrada numeric PRIMARY KEY,
    especie                 varchar(10),
    chave_acesso_nfe        varchar(44)
);

CREATE TABLE plinsa_nfe.historico_manifesto (
    id_historico_manifesto numeric PRIMARY KEY,
    chave_acesso           varchar(44),
    data_evento            timestamp(0),
    evento                 varchar(10),
    justificativa          varchar(255),
    usuario                varchar(128),
    webservice_retorno     varchar(4000)
);

CREATE SEQUENCE plinsa_fis.sq_mdeconsultarealizada;
CREATE SEQUENCE plinsa_fis.sq_mdeconsultaretorno;
CREATE SEQUENCE plinsa_fis.sq_xmlnfe;
CREATE SEQUENCE plinsa_nfe.sq_historico_manifesto;

INSERT INTO plinsa_mat.integracao_api VALUES (1, 'Distribuição DFe'), (2, 'Consulta Cadastro');
INSERT INTO plinsa_mat.estado VALUES ('SP', '-03:00'), ('MG', '-03:00'), ('AM', '-04:00'), ('AC', '-05:00');

-- The ERP's role: it alone holds the privileges on the ERP's objects, so a session works only after enabling it
-- with its password, as on the ERP's own database.
CREATE ROLE plinsa_user NOLOGIN;
GRANT USAGE ON SCHEMA plinsa_mat, plinsa_fis, plinsa_nfe TO plinsa_user;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA plinsa_mat, plinsa_fis, plinsa_nfe TO plinsa_user;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA plinsa_mat, plinsa_fis, plinsa_nfe TO plinsa_user;
-- The login is a member without inheriting: nothing of the ERP is reachable before the role is enabled.
GRANT plinsa_user TO :"app_user";
ALTER ROLE :"app_user" NOINHERIT;

-- The calling session, unlike its backend pid (which the server hands out again once a session ends): the pid with
-- the session's start, as epoch seconds so every session writes the same text whatever its time zone.
CREATE FUNCTION plinsa.sessao() RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ SELECT pid::text || '@' || extract(epoch FROM backend_start)::text FROM pg_stat_activity
          WHERE pid = pg_backend_pid() $$;

-- Every call of the connection set-up procedures, so tests can see which sessions ran them.
CREATE TABLE plinsa.chamada (
    id         bigserial PRIMARY KEY,
    procedure  text NOT NULL,
    empresa    text,
    usuario    text NOT NULL DEFAULT session_user,
    backend    integer NOT NULL DEFAULT pg_backend_pid(),
    sessao     text NOT NULL DEFAULT plinsa.sessao(),
    momento    timestamp NOT NULL DEFAULT clock_timestamp()
);
CREATE TABLE plinsa.senha_role (senha text NOT NULL);
INSERT INTO plinsa.senha_role VALUES (:'role_password');
REVOKE ALL ON plinsa.chamada, plinsa.senha_role FROM PUBLIC;
GRANT USAGE ON SCHEMA plinsa, pkg_plinsa TO PUBLIC;
GRANT SELECT ON plinsa.chamada TO PUBLIC;

CREATE FUNCTION plinsa.registra_chamada(p_procedure text, p_empresa text) RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ INSERT INTO plinsa.chamada (procedure, empresa) VALUES (p_procedure, p_empresa) $$;

CREATE FUNCTION plinsa.senha_role_confere(p_senha text) RETURNS boolean
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp
    AS $$ SELECT EXISTS (SELECT 1 FROM plinsa.senha_role WHERE senha = p_senha) $$;

-- SET ROLE PLINSA_USER IDENTIFIED BY <password>: enables the role for the session when the password matches.
CREATE FUNCTION plinsa.set_role(p_senha text) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
    AS $$
BEGIN
    IF p_senha IS NULL OR NOT plinsa.senha_role_confere(p_senha) THEN
        RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''PLINSA_USER''';
    END IF;
    SET ROLE plinsa_user;
    PERFORM plinsa.registra_chamada('SET ROLE PLINSA_USER', NULL);
END $$;
-- The role change must outlive the call, so the function carries no SET ROLE clause of its own; search_path is
-- reset above only for name resolution.

CREATE FUNCTION plinsa.set_nls_parameters() RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
    AS $$
BEGIN
    PERFORM set_config('plinsa.nls', 'S', false);
    PERFORM plinsa.registra_chamada('PLINSA.SET_NLS_PARAMETERS', NULL);
END $$;

-- PLINSA.PKG_PLINSA.SET_EMPRESA(number): a text that is not a number fails, as Oracle's implicit conversion does.
CREATE FUNCTION pkg_plinsa.set_empresa(p_empresa numeric) RETURNS void
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
    AS $$
BEGIN
    PERFORM set_config('plinsa.empresa', p_empresa::text, false);
    PERFORM plinsa.registra_chamada('PLINSA.PKG_PLINSA.SET_EMPRESA', p_empresa::text);
END $$;

-- Tests only: the consultation rows of a company listed here are refused when their transaction commits (a deferred
-- check), so a test can make a commit fail while the session stays up.
CREATE TABLE plinsa.recusa_commit (codigo_empresa numeric PRIMARY KEY);
GRANT SELECT, INSERT, DELETE ON plinsa.recusa_commit TO PUBLIC;
CREATE FUNCTION plinsa.recusa_commit_confere() RETURNS trigger
    LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp
    AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM plinsa.recusa_commit WHERE codigo_empresa = NEW.codigo_empresa) THEN
        RAISE EXCEPTION 'ORA-02091: transaction rolled back (empresa %)', NEW.codigo_empresa;
    END IF;
    RETURN NULL;
END $$;
CREATE CONSTRAINT TRIGGER recusa_commit AFTER INSERT ON plinsa_fis.mde_consultarealizada
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION plinsa.recusa_commit_confere();
