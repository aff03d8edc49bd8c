// Session signatures over certificate + nonce.
#include "uaclient/security/SessionSignature.h"

#include "uaclient/security/AsymmetricCrypto.h"

namespace UaStack {
namespace {

// Builds the signed data as one buffer: all of first, then all of second, with a single allocation
// sized for both.
std::vector<std::uint8_t> concatenate(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second)
{
    std::vector<std::uint8_t> data;
    data.reserve(first.size() + second.size());
    data.insert(data.end(), first.begin(), first.end());
    data.insert(data.end(), second.begin(), second.end());
    return data;
}

} // namespace

UaStatusCode create_session_signature(const SecurityPolicy& policy, const UaPkiPrivateKey& key,
                                      std::span<const std::uint8_t> certificate, std::span<const std::uint8_t> nonce,
                                      SessionSignature& out)
{
    // Under the None policy, out becomes an empty SignatureData (empty algorithm, no bytes) and
    // nothing is signed.
    if (policy.is_none()) {
        out = {};
        return OpcUa_Good;
    }
    // Signing into a local value leaves out untouched when asymmetric_sign fails.
    SessionSignature result;
    const UaStatusCode status =
        asymmetric_sign(policy.asymmetricSignature, key, concatenate(certificate, nonce), result.signature);
    if (status != OpcUa_Good) {
        return status;
    }
    // The algorithm URI comes from the policy row; for example, Basic256Sha256 writes its
    // rsa-sha256 URI.
    result.algorithm = std::string(policy.asymmetricSignatureUri);
    out = std::move(result);
    return OpcUa_Good;
}

UaStatusCode verify_session_signature(const SecurityPolicy& policy, EVP_PKEY* signerKey,
                                      std::span<const std::uint8_t> certificate, std::span<const std::uint8_t> nonce,
                                      const SessionSignature& signature)
{
    // Under None, any SignatureData, even an empty one, is accepted without a check.
    if (policy.is_none()) {
        return OpcUa_Good;
    }
    // Exact string comparison, so a signature made with another algorithm is rejected before the
    // key is used.
    if (signature.algorithm != policy.asymmetricSignatureUri) {
        return OpcUa_BadApplicationSignatureInvalid;
    }
    // Any status other than Good from asymmetric_verify, whether a mismatch or an internal error,
    // is reported as BadApplicationSignatureInvalid.
    return asymmetric_verify(policy.asymmetricSignature, signerKey, concatenate(certificate, nonce),
                             signature.signature) == OpcUa_Good
               ? OpcUa_Good
               : OpcUa_BadApplicationSignatureInvalid;
}

} // namespace UaStack
