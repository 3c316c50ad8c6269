#pragma once

// Private state of TkvoCorvix shared by its implementation files.

#include "corvix/certificate.h"
#include "corvix/kvoCorvix.h"

#include <QDateTime>

#include <optional>

namespace corvix {

struct TkvoCorvix::Private {
    // The certificate file opened with the password, from the cache when nothing changed since the last call.
    const LoadedCertificate& load(const QString& path, const QString& password);

    // The last certificate loaded, reused while the path, the password and the file's time stamp stay the same.
    std::optional<LoadedCertificate> certificate;
    QString certificateFile;
    QString certificatePassword;
    QDateTime certificateStamp;
};

} // namespace corvix
