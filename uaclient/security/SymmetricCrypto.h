// The symmetric algorithms of the secure channel's MSG chunks (OPC UA Part 6, 6.7.5): HMAC
// signatures and AES-CBC without padding (the chunk carries its own padding, so the data is
// always whole blocks), and random nonces.
#pragma once

#include "uaclient/security/SecretBytes.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace UaStack {

// Bytes of an HMAC of `algorithm` (20 for SHA-1, 32 for SHA-256, 0 for None).
[[nodiscard]] std::size_t hmac_size(SymmetricSignatureAlgorithm algorithm);

// Writes the HMAC of `data` under `key` to `signature`, which must hold hmac_size() bytes.
[[nodiscard]] UaStatusCode hmac_sign(SymmetricSignatureAlgorithm algorithm, std::span<const std::uint8_t> key,
                                     std::span<const std::uint8_t> data, std::span<std::uint8_t> signature);

// Good when `signature` is the HMAC of `data` (compared in constant time), else
// BadSecurityChecksFailed.
[[nodiscard]] UaStatusCode hmac_verify(SymmetricSignatureAlgorithm algorithm, std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature);

// Encrypts or decrypts `data` in place with AES-CBC, no padding. The key length must match the
// algorithm, the IV must be 16 bytes, and `data` a multiple of 16 bytes (BadInvalidArgument
// otherwise).
[[nodiscard]] UaStatusCode aes_cbc_encrypt(SymmetricEncryptionAlgorithm algorithm, std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> iv, std::span<std::uint8_t> data);
[[nodiscard]] UaStatusCode aes_cbc_decrypt(SymmetricEncryptionAlgorithm algorithm, std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> iv, std::span<std::uint8_t> data);

// `size` bytes from OpenSSL's cryptographically secure generator (BadInternalError when it
// fails).
[[nodiscard]] UaStatusCode random_bytes(std::span<std::uint8_t> out);

} // namespace UaStack
