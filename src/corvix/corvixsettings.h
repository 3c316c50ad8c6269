#pragma once

#include "platform/setting.h"

#include <QString>

namespace corvix {

// Certificate kinds, in the library's order (only files exist here).
enum CertificateType { ctMemory = 0, ctLocalMachine = 1, ctFile = 2, ctActiveDiretory = 3, ctSmartCard = 4 };
// Signing transformations, in the library's order.
enum AllowedTransformations { atNone = 0, atEnvelopedSignature = 1, atC14N = 2, atBoth = 3 };

class ISignerSettings {
public:
    PLATFORM_SETTING(int, AllowedTransformations, {})
    PLATFORM_SETTING(QString, AllowedElementsFile, {})
    PLATFORM_SETTING(QString, CertificateName, {})
    PLATFORM_SETTING(QString, XmlElement, {})
    PLATFORM_SETTING(QString, Pincode, {})
    PLATFORM_SETTING(int, CertificateType, {})
    PLATFORM_SETTING(QString, CertificatePath, {})
    PLATFORM_SETTING(QString, CertificatePassword, {})
};

class IHttpSettings {
public:
    // Milliseconds; 0 means the transport's own default.
    PLATFORM_SETTING(int, Timeout, {})
    PLATFORM_SETTING(bool, IgnoreInvalidCertificates, {})
    PLATFORM_SETTING(QString, CertificateName, {})
    PLATFORM_SETTING(QString, Pincode, {})
    PLATFORM_SETTING(QString, Proxy, {})
    PLATFORM_SETTING(QString, ProxyUser, {})
    PLATFORM_SETTING(QString, ProxyPassword, {})
    PLATFORM_SETTING(bool, SecuredConnection, {})
    PLATFORM_SETTING(int, CertificateType, {})
    PLATFORM_SETTING(QString, CertificatePath, {})
    PLATFORM_SETTING(QString, CertificatePassword, {})
    // Content type of SOAP 1.1 posts, such as text/xml; charset="utf-8"; empty: text/xml; charset=utf-8.
    PLATFORM_SETTING(QString, ContentTypeUTF8, {})
    // PEM file with extra trusted certificate authorities (the ICP-Brasil chain), added to the system store.
    PLATFORM_SETTING(QString, CaBundle, {})
};

// Accepted and kept; nothing here sends e-mail.
class IEmailSettings {
public:
    PLATFORM_SETTING(QString, SenderEmail, {})
    PLATFORM_SETTING(QString, Server, {})
    PLATFORM_SETTING(QString, Login, {})
    PLATFORM_SETTING(QString, Password, {})
    PLATFORM_SETTING(QString, Subject, {})
    PLATFORM_SETTING(QString, Message, {})
    PLATFORM_SETTING(int, Port, {})
    PLATFORM_SETTING(bool, Authentication, {})
    PLATFORM_SETTING(QString, BCC, {})
    PLATFORM_SETTING(QString, CC, {})
    PLATFORM_SETTING(int, Timeout, {})
    PLATFORM_SETTING(bool, isContentHTML, {})
    PLATFORM_SETTING(bool, UseSecureBlackBox, {})
    PLATFORM_SETTING(int, QtdeTentativasEmail, {})
    PLATFORM_SETTING(int, UseTLS, {})
    PLATFORM_SETTING(QString, ProvedorOAuth, {})
    PLATFORM_SETTING(QString, RefreshToken, {})
    PLATFORM_SETTING(QString, AccessToken, {})
    PLATFORM_SETTING(QString, ExpireIn, {})
    PLATFORM_SETTING(bool, UseOAuth2, {})
    PLATFORM_SETTING(QString, ClientId, {})
    PLATFORM_SETTING(QString, ClientSecret, {})
    PLATFORM_SETTING(QString, TenantId, {})
};

} // namespace corvix
