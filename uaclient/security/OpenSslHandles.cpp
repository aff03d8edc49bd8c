// Reading and clearing OpenSSL's error queue.
#include "uaclient/security/OpenSslHandles.h"

#include <openssl/err.h>

namespace UaStack {

std::string take_openssl_error()
{
    // ERR_get_error removes the oldest error. When OpenSSL has no reason text for it, the numeric
    // reason code is used instead.
    const unsigned long code = ERR_get_error();
    std::string text;
    if (code != 0) {
        const char* reason = ERR_reason_error_string(code);
        text = reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
    }
    // Later queued errors are dropped, so only the oldest is ever reported.
    ERR_clear_error();
    return text;
}

void clear_openssl_errors() { ERR_clear_error(); }

} // namespace UaStack
