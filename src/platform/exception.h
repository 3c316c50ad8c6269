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
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    [[nodiscard]] const QString& message() const noexcept { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.constData(); }
    [[nodiscard]] virtual QString className() const { return QStringLiteral("Exception"); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message of a caught exception: the text of one of ours, what() of any other.
[[nodiscard]] inline QString messageOf(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

} // namespace platform
