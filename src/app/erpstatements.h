#pragma once

#include "db/dialect.h"

#include <QString>
#include <QStringList>

// The statements the program runs on the ERP's database, each written once as its Oracle text (a list of lines,
// joined by line breaks when run). The dialect renders the few Oracle-only constructs for PostgreSQL; every value
// reaches a statement through a named parameter.
namespace app::sql {

// GetSequence: the next value of a sequence, in the column ID.
[[nodiscard]] QStringList sequenceNextValue(const db::Dialect& d, const QString& sequence);

// The resource row after a failed cycle (:xMotivo, :id); its pointer becomes the database time plus one hour.
[[nodiscard]] QStringList resourceErrorUpdate(const db::Dialect& d);
// The resource row after an answer (:ultima_mensagem, :data_hora, :id); the pointer is the bound time for status
// 138, one hour later otherwise.
[[nodiscard]] QStringList resourcePointerUpdate(const db::Dialect& d, bool status138);
// One consultation row (:id_mdeconsultarealizada, :codigo_empresa, :tipo_consulta, :ultimo_nsu,
// :webservice_retorno).
[[nodiscard]] QStringList consultaRealizadaInsert(const db::Dialect& d);

// The company's stored row of a key that still waits for its acknowledgement (:codigo_empresa, :chave_acesso).
[[nodiscard]] QStringList pendingAcknowledgementSelect(const db::Dialect& d);
// The acknowledgement outcome (:webservice_retorno, :id); keepPending leaves the row unacknowledged.
[[nodiscard]] QStringList acknowledgementOutcomeUpdate(const db::Dialect& d, bool keepPending);
// One manifestation-history row (:id_historico_manifesto, :chave_acesso, :evento, :webservice_retorno).
[[nodiscard]] QStringList manifestHistoryInsert(const db::Dialect& d);

// The company's row of a key (:codigo_empresa, :chave_acesso).
[[nodiscard]] QStringList companyKeyRowSelect(const db::Dialect& d);
// The ERP's entry notes of a key and model, as qtd (:tipo_consulta, :chave_acesso).
[[nodiscard]] QStringList entryNoteCount(const db::Dialect& d);
// Handle and NSU of the company's row of a key (:codigo_empresa, :chave_acesso).
[[nodiscard]] QStringList handleNsuSelect(const db::Dialect& d);
// Marks a row complete and records a text (:webservice_retorno, :id).
[[nodiscard]] QStringList completeRowWithTextUpdate(const db::Dialect& d);
// A new returned-document row. The flags are literals chosen by the kind of document, the model and whether the
// ERP already holds an entry note of the key.
[[nodiscard]] QStringList returnedRowInsert(const db::Dialect& d, bool fullDocument, bool modelIsCte,
                                            bool importedManually);
// The stored full XML of a key, whatever the company (:chave_acesso).
[[nodiscard]] QStringList xmlByKeySelect(const db::Dialect& d);
// The row of a key that the full XML links to, of the calling worker's company (:chave_acesso, :codigo_empresa).
[[nodiscard]] QStringList rowIdByKeySelect(const db::Dialect& d);
// One full-XML row (:id_xmlnfe, :chave, :id_mdeconsultaretorno, :tipo_consulta, :arquivo_xml).
[[nodiscard]] QStringList xmlInsert(const db::Dialect& d);
// Marks a row complete (:id).
[[nodiscard]] QStringList completeRowUpdate(const db::Dialect& d);

// The polled resources with their next-consultation time and company data, by company code.
[[nodiscard]] QStringList resourceQuery(const db::Dialect& d);
// The newest consultation row of a company and model, NSU padded to 15 digits (:tipo_consulta, :codigo_empresa).
[[nodiscard]] QStringList lastNsuQuery(const db::Dialect& d);
// The consultation rows of a company and model that record an NSU, as qtd; NSUs compared padded to 15 digits
// (:tipo_consulta, :codigo_empresa, :ultimo_nsu).
[[nodiscard]] QStringList recordedNsuCount(const db::Dialect& d);

// Connection set-up. The role statement holds the password on Oracle, which cannot bind it; on PostgreSQL it is
// bound as :senha. Its text must never reach a log.
[[nodiscard]] QStringList setRole(const db::Dialect& d, const QString& password);
[[nodiscard]] QStringList setNlsParameters(const db::Dialect& d);
// The company as a number (:empresa).
[[nodiscard]] QStringList setEmpresa(const db::Dialect& d);
// The login's company call, with the company as typed (:EMPRESA).
[[nodiscard]] QStringList loginSetEmpresa(const db::Dialect& d);

} // namespace app::sql
