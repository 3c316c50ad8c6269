#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace corvix {

// Called on every settings write with the interface name ("ISignerSettings", "IHttpSettings", "IEmailSettings"),
// the property name and the value. Secrets pass through unchanged: whoever observes must not log them.
using SettingsObserver = std::function<void(const QString& interfaceName, const QString& property, const QVariant&)>;

namespace detail {
class SettingsBase {
public:
    explicit SettingsBase(const char* interfaceName)
        : m_interfaceName(QString::fromLatin1(interfaceName))
    {
    }
    void setObserver(SettingsObserver observer) { m_observer = std::move(observer); }

protected:
    void notify(const char* property, const QVariant& value) const
    {
        if (m_observer)
            m_observer(m_interfaceName, QString::fromLatin1(property), value);
    }

private:
    QString m_interfaceName;
    SettingsObserver m_observer;
};
} // namespace detail

// One property: Name() reads, setName(v) writes and tells the observer.
#define CORVIX_SETTING(Type, Name)                                                                                     \
public:                                                                                                                \
    [[nodiscard]] const Type& Name() const { return m_##Name; }                                                        \
    void set##Name(const Type& value)                                                                                  \
    {                                                                                                                  \
        m_##Name = value;                                                                                              \
        notify(#Name, QVariant::fromValue(value));                                                                     \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type m_##Name{};

// Certificate kinds, in the library's order (only files exist here).
enum CertificateType { ctMemory = 0, ctLocalMachine = 1, ctFile = 2, ctActiveDiretory = 3, ctSmartCard = 4 };
// Signing transformations, in the library's order.
enum AllowedTransformations { atNone = 0, atEnvelopedSignature = 1, atC14N = 2, atBoth = 3 };

class ISignerSettings : public detail::SettingsBase {
public:
    ISignerSettings()
        : SettingsBase("ISignerSettings")
    {
    }
    CORVIX_SETTING(int, AllowedTransformations)
    CORVIX_SETTING(QString, AllowedElementsFile)
    CORVIX_SETTING(QString, CertificateName)
    CORVIX_SETTING(QString, XmlElement)
    CORVIX_SETTING(QString, Pincode)
    CORVIX_SETTING(int, CertificateType)
    CORVIX_SETTING(QString, CertificatePath)
    CORVIX_SETTING(QString, CertificatePassword)
};

class IHttpSettings : public detail::SettingsBase {
public:
    IHttpSettings()
        : SettingsBase("IHttpSettings")
    {
    }
    // Milliseconds; 0 means the transport's own default.
    CORVIX_SETTING(int, Timeout)
    CORVIX_SETTING(bool, IgnoreInvalidCertificates)
    CORVIX_SETTING(QString, CertificateName)
    CORVIX_SETTING(QString, Pincode)
    CORVIX_SETTING(QString, Proxy)
    CORVIX_SETTING(QString, ProxyUser)
    CORVIX_SETTING(QString, ProxyPassword)
    CORVIX_SETTING(bool, SecuredConnection)
    CORVIX_SETTING(int, CertificateType)
    CORVIX_SETTING(QString, CertificatePath)
    CORVIX_SETTING(QString, CertificatePassword)
    // Content type of SOAP 1.1 posts, such as text/xml; charset="utf-8"; empty: text/xml; charset=utf-8.
    CORVIX_SETTING(QString, ContentTypeUTF8)
    // PEM file with extra trusted certificate authorities (the ICP-Brasil chain), added to the system store.
    CORVIX_SETTING(QString, CaBundle)
};

// Accepted and kept; nothing here sends e-mail.
class IEmailSettings : public detail::SettingsBase {
public:
    IEmailSettings()
        : SettingsBase("IEmailSettings")
    {
    }
    CORVIX_SETTING(QString, SenderEmail)
    CORVIX_SETTING(QString, Server)
    CORVIX_SETTING(QString, Login)
    CORVIX_SETTING(QString, Password)
    CORVIX_SETTING(QString, Subject)
    CORVIX_SETTING(QString, Message)
    CORVIX_SETTING(int, Port)
    CORVIX_SETTING(bool, Authentication)
    CORVIX_SETTING(QString, BCC)
    CORVIX_SETTING(QString, CC)
    CORVIX_SETTING(int, Timeout)
    CORVIX_SETTING(bool, isContentHTML)
    CORVIX_SETTING(bool, UseSecureBlackBox)
    CORVIX_SETTING(int, QtdeTentativasEmail)
    CORVIX_SETTING(int, UseTLS)
    CORVIX_SETTING(QString, ProvedorOAuth)
    CORVIX_SETTING(QString, RefreshToken)
    CORVIX_SETTING(QString, AccessToken)
    CORVIX_SETTING(QString, ExpireIn)
    CORVIX_SETTING(bool, UseOAuth2)
    CORVIX_SETTING(QString, ClientId)
    CORVIX_SETTING(QString, ClientSecret)
    CORVIX_SETTING(QString, TenantId)
};

#undef CORVIX_SETTING

} // namespace corvix
