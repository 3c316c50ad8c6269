#pragma once

// The machine's time zone (TZ) set for the life of the object and restored after it, for the tests that show
// behaviour in a zone other than the one their test program runs in. Only for code that runs on the test's own
// thread while the object lives.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace testenv {

class MachineZone {
public:
    explicit MachineZone(const QByteArray& tz)
        : m_previous(qgetenv("TZ"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~MachineZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    MachineZone(const MachineZone&) = delete;
    MachineZone& operator=(const MachineZone&) = delete;
    MachineZone(MachineZone&&) = delete;
    MachineZone& operator=(MachineZone&&) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace testenv
