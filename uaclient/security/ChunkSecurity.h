// Message security of one secure-channel chunk (OPC UA Part 6, 6.7.2): the footer layout
// (padding, extra padding byte, signature), the largest body that fits a chunk, and applying and
// removing the protection in place. OpenSecureChannel chunks use the asymmetric algorithms
// (always signed and encrypted once the mode is not None); MSG and CLO chunks use the keys of
// the current token.
//
// A chunk given to these functions is laid out as: message header (12 bytes, its size field at
// offset 4), security header up to `securityHeaderEnd`, sequence header (8 bytes), body. The
// protect functions rewrite the size field and append the footer; the unprotect functions leave
// the headers in place, decrypt in place and report where the body ends.
#pragma once

#include "uaclient/security/KeyDerivation.h"
#include "uaclient/security/SecurityPolicy.h"
#include "uaclient/security/UaPkiKeys.h"
#include "uaclient/types/StatusCodes.h"

#include <cstdint>
#include <vector>

namespace UaStack {

enum class ChunkProtection { None, Sign, SignAndEncrypt };

constexpr std::size_t kSecureMessageHeaderSize = 12; // message type, chunk type, size, channel id
constexpr std::size_t kSequenceHeaderSize = 8;

// Block and signature sizes of one direction of a channel.
struct ChunkSecurityLayout {
    bool encrypted = false;
    bool extraPaddingByte = false; // the encrypting key is longer than 2,048 bits
    std::size_t plainTextBlockSize = 1;
    std::size_t cipherTextBlockSize = 1;
    std::size_t signatureSize = 0;
};

// The layout of MSG/CLO chunks under `policy` and `protection`.
[[nodiscard]] ChunkSecurityLayout symmetric_layout(const SecurityPolicy& policy, ChunkProtection protection);

// The layout of OpenSecureChannel chunks: signed with the sender's key, encrypted for the
// receiver's. None policy: no security (all sizes neutral).
[[nodiscard]] ChunkSecurityLayout asymmetric_layout(const SecurityPolicy& policy, EVP_PKEY* senderKey,
                                                    EVP_PKEY* receiverKey);

// The largest body (after the sequence header) that fits a chunk of `chunkSize` bytes whose
// message and security headers take `headerSize` bytes; 0 when nothing fits.
[[nodiscard]] std::size_t max_body_size(const ChunkSecurityLayout& layout, std::size_t chunkSize,
                                        std::size_t headerSize);

// Bytes of PaddingSize, Padding and ExtraPaddingSize together for `bytesToWrite` bytes of
// sequence header and body (0 when not encrypted).
[[nodiscard]] std::size_t padding_area_size(const ChunkSecurityLayout& layout, std::size_t bytesToWrite);

// Size of the finished chunk for a body of `bodySize` bytes.
[[nodiscard]] std::size_t protected_chunk_size(const ChunkSecurityLayout& layout, std::size_t headerSize,
                                               std::size_t bodySize);

// Signs (and with SignAndEncrypt encrypts) a MSG or CLO chunk with the sender's keys.
[[nodiscard]] UaStatusCode protect_symmetric_chunk(const SecurityPolicy& policy, ChunkProtection protection,
                                                   const SymmetricKeys& senderKeys, std::vector<std::uint8_t>& chunk,
                                                   std::size_t securityHeaderEnd);

// Decrypts and verifies a received MSG or CLO chunk with the sender's keys. On success the body
// is chunk[securityHeaderEnd + 8, bodyEnd). A signature, padding or length that does not check
// out gives BadSecurityChecksFailed; the chunk is then not to be used.
[[nodiscard]] UaStatusCode unprotect_symmetric_chunk(const SecurityPolicy& policy, ChunkProtection protection,
                                                     const SymmetricKeys& senderKeys, std::vector<std::uint8_t>& chunk,
                                                     std::size_t securityHeaderEnd, std::size_t& bodyEnd);

// Signs an OpenSecureChannel chunk with the sender's private key and encrypts it with the
// receiver's public key (the key of the certificate whose thumbprint the security header names).
[[nodiscard]] UaStatusCode protect_asymmetric_chunk(const SecurityPolicy& policy, const UaPkiPrivateKey& senderKey,
                                                    EVP_PKEY* receiverKey, std::vector<std::uint8_t>& chunk,
                                                    std::size_t securityHeaderEnd);

// Decrypts a received OpenSecureChannel chunk with the receiver's private key and verifies it
// with the sender's public key (from the sender certificate in its security header). The chunk
// shrinks to its plain text; the body is chunk[securityHeaderEnd + 8, bodyEnd).
[[nodiscard]] UaStatusCode unprotect_asymmetric_chunk(const SecurityPolicy& policy, const UaPkiPrivateKey& receiverKey,
                                                      EVP_PKEY* senderKey, std::vector<std::uint8_t>& chunk,
                                                      std::size_t securityHeaderEnd, std::size_t& bodyEnd);

} // namespace UaStack
