#include "app/U_ThreadXML.h"

namespace app {

void ThreadXML::ConsultarDFe() {}

bool ThreadXML::IsValidXML(const QString&)
{
    return false;
}

QString ThreadXML::GetTagValueFromXML(const QString&, const QString&)
{
    return {};
}

void ThreadXML::updateConsultaDFe(int, qint64, const QString&, const QString&, const QString&, const QString&,
                                  const QDateTime&)
{
}

} // namespace app
