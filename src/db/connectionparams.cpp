/*
 * Stores parameters as an ordered list of name/value pairs that is searched linearly without
 * regard to case; every accessor goes through indexOf(), which returns -1 when the name is absent.
 */
#include "db/connectionparams.h"

#include <QStringList>

namespace db {

qsizetype ConnectionParams::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ConnectionParams::value(const QString& name) const
{
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : m_values.at(i).second;
}

bool ConnectionParams::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

void ConnectionParams::setValue(const QString& name, const QString& value)
{
    const qsizetype i = indexOf(name);
    if (i < 0)
        m_values.append({name, value});
    else
        m_values[i].second = value;
}

void ConnectionParams::remove(const QString& name)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_values.removeAt(i);
}

bool ConnectionParams::bcdEnabled() const
{
    // A missing EnableBCD reads as empty, which is not "False", so BCD stays on by default.
    return value(QLatin1String(kEnableBcdParam)).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

QStringList ConnectionParams::names() const
{
    QStringList result;
    for (const auto& pair : m_values)
        result.append(pair.first);
    return result;
}

} // namespace db
