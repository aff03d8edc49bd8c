// The OPC UA security policies as data (OPC UA Part 7, the SecurityPolicy profiles; Part 6, 6.1):
// which asymmetric and symmetric algorithms a policy uses and the key and nonce lengths it asks
// for. Everything that signs, encrypts or derives keys takes its choices from this table.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace UaStack {

enum class AsymmetricSignatureAlgorithm { None, RsaPkcs1Sha1, RsaPkcs1Sha256, RsaPssSha256 };
enum class AsymmetricEncryptionAlgorithm { None, RsaPkcs1, RsaOaepSha1, RsaOaepSha256 };
enum class SymmetricSignatureAlgorithm { None, HmacSha1, HmacSha256 };
enum class SymmetricEncryptionAlgorithm { None, Aes128Cbc, Aes256Cbc };
enum class KeyDerivationAlgorithm { None, PSha1, PSha256 };

struct SecurityPolicy {
    std::string_view uri;
    std::string_view shortName; // the URI's fragment, for log texts
    AsymmetricSignatureAlgorithm asymmetricSignature;
    AsymmetricEncryptionAlgorithm asymmetricEncryption;
    SymmetricSignatureAlgorithm symmetricSignature;
    SymmetricEncryptionAlgorithm symmetricEncryption;
    KeyDerivationAlgorithm keyDerivation;
    std::size_t signingKeyLength;    // derived symmetric signing key, bytes
    std::size_t encryptingKeyLength; // derived symmetric encryption key, bytes
    std::size_t symmetricBlockSize;  // AES block and IV length, bytes
    std::size_t symmetricSignatureLength;
    std::size_t nonceLength; // SecureChannel nonce length, bytes
    std::size_t minAsymmetricKeyBits;
    std::size_t maxAsymmetricKeyBits;
    std::string_view asymmetricSignatureUri;  // SignatureData.algorithm
    std::string_view asymmetricEncryptionUri; // UserNameIdentityToken.encryptionAlgorithm

    [[nodiscard]] bool is_none() const { return asymmetricSignature == AsymmetricSignatureAlgorithm::None; }
};

constexpr std::string_view kPolicyUriNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr std::string_view kPolicyUriBasic128Rsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
constexpr std::string_view kPolicyUriBasic256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256";
constexpr std::string_view kPolicyUriBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
constexpr std::string_view kPolicyUriAes128Sha256RsaOaep =
    "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";
constexpr std::string_view kPolicyUriAes256Sha256RsaPss =
    "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss";

// The policy whose URI is exactly `uri` (case-sensitive, as URIs compare), or null.
[[nodiscard]] const SecurityPolicy* find_security_policy(std::string_view uri);

// Every known policy, None first.
[[nodiscard]] std::span<const SecurityPolicy> security_policies();

} // namespace UaStack
