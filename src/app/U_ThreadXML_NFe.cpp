#include "app/U_ThreadXML.h"

namespace app {

// The NF-e intake is a seam for now: a status-138 answer stores nothing yet.
void ThreadXML::LerChavesXMLNFe(const QString&) {}

} // namespace app
