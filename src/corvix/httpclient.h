#pragma once

// One HTTPS POST with libcurl: client certificate from memory, TLS 1.2 or later, peer and host verified against the
// system store plus an optional CA bundle, time-out and proxy.

#include "corvix/certificate.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace corvix {

struct HttpPost {
    QString url;
    QByteArray body;
    QList<QByteArray> headers; // "Name: value"
    const LoadedCertificate* clientCertificate = nullptr;
    QString caBundle;         // PEM file of extra trusted authorities; empty for the system store alone
    bool verifyServer = true; // false only when the configuration asks to ignore invalid certificates
    int timeoutMs = 0;        // 0: kDefaultTimeoutMs
    QString proxy;
    QString proxyUser;
    QString proxyPassword;
};

inline constexpr int kDefaultTimeoutMs = 120000;

struct HttpAnswer {
    long status = 0;
    QByteArray body;
};

// Raises ECorvixTransportException when no HTTP answer arrives (connection, TLS, time-out); any HTTP status is
// returned.
[[nodiscard]] HttpAnswer postHttps(const HttpPost& request);

} // namespace corvix
