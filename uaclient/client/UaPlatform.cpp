// Reference-counted platform start-up and clean-up.
#include "uaclient/client/UaPlatform.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <mutex>

namespace UaClientSdk {
namespace {

std::mutex platformMutex;
int platformReferences = 0;

} // namespace

int UaPlatform::init()
{
    std::lock_guard lock(platformMutex);
    if (platformReferences++ == 0) {
        OPENSSL_init_crypto(
            OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    }
    return 0;
}

void UaPlatform::cleanup()
{
    std::lock_guard lock(platformMutex);
    if (platformReferences > 0) {
        --platformReferences;
    }
    // OpenSSL 3 frees its global state at process exit by itself; nothing else is shared.
}

} // namespace UaClientSdk
