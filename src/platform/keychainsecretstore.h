#pragma once

#include "platform/secretstore.h"

#include <memory>

namespace platform {

// Whether this build carries the desktop secret store (QtKeychain is optional at build time).
[[nodiscard]] bool keychainAvailable();

// The desktop's secret store (Secret Service or KWallet through QtKeychain). Every password also stays in a session
// store, which answers alone once the desktop store has failed: a store that does not run costs only persistence.
// Each call waits for the store's answer in a local event loop, so it belongs to the UI thread.
[[nodiscard]] std::unique_ptr<SecretStore> makeKeychainSecretStore();

} // namespace platform
