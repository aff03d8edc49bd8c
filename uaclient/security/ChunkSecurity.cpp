// Footer layout and in-place protection of secure-channel chunks.
#include "uaclient/security/ChunkSecurity.h"

#include "uaclient/security/AsymmetricCrypto.h"
#include "uaclient/security/SymmetricCrypto.h"

#include <limits>

namespace UaStack {
namespace {

// Stores the size little-endian in bytes 4 to 7, the size field of the message header. Bits above
// 32 are dropped, so callers check the uint32 limit before calling.
void write_message_size(std::vector<std::uint8_t>& chunk, std::size_t size)
{
    for (int i = 0; i < 4; ++i) {
        chunk[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    }
}

// True when the security header ends no earlier than the 12-byte message header, the 8-byte
// sequence header fits after it, and the chunk length fits the 32-bit size field.
bool valid_frame(const std::vector<std::uint8_t>& chunk, std::size_t securityHeaderEnd)
{
    return securityHeaderEnd >= kSecureMessageHeaderSize && chunk.size() >= securityHeaderEnd + kSequenceHeaderSize &&
           chunk.size() <= std::numeric_limits<std::uint32_t>::max();
}

// Appends PaddingSize, Padding and ExtraPaddingSize for the data from `securityHeaderEnd` on.
void append_padding(const ChunkSecurityLayout& layout, std::vector<std::uint8_t>& chunk, std::size_t securityHeaderEnd)
{
    const std::size_t area = padding_area_size(layout, chunk.size() - securityHeaderEnd);
    if (area == 0) {
        return;
    }
    // The area is PaddingSize, then `count` padding bytes, then ExtraPaddingSize when that byte is
    // used. Example: 16-byte blocks, a 32-byte signature and 58 bytes to write give (58 + 32 + 1)
    // % 16 = 11, an area of 6 and a count of 5. Six bytes of 0x05 are appended, and 58 + 6 + 32 =
    // 96 is six whole blocks.
    const std::size_t count = area - 1 - (layout.extraPaddingByte ? 1 : 0);
    const auto low = static_cast<std::uint8_t>(count & 0xFF);
    // One PaddingSize byte plus `count` padding bytes, all holding the low byte of the count.
    chunk.insert(chunk.end(), count + 1, low);
    if (layout.extraPaddingByte) {
        // ExtraPaddingSize carries the high byte of the count.
        chunk.push_back(static_cast<std::uint8_t>(count >> 8));
    }
}

// Checks the padding in front of `signatureStart` and gives where the body ends.
UaStatusCode strip_padding(const ChunkSecurityLayout& layout, std::span<const std::uint8_t> plain,
                           std::size_t bodyStart, std::size_t signatureStart, std::size_t& bodyEnd)
{
    const std::size_t sizeBytes = layout.extraPaddingByte ? 2 : 1;
    // Rejects a chunk with no room for the size byte or bytes between the body start and the
    // signature.
    if (signatureStart < bodyStart + sizeBytes) {
        return OpcUa_BadSecurityChecksFailed;
    }
    // Every padding byte repeats the low byte of the count. The byte at this offset therefore
    // gives the low byte even when the count is 0, where it is PaddingSize itself.
    std::size_t count = plain[signatureStart - sizeBytes];
    if (layout.extraPaddingByte) {
        count |= static_cast<std::size_t>(plain[signatureStart - 1]) << 8;
    }
    const std::size_t area = count + sizeBytes;
    // A count that would reach back into the sequence header fails here, so bodyEnd can never land
    // before bodyStart.
    if (signatureStart - bodyStart < area) {
        return OpcUa_BadSecurityChecksFailed;
    }
    const std::size_t paddingStart = signatureStart - area;
    const auto low = static_cast<std::uint8_t>(count & 0xFF);
    // PaddingSize and every padding byte hold the low byte of the count.
    for (std::size_t i = paddingStart; i <= paddingStart + count; ++i) {
        if (plain[i] != low) {
            return OpcUa_BadSecurityChecksFailed;
        }
    }
    // Example: a count of 5 with one size byte gives an area of 6. The bytes signatureStart-6 to
    // signatureStart-1 are checked, and the body ends at signatureStart-6.
    bodyEnd = paddingStart;
    return OpcUa_Good;
}

} // namespace

ChunkSecurityLayout symmetric_layout(const SecurityPolicy& policy, ChunkProtection protection)
{
    ChunkSecurityLayout layout;
    // The default layout has no signature, no encryption and blocks of 1. The protect and
    // unprotect functions read a zero signature size as no security.
    if (policy.is_none() || protection == ChunkProtection::None) {
        return layout;
    }
    layout.signatureSize = policy.symmetricSignatureLength;
    // Sign alone adds only the signature. With SignAndEncrypt the plain and cipher blocks have the
    // same size, so encryption keeps the length.
    if (protection == ChunkProtection::SignAndEncrypt) {
        layout.encrypted = true;
        layout.plainTextBlockSize = policy.symmetricBlockSize;
        layout.cipherTextBlockSize = policy.symmetricBlockSize;
    }
    return layout;
}

ChunkSecurityLayout asymmetric_layout(const SecurityPolicy& policy, EVP_PKEY* senderKey, EVP_PKEY* receiverKey)
{
    ChunkSecurityLayout layout;
    if (policy.is_none()) {
        return layout;
    }
    layout.encrypted = true;
    // The signature size comes from the sender's key, the plain block size from the encryption
    // algorithm and the receiver's key, and the cipher block size from the receiver's key. Callers
    // treat a zero signature or plain block size as failure.
    layout.signatureSize = rsa_block_size(senderKey);
    layout.plainTextBlockSize = plain_text_block_size(policy.asymmetricEncryption, receiverKey);
    layout.cipherTextBlockSize = rsa_block_size(receiverKey);
    // Blocks of more than 256 bytes can call for padding counts above 255, which need
    // ExtraPaddingSize for the high byte.
    layout.extraPaddingByte = layout.cipherTextBlockSize > 256;
    return layout;
}

std::size_t max_body_size(const ChunkSecurityLayout& layout, std::size_t chunkSize, std::size_t headerSize)
{
    // A zero block size would divide by zero below, so it gives 0, as does a chunk with no room
    // past its headers.
    if (layout.plainTextBlockSize == 0 || layout.cipherTextBlockSize == 0 || chunkSize <= headerSize) {
        return 0;
    }
    const std::size_t room = chunkSize - headerSize;
    std::size_t capacity = room;
    std::size_t footer = layout.signatureSize;
    if (layout.encrypted) {
        // Only whole cipher blocks fit, each carrying one plain block. The footer counts the
        // signature and the size byte or bytes but no padding. Example: a chunk of 8192, headers
        // of 16, 16-byte blocks and a 32-byte signature give a capacity of 8176 and fixed bytes of
        // 8 + 33 = 41, so the body is 8135. Then 8 + 8135 + 32 + 1 = 8176 needs no padding.
        capacity = room / layout.cipherTextBlockSize * layout.plainTextBlockSize;
        footer += 1 + (layout.extraPaddingByte ? 1 : 0);
    }
    const std::size_t fixed = kSequenceHeaderSize + footer;
    return capacity > fixed ? capacity - fixed : 0;
}

std::size_t padding_area_size(const ChunkSecurityLayout& layout, std::size_t bytesToWrite)
{
    if (!layout.encrypted || layout.plainTextBlockSize == 0) {
        return 0;
    }
    const std::size_t sizeBytes = layout.extraPaddingByte ? 2 : 1;
    // Pads the sequence header, body, signature and size bytes to whole plain blocks, so the count
    // stays below the block size.
    const std::size_t remainder = (bytesToWrite + layout.signatureSize + sizeBytes) % layout.plainTextBlockSize;
    const std::size_t count = remainder == 0 ? 0 : layout.plainTextBlockSize - remainder;
    return count + sizeBytes;
}

std::size_t protected_chunk_size(const ChunkSecurityLayout& layout, std::size_t headerSize, std::size_t bodySize)
{
    const std::size_t bytesToWrite = kSequenceHeaderSize + bodySize;
    const std::size_t plain = bytesToWrite + padding_area_size(layout, bytesToWrite) + layout.signatureSize;
    if (!layout.encrypted || layout.plainTextBlockSize == 0) {
        return headerSize + plain;
    }
    // With encryption `plain` is a whole number of plain blocks, so this division is exact and
    // each plain block becomes one cipher block.
    return headerSize + plain / layout.plainTextBlockSize * layout.cipherTextBlockSize;
}

UaStatusCode protect_symmetric_chunk(const SecurityPolicy& policy, ChunkProtection protection,
                                     const SymmetricKeys& senderKeys, std::vector<std::uint8_t>& chunk,
                                     std::size_t securityHeaderEnd)
{
    if (!valid_frame(chunk, securityHeaderEnd)) {
        return OpcUa_BadInvalidArgument;
    }
    const ChunkSecurityLayout layout = symmetric_layout(policy, protection);
    // A zero signature size means no security: only the size field is set.
    if (layout.signatureSize == 0) {
        write_message_size(chunk, chunk.size());
        return OpcUa_Good;
    }
    // Padding is added only when encrypting; with Sign alone append_padding adds nothing.
    append_padding(layout, chunk, securityHeaderEnd);
    const std::size_t signatureStart = chunk.size();
    // The padding can push the chunk past the limit that valid_frame checked, so the limit is
    // checked again including the signature.
    if (signatureStart + layout.signatureSize > std::numeric_limits<std::uint32_t>::max()) {
        return OpcUa_BadInvalidArgument;
    }
    // The final size goes into the header before signing, because the HMAC covers the message
    // header too. Encryption then works in place, so this size stays right.
    write_message_size(chunk, signatureStart + layout.signatureSize);
    // Makes space for the signature right after the padding; hmac_sign fills it from every byte
    // before it.
    chunk.resize(signatureStart + layout.signatureSize);
    const std::span<const std::uint8_t> signedBytes(chunk.data(), signatureStart);
    UaStatusCode status = hmac_sign(policy.symmetricSignature, senderKeys.signingKey.view(), signedBytes,
                                    std::span<std::uint8_t>(chunk.data() + signatureStart, layout.signatureSize));
    if (status == OpcUa_Good && layout.encrypted) {
        // Encrypts the sequence header, body, padding and signature in place; the message and
        // security headers stay in clear.
        status = aes_cbc_encrypt(
            policy.symmetricEncryption, senderKeys.encryptingKey.view(), senderKeys.initializationVector.view(),
            std::span<std::uint8_t>(chunk.data() + securityHeaderEnd, chunk.size() - securityHeaderEnd));
    }
    return status;
}

UaStatusCode unprotect_symmetric_chunk(const SecurityPolicy& policy, ChunkProtection protection,
                                       const SymmetricKeys& senderKeys, std::vector<std::uint8_t>& chunk,
                                       std::size_t securityHeaderEnd, std::size_t& bodyEnd)
{
    if (!valid_frame(chunk, securityHeaderEnd)) {
        return OpcUa_BadSecurityChecksFailed;
    }
    const ChunkSecurityLayout layout = symmetric_layout(policy, protection);
    if (layout.signatureSize == 0) {
        bodyEnd = chunk.size();
        return OpcUa_Good;
    }
    const std::size_t bodyStart = securityHeaderEnd + kSequenceHeaderSize;
    // Before decrypting, the chunk must hold at least the headers, the sequence header and a
    // signature.
    if (chunk.size() < bodyStart + layout.signatureSize) {
        return OpcUa_BadSecurityChecksFailed;
    }
    if (layout.encrypted) {
        const std::size_t encrypted = chunk.size() - securityHeaderEnd;
        // A partial cipher block fails before any decryption is attempted.
        if (encrypted % layout.cipherTextBlockSize != 0) {
            return OpcUa_BadSecurityChecksFailed;
        }
        const UaStatusCode status = aes_cbc_decrypt(
            policy.symmetricEncryption, senderKeys.encryptingKey.view(), senderKeys.initializationVector.view(),
            std::span<std::uint8_t>(chunk.data() + securityHeaderEnd, encrypted));
        if (status != OpcUa_Good) {
            return OpcUa_BadSecurityChecksFailed;
        }
    }
    // Decryption comes first because the signature lies inside the encrypted range. The HMAC then
    // covers the clear headers and the decrypted text in front of the signature.
    const std::size_t signatureStart = chunk.size() - layout.signatureSize;
    const UaStatusCode verified =
        hmac_verify(policy.symmetricSignature, senderKeys.signingKey.view(),
                    std::span<const std::uint8_t>(chunk.data(), signatureStart),
                    std::span<const std::uint8_t>(chunk.data() + signatureStart, layout.signatureSize));
    if (verified != OpcUa_Good) {
        return OpcUa_BadSecurityChecksFailed;
    }
    // Signed only: there is no padding, so the body runs up to the signature.
    if (!layout.encrypted) {
        bodyEnd = signatureStart;
        return OpcUa_Good;
    }
    return strip_padding(layout, chunk, bodyStart, signatureStart, bodyEnd);
}

UaStatusCode protect_asymmetric_chunk(const SecurityPolicy& policy, const UaPkiPrivateKey& senderKey,
                                      EVP_PKEY* receiverKey, std::vector<std::uint8_t>& chunk,
                                      std::size_t securityHeaderEnd)
{
    if (!valid_frame(chunk, securityHeaderEnd)) {
        return OpcUa_BadInvalidArgument;
    }
    if (policy.is_none()) {
        write_message_size(chunk, chunk.size());
        return OpcUa_Good;
    }
    const ChunkSecurityLayout layout = asymmetric_layout(policy, senderKey.evp(), receiverKey);
    // A zero size means a key gave no usable size; the chunk is still untouched at this point.
    if (layout.signatureSize == 0 || layout.plainTextBlockSize == 0) {
        return OpcUa_BadInvalidArgument;
    }
    append_padding(layout, chunk, securityHeaderEnd);
    // The sequence header, body, padding and the coming signature fill whole plain blocks, and
    // each becomes one cipher block. finalSize is the length of the chunk as sent.
    const std::size_t plainSize = chunk.size() - securityHeaderEnd + layout.signatureSize;
    const std::size_t finalSize =
        securityHeaderEnd + plainSize / layout.plainTextBlockSize * layout.cipherTextBlockSize;
    if (finalSize > std::numeric_limits<std::uint32_t>::max()) {
        return OpcUa_BadInvalidArgument;
    }
    // The signed header holds the encrypted size, so the receiver verifies against the size as it
    // was received.
    write_message_size(chunk, finalSize);
    std::vector<std::uint8_t> signature;
    // The signature covers every byte so far, including the headers that stay in clear.
    UaStatusCode status = asymmetric_sign(policy.asymmetricSignature, senderKey, chunk, signature);
    if (status != OpcUa_Good) {
        return status;
    }
    chunk.insert(chunk.end(), signature.begin(), signature.end());
    // The cipher text must follow a copy of the clear headers so that the whole comes to exactly
    // finalSize; any other length gives BadInternalError.
    std::vector<std::uint8_t> cipher(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(securityHeaderEnd));
    cipher.reserve(finalSize);
    status = asymmetric_encrypt(policy.asymmetricEncryption, receiverKey,
                                std::span<const std::uint8_t>(chunk).subspan(securityHeaderEnd), cipher);
    if (status != OpcUa_Good) {
        return status;
    }
    if (cipher.size() != finalSize) {
        return OpcUa_BadInternalError;
    }
    chunk = std::move(cipher);
    return OpcUa_Good;
}

UaStatusCode unprotect_asymmetric_chunk(const SecurityPolicy& policy, const UaPkiPrivateKey& receiverKey,
                                        EVP_PKEY* senderKey, std::vector<std::uint8_t>& chunk,
                                        std::size_t securityHeaderEnd, std::size_t& bodyEnd)
{
    if (!valid_frame(chunk, securityHeaderEnd)) {
        return OpcUa_BadSecurityChecksFailed;
    }
    if (policy.is_none()) {
        bodyEnd = chunk.size();
        return OpcUa_Good;
    }
    // On receipt, the sender's public key sets the signature size and the own private key sets the
    // block sizes.
    const ChunkSecurityLayout layout = asymmetric_layout(policy, senderKey, receiverKey.evp());
    if (layout.signatureSize == 0 || layout.plainTextBlockSize == 0) {
        return OpcUa_BadSecurityChecksFailed;
    }
    SecretBytes plain;
    // Everything after the security header is decrypted. A failure is reported as
    // BadSecurityChecksFailed, not as the decrypt status.
    if (asymmetric_decrypt(policy.asymmetricEncryption, receiverKey,
                           std::span<const std::uint8_t>(chunk).subspan(securityHeaderEnd), plain) != OpcUa_Good) {
        return OpcUa_BadSecurityChecksFailed;
    }
    const std::size_t bodyStart = securityHeaderEnd + kSequenceHeaderSize;
    // The cipher text is replaced by the plain text, so the chunk shrinks while its size field
    // keeps the received size.
    chunk.resize(securityHeaderEnd);
    chunk.insert(chunk.end(), plain.data(), plain.data() + plain.size());
    // After decryption, the plain text must still hold the sequence header and a signature.
    if (chunk.size() < bodyStart + layout.signatureSize) {
        return OpcUa_BadSecurityChecksFailed;
    }
    const std::size_t signatureStart = chunk.size() - layout.signatureSize;
    // The sender signed the header with the size of the encrypted chunk, as it was received.
    if (asymmetric_verify(
            policy.asymmetricSignature, senderKey, std::span<const std::uint8_t>(chunk.data(), signatureStart),
            std::span<const std::uint8_t>(chunk.data() + signatureStart, layout.signatureSize)) != OpcUa_Good) {
        return OpcUa_BadSecurityChecksFailed;
    }
    return strip_padding(layout, chunk, bodyStart, signatureStart, bodyEnd);
}

} // namespace UaStack
