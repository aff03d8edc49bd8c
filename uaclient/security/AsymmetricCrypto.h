// RSA signing, verification, encryption and decryption under a security policy's asymmetric
// algorithms (OPC UA Part 6, 6.7.4 and Part 7), with the block sizes the secure channel needs
// to lay out its OpenSecureChannel chunks. Encryption works block by block: each plain-text
// block of plain_text_block_size bytes becomes one cipher-text block of the key's size.
#pragma once

#include "uaclient/security/SecretBytes.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace UaStack {

// Bytes of one RSA block of `key` (its modulus length): the cipher-text block size and the
// signature size. 0 for a null or non-RSA key.
[[nodiscard]] std::size_t rsa_block_size(EVP_PKEY* key);

// Plain-text bytes that fit one encrypted block of `key` under `algorithm` (the block size less
// the padding's overhead: 11 for PKCS #1 v1.5, 42 for OAEP SHA-1, 66 for OAEP SHA-256). 0 when
// the key is too small or null.
[[nodiscard]] std::size_t plain_text_block_size(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* key);

// Size of `plainSize` bytes once encrypted (whole blocks), 0 when plain_text_block_size is 0.
[[nodiscard]] std::size_t asymmetric_encrypted_size(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* key,
                                                    std::size_t plainSize);

// Signs `data` with the private key. BadSecurityPolicyRejected for None, BadInvalidArgument for
// a null or non-RSA key, BadSecurityChecksFailed when OpenSSL fails.
[[nodiscard]] UaStatusCode asymmetric_sign(AsymmetricSignatureAlgorithm algorithm, const UaPkiPrivateKey& key,
                                           std::span<const std::uint8_t> data, std::vector<std::uint8_t>& signature);

// Good when `signature` is a valid signature of `data` under the public key, else
// BadSecurityChecksFailed (BadInvalidArgument for a null key).
[[nodiscard]] UaStatusCode asymmetric_verify(AsymmetricSignatureAlgorithm algorithm, EVP_PKEY* publicKey,
                                             std::span<const std::uint8_t> data,
                                             std::span<const std::uint8_t> signature);

// Encrypts `plain` block by block for the holder of the private key; appends to `cipher`.
[[nodiscard]] UaStatusCode asymmetric_encrypt(AsymmetricEncryptionAlgorithm algorithm, EVP_PKEY* publicKey,
                                              std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& cipher);

// Decrypts whole blocks; `cipher` must be a multiple of the key's block size
// (BadSecurityChecksFailed otherwise, and for any block that does not decrypt).
[[nodiscard]] UaStatusCode asymmetric_decrypt(AsymmetricEncryptionAlgorithm algorithm, const UaPkiPrivateKey& key,
                                              std::span<const std::uint8_t> cipher, SecretBytes& plain);

} // namespace UaStack
