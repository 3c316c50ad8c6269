#pragma once

#include <QString>

namespace db {
class Query;
}

namespace app {

// The ERP's sequences that give new ids. Only these names ever reach the sequence statement.
enum class ErpSequence { ConsultaRealizada, ConsultaRetorno, XmlNfe, HistoricoManifesto };

// "plinsa_fis.sq_mdeconsultarealizada" and the like.
[[nodiscard]] QString sequenceName(ErpSequence sequence);

// The next value of the sequence as decimal text, read on the given query (which it closes and reuses). Any failure
// is raised again as a platform::Exception "Erro ao criar a sequence: " + the failure's message.
[[nodiscard]] QString GetSequence(db::Query& select, ErpSequence sequence);

} // namespace app
