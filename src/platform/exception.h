#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace platform {

// Root of every failure the system raises: a message text and the name of the class, which the logs carry.
// Callers that need no more than the message catch this type.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }

    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }
    [[nodiscard]] virtual QString className() const { return QStringLiteral("Exception"); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace platform
