// Builds without QtKeychain keep passwords for the session only.
#include "platform/keychainsecretstore.h"

namespace platform {

bool keychainAvailable()
{
    return false;
}

std::unique_ptr<SecretStore> makeKeychainSecretStore()
{
    return std::make_unique<SessionSecretStore>();
}

} // namespace platform
