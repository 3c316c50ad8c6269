/*
 * Maps each ErpSequence to a fixed schema-qualified sequence name and reads that sequence's next
 * value on the caller's query. The query is closed, given the new text and reopened on each call.
 */
#include "app/sequence.h"

#include "app/erpstatements.h"
#include "db/connection.h"
#include "db/query.h"
#include "platform/exception.h"

using namespace Qt::StringLiterals;

namespace app {

QString sequenceName(ErpSequence sequence)
{
    switch (sequence) {
    case ErpSequence::ConsultaRealizada:
        return u"plinsa_fis.sq_mdeconsultarealizada"_s;
    case ErpSequence::ConsultaRetorno:
        return u"plinsa_fis.sq_mdeconsultaretorno"_s;
    case ErpSequence::XmlNfe:
        return u"plinsa_fis.sq_xmlnfe"_s;
    case ErpSequence::HistoricoManifesto:
        return u"plinsa_nfe.sq_historico_manifesto"_s;
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

QString GetSequence(db::Query& select, ErpSequence sequence)
{
    try {
        select.close();
        select.setSql(sql::sequenceNextValue(select.connection().dialect(), sequenceName(sequence)));
        select.open();
        const QString id = select.fieldText(u"id"_s);
        // An empty id column counts as a failure, so a caller never gets an empty id back.
        if (id.isEmpty())
            throw platform::Exception(u"a sequência não devolveu valor"_s);
        return id;
    } catch (const std::exception& e) {
        // The empty-id exception is wrapped too, so its message appears after the same prefix as
        // any database error.
        throw platform::Exception(u"Erro ao criar a sequence: "_s + platform::messageOf(e));
    }
}

} // namespace app
