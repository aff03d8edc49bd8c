// The table of security policies. Values from OPC UA Part 7 (SecurityPolicy profiles):
// derived key lengths, nonce lengths and the asymmetric key length ranges.
#include "uaclient/security/SecurityPolicy.h"

namespace UaStack {
namespace {

// Algorithm URIs copied into the rows below: a row's asymmetricSignatureUri becomes
// SignatureData.algorithm, and its asymmetricEncryptionUri becomes the identity token's
// encryptionAlgorithm.
constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view kRsaPssSha256 = "http://opcfoundation.org/UA/security/rsa-pss-sha2-256";
constexpr std::string_view kRsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr std::string_view kRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
constexpr std::string_view kRsaOaepSha256 = "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256";

using AS = AsymmetricSignatureAlgorithm;
using AE = AsymmetricEncryptionAlgorithm;
using SS = SymmetricSignatureAlgorithm;
using SE = SymmetricEncryptionAlgorithm;
using KD = KeyDerivationAlgorithm;

// Each row gives its values in the declaration order of SecurityPolicy's fields. For example,
// Aes128_Sha256_RsaOaep has a 32-byte signing key, a 16-byte encrypting key, 16-byte blocks,
// 32-byte signatures, 32-byte nonces and RSA keys of 2048 to 4096 bits. The None row has every
// algorithm None, so is_none() holds, with zero lengths and empty URIs.
constexpr SecurityPolicy kPolicies[] = {
    {kPolicyUriNone, "None", AS::None, AE::None, SS::None, SE::None, KD::None, 0, 0, 0, 0, 0, 0, 0, {}, {}},
    {kPolicyUriBasic128Rsa15, "Basic128Rsa15", AS::RsaPkcs1Sha1, AE::RsaPkcs1, SS::HmacSha1, SE::Aes128Cbc, KD::PSha1,
     16, 16, 16, 20, 16, 1024, 2048, kRsaSha1, kRsa15},
    {kPolicyUriBasic256, "Basic256", AS::RsaPkcs1Sha1, AE::RsaOaepSha1, SS::HmacSha1, SE::Aes256Cbc, KD::PSha1, 24, 32,
     16, 20, 32, 1024, 2048, kRsaSha1, kRsaOaep},
    {kPolicyUriBasic256Sha256, "Basic256Sha256", AS::RsaPkcs1Sha256, AE::RsaOaepSha1, SS::HmacSha256, SE::Aes256Cbc,
     KD::PSha256, 32, 32, 16, 32, 32, 2048, 4096, kRsaSha256, kRsaOaep},
    {kPolicyUriAes128Sha256RsaOaep, "Aes128_Sha256_RsaOaep", AS::RsaPkcs1Sha256, AE::RsaOaepSha1, SS::HmacSha256,
     SE::Aes128Cbc, KD::PSha256, 32, 16, 16, 32, 32, 2048, 4096, kRsaSha256, kRsaOaep},
    {kPolicyUriAes256Sha256RsaPss, "Aes256_Sha256_RsaPss", AS::RsaPssSha256, AE::RsaOaepSha256, SS::HmacSha256,
     SE::Aes256Cbc, KD::PSha256, 32, 32, 16, 32, 32, 2048, 4096, kRsaPssSha256, kRsaOaepSha256},
};

} // namespace

const SecurityPolicy* find_security_policy(std::string_view uri)
{
    // Linear scan of the six rows using exact string_view equality. The returned pointer points
    // into the static table and stays valid for the whole program.
    for (const auto& policy : kPolicies) {
        if (policy.uri == uri) {
            return &policy;
        }
    }
    // Any URI not in the table, for example one with a trailing slash, yields null.
    return nullptr;
}

// The span covers the whole static array in its written order, so None comes first.
std::span<const SecurityPolicy> security_policies() { return kPolicies; }

} // namespace UaStack
