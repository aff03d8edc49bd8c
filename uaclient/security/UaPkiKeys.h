// RSA keys of the OPC UA client platform: a private key, a public key and a generated key pair.
// The private key reads and writes PEM (written in the traditional PKCS #1 form, "BEGIN RSA
// PRIVATE KEY"); its PEM text is handed out only as wiped-on-release bytes and never logged.
#pragma once

#include "uaclient/security/PkiFiles.h"
#include "uaclient/security/SecretBytes.h"

#include <openssl/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

// A public key (RSA), shared and immutable; null when absent.
class UaPkiPublicKey {
public:
    UaPkiPublicKey() = default;
    // Takes ownership of `key`.
    explicit UaPkiPublicKey(EVP_PKEY* key);

    [[nodiscard]] bool is_null() const { return !key_; }
    [[nodiscard]] bool is_rsa() const;
    [[nodiscard]] int key_bits() const;
    // The key for OpenSSL calls; OpenSSL takes keys by non-const pointer but these calls do not
    // change it.
    [[nodiscard]] EVP_PKEY* evp() const { return key_.get(); }

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// A private key (RSA), shared and immutable; null when absent. Safe to use from several threads
// at once (every operation makes its own OpenSSL context).
class UaPkiPrivateKey {
public:
    UaPkiPrivateKey() = default;
    // Takes ownership of `key`.
    explicit UaPkiPrivateKey(EVP_PKEY* key);

    // Reads a PEM private key (PKCS #1 or PKCS #8, encrypted when `password` is not empty). Null
    // on any failure; `error`, when given, receives a text without key material.
    [[nodiscard]] static UaPkiPrivateKey from_pem(std::span<const std::uint8_t> pem, std::string_view password = {},
                                                  std::string* error = nullptr);
    [[nodiscard]] static UaPkiPrivateKey from_pem_file(const std::filesystem::path& path,
                                                       std::string_view password = {}, std::string* error = nullptr);

    [[nodiscard]] bool is_null() const { return !key_; }
    [[nodiscard]] bool is_rsa() const;
    [[nodiscard]] int key_bits() const;
    [[nodiscard]] UaPkiPublicKey public_key() const;
    [[nodiscard]] EVP_PKEY* evp() const { return key_.get(); }

    // Unencrypted PEM in the traditional PKCS #1 form; empty for a null key.
    [[nodiscard]] UaStack::SecretBytes to_pem() const;
    // Writes to_pem() to `path` with mode 0600, its folder made or set to 0700.
    [[nodiscard]] UaStack::PkiFileResult to_pem_file(const std::filesystem::path& path) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// A freshly generated RSA key pair (public exponent 65537).
class UaPkiRsaKeyPair {
public:
    UaPkiRsaKeyPair() = default;

    // Key lengths outside 1,024 to 16,384 bits, or a failure of the generator, give a null pair.
    [[nodiscard]] static UaPkiRsaKeyPair generate(int bits);

    [[nodiscard]] bool is_null() const { return privateKey_.is_null(); }
    [[nodiscard]] const UaPkiPrivateKey& private_key() const { return privateKey_; }
    [[nodiscard]] UaPkiPublicKey public_key() const { return privateKey_.public_key(); }

private:
    UaPkiPrivateKey privateKey_;
};
