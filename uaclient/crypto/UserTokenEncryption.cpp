// Adapter from the session's token handling to the security layer's token-secret encryption.
#include "uaclient/crypto/UserTokenEncryption.h"

#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiCertificate.h"
#include "uaclient/security/UserTokenSecret.h"

namespace UaStack {

// An unknown URI gives false, the same result as the None policy.
bool is_encrypting_security_policy(std::string_view securityPolicyUri)
{
    const SecurityPolicy* policy = find_security_policy(securityPolicyUri);
    return policy != nullptr && !policy->is_none();
}

UaStatusCode encrypt_user_token_secret(std::string_view securityPolicyUri,
                                       std::span<const std::uint8_t> serverCertificate,
                                       std::span<const std::uint8_t> secret,
                                       std::span<const std::uint8_t> serverNonce, EncryptedSecret& out)
{
    const SecurityPolicy* policy = find_security_policy(securityPolicyUri);
    // The policy is refused before the certificate is touched, so out is left unchanged.
    if (policy == nullptr || policy->is_none()) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    // The first certificate of a chain is the server's own.
    std::vector<UaPkiCertificate> chain;
    // A chain that does not split, is empty, or starts with a null certificate is reported as
    // BadCertificateInvalid in every case.
    if (split_certificate_chain(serverCertificate, chain) != OpcUa_Good || chain.empty() || chain.front().is_null()) {
        return OpcUa_BadCertificateInvalid;
    }
    // The public key comes from the leaf certificate. encrypt_token_secret does the cryptography
    // itself on the key's EVP handle.
    const UaPkiPublicKey key = chain.front().public_key();
    if (key.is_null()) {
        return OpcUa_BadCertificateInvalid;
    }
    // Any status from encrypt_token_secret is passed through unchanged, and out is not written.
    EncryptedTokenSecret encrypted;
    const UaStatusCode status = encrypt_token_secret(*policy, key.evp(), secret, serverNonce, encrypted);
    if (status != OpcUa_Good) {
        return status;
    }
    // out changes only on success. The policy's algorithm URI lands in algorithmUri, ready for the
    // token's encryptionAlgorithm.
    out.data = std::move(encrypted.data);
    out.algorithmUri = std::move(encrypted.encryptionAlgorithm);
    return OpcUa_Good;
}

} // namespace UaStack
