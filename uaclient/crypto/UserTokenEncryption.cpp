// RSA encryption of user token secrets with OpenSSL 3 (EVP).
#include "uaclient/crypto/UserTokenEncryption.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace UaStack {
namespace {

enum class Padding { Pkcs1, OaepSha1, OaepSha256 };

struct PolicyAlgorithm {
    std::string_view policyUri;
    Padding padding;
    std::string_view algorithmUri;
};

constexpr std::string_view kRsa15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr std::string_view kRsaOaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
constexpr std::string_view kRsaOaepSha256 = "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256";

constexpr PolicyAlgorithm kPolicies[] = {
    {"http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15", Padding::Pkcs1, kRsa15},
    {"http://opcfoundation.org/UA/SecurityPolicy#Basic256", Padding::OaepSha1, kRsaOaep},
    {"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", Padding::OaepSha1, kRsaOaep},
    {"http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep", Padding::OaepSha1, kRsaOaep},
    {"http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss", Padding::OaepSha256, kRsaOaepSha256},
};

const PolicyAlgorithm* find_policy(std::string_view uri)
{
    for (const auto& policy : kPolicies) {
        if (policy.policyUri == uri) {
            return &policy;
        }
    }
    return nullptr;
}

// Bytes of padding each RSA block loses.
std::size_t padding_overhead(Padding padding)
{
    switch (padding) {
    case Padding::Pkcs1:
        return 11;
    case Padding::OaepSha1:
        return 42;
    case Padding::OaepSha256:
        return 66;
    }
    return 66;
}

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

} // namespace

bool is_encrypting_security_policy(std::string_view securityPolicyUri)
{
    return find_policy(securityPolicyUri) != nullptr;
}

UaStatusCode encrypt_user_token_secret(std::string_view securityPolicyUri, std::span<const std::uint8_t> serverCertificate,
                                       std::span<const std::uint8_t> secret, std::span<const std::uint8_t> serverNonce,
                                       EncryptedSecret& out)
{
    const PolicyAlgorithm* policy = find_policy(securityPolicyUri);
    if (policy == nullptr) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    if (serverCertificate.empty() || serverCertificate.size() > 0x7FFFFFFF) {
        return OpcUa_BadCertificateInvalid;
    }
    const unsigned char* cursor = serverCertificate.data();
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(serverCertificate.size())));
    if (!certificate) {
        return OpcUa_BadCertificateInvalid;
    }
    EVP_PKEY* key = X509_get0_pubkey(certificate.get());
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        return OpcUa_BadCertificateInvalid;
    }
    const std::size_t keyBytes = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    const std::size_t overhead = padding_overhead(policy->padding);
    if (keyBytes <= overhead) {
        return OpcUa_BadCertificateInvalid;
    }
    const std::size_t blockSize = keyBytes - overhead;

    const std::size_t contentLength = secret.size() + serverNonce.size();
    if (contentLength > 0xFFFFFFF) {
        return OpcUa_BadEncodingLimitsExceeded;
    }
    std::vector<std::uint8_t> plain;
    plain.reserve(4 + contentLength);
    for (int i = 0; i < 4; ++i) {
        plain.push_back(static_cast<std::uint8_t>(contentLength >> (8 * i)));
    }
    plain.insert(plain.end(), secret.begin(), secret.end());
    plain.insert(plain.end(), serverNonce.begin(), serverNonce.end());

    std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0) {
        return OpcUa_BadInternalError;
    }
    const int padding = policy->padding == Padding::Pkcs1 ? RSA_PKCS1_PADDING : RSA_PKCS1_OAEP_PADDING;
    if (EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) <= 0) {
        return OpcUa_BadInternalError;
    }
    if (policy->padding == Padding::OaepSha256 &&
        (EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) <= 0 ||
         EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) <= 0)) {
        return OpcUa_BadInternalError;
    }

    EncryptedSecret result;
    result.algorithmUri = std::string(policy->algorithmUri);
    const std::size_t blocks = (plain.size() + blockSize - 1) / blockSize;
    result.data.resize(blocks * keyBytes);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < plain.size(); offset += blockSize) {
        const std::size_t length = std::min(blockSize, plain.size() - offset);
        std::size_t outLength = keyBytes;
        if (EVP_PKEY_encrypt(context.get(), result.data.data() + written, &outLength, plain.data() + offset, length) <= 0 ||
            outLength != keyBytes) {
            return OpcUa_BadInternalError;
        }
        written += outLength;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    out = std::move(result);
    return OpcUa_Good;
}

} // namespace UaStack
