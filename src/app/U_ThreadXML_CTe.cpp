#include "app/U_ThreadXML.h"

namespace app {

// The CT-e intake is a seam for now: a status-138 answer stores nothing yet.
void ThreadXML::LerChavesXMLCTe(const QString&) {}

} // namespace app
