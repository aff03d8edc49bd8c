// Protection of secure-channel chunks: the footer layout (padding, extra padding byte,
// signature) checked by taking protected chunks apart with the primitives, round trips for each
// policy and mode, and tampered chunks refused.
#include "SecurityTestSupport.h"

#include "uaclient/security/AsymmetricCrypto.h"
#include "uaclient/security/ChunkSecurity.h"
#include "uaclient/security/SymmetricCrypto.h"

#include <gtest/gtest.h>

namespace chunk_security_test {

using namespace SecurityTest;
using namespace UaStack;

constexpr std::size_t kSymmetricSecurityHeaderEnd = 16; // message header + token id

// A chunk with headers of `securityHeaderEnd` bytes, a sequence header and `bodySize` body bytes.
Bytes make_chunk(std::size_t securityHeaderEnd, std::size_t bodySize)
{
    Bytes chunk = {'M', 'S', 'G', 'F', 0, 0, 0, 0, 1, 0, 0, 0};
    for (std::size_t i = chunk.size(); i < securityHeaderEnd; ++i) {
        chunk.push_back(static_cast<std::uint8_t>(0xE0 + i));
    }
    for (std::size_t i = 0; i < kSequenceHeaderSize + bodySize; ++i) {
        chunk.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    }
    return chunk;
}

std::uint32_t message_size(const Bytes& chunk)
{
    return chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<std::uint32_t>(chunk[7]) << 24;
}

ChannelKeys keys_for(const SecurityPolicy& policy)
{
    ChannelKeys keys;
    EXPECT_EQ(derive_channel_keys(policy, Bytes(32, 0x11), Bytes(32, 0x22), keys), OpcUa_Good);
    return keys;
}

const SecurityPolicy& policy(std::string_view uri) { return *find_security_policy(uri); }

TEST(ChunkSecurity, PaddingAndMaxBodySizeFollowTheBlockLayout)
{
    // Symmetric, AES and a 32-byte HMAC: seq + body + padding area + signature is whole blocks.
    const ChunkSecurityLayout aes = symmetric_layout(policy(kPolicyUriBasic256Sha256), ChunkProtection::SignAndEncrypt);
    for (std::size_t bytesToWrite = 8; bytesToWrite < 60; ++bytesToWrite) {
        const std::size_t area = padding_area_size(aes, bytesToWrite);
        EXPECT_GE(area, 1u);
        EXPECT_LE(area, 16u);
        EXPECT_EQ((bytesToWrite + area + 32) % 16, 0u) << bytesToWrite;
    }
    const ChunkSecurityLayout signOnly = symmetric_layout(policy(kPolicyUriBasic256Sha256), ChunkProtection::Sign);
    EXPECT_EQ(padding_area_size(signOnly, 21), 0u);
    EXPECT_EQ(max_body_size(signOnly, 8192, 16), 8192u - 16 - 8 - 32);
    // 8176 bytes after the headers hold 511 blocks; minus sequence header, signature, PaddingSize.
    EXPECT_EQ(max_body_size(aes, 8192, 16), 511u * 16 - 8 - 32 - 1);
    EXPECT_EQ(max_body_size(aes, 40, 16), 0u);

    // Asymmetric, 2048-bit sender and 4096-bit receiver (OAEP SHA-1): the extra padding byte.
    const SecurityPolicy& basic = policy(kPolicyUriBasic256Sha256);
    const ChunkSecurityLayout big = asymmetric_layout(basic, test_key(2048).evp(), test_key(4096).evp());
    EXPECT_TRUE(big.extraPaddingByte);
    EXPECT_EQ(big.plainTextBlockSize, 470u);
    EXPECT_EQ(big.cipherTextBlockSize, 512u);
    EXPECT_EQ(big.signatureSize, 256u);
    EXPECT_EQ(padding_area_size(big, 8 + 100), 106u);
    // 308 + 258 leaves 96 of a block: 374 padding bytes, a count above 255 that needs both bytes.
    EXPECT_EQ(padding_area_size(big, 8 + 300), 376u);
    Bytes chunk = make_chunk(20, 300);
    const std::size_t bodyEnd = chunk.size();
    ASSERT_EQ(protect_asymmetric_chunk(basic, test_key(2048), test_key(4096).evp(), chunk, 20), OpcUa_Good);
    std::size_t receivedEnd = 0;
    ASSERT_EQ(unprotect_asymmetric_chunk(basic, test_key(4096), test_key(2048).evp(), chunk, 20, receivedEnd),
              OpcUa_Good);
    EXPECT_EQ(receivedEnd, bodyEnd);
    EXPECT_EQ(chunk[bodyEnd], 374 % 256) << "PaddingSize holds the low byte";
    EXPECT_EQ(chunk[bodyEnd + 374], 374 % 256) << "and so does every padding byte";
    EXPECT_EQ(chunk[bodyEnd + 375], 1) << "ExtraPaddingSize holds the high byte";
    const ChunkSecurityLayout small = asymmetric_layout(basic, test_key(4096).evp(), test_key(2048).evp());
    EXPECT_FALSE(small.extraPaddingByte);
    EXPECT_EQ(small.signatureSize, 512u);
}

TEST(ChunkSecurity, MaxBodyFillsAChunkWithoutOverflowing)
{
    const SecurityPolicy& basic = policy(kPolicyUriBasic256Sha256);
    const struct {
        const char* name;
        ChunkSecurityLayout layout;
        std::size_t headerSize;
    } cases[] = {
        {"symmetric encrypt", symmetric_layout(basic, ChunkProtection::SignAndEncrypt), 16},
        {"symmetric sign", symmetric_layout(basic, ChunkProtection::Sign), 16},
        {"asymmetric 2048/4096", asymmetric_layout(basic, test_key(2048).evp(), test_key(4096).evp()), 1300},
        {"asymmetric 2048/2048", asymmetric_layout(basic, test_key(2048).evp(), test_key(2048, 1).evp()), 1300},
    };
    for (const auto& c : cases) {
        for (const std::size_t chunkSize : {8192u, 65535u, 8200u}) {
            const std::size_t body = max_body_size(c.layout, chunkSize, c.headerSize);
            EXPECT_LE(protected_chunk_size(c.layout, c.headerSize, body), chunkSize) << c.name << " " << chunkSize;
            // One more byte would not fit, or would need a block more than the chunk has.
            EXPECT_GT(protected_chunk_size(c.layout, c.headerSize, body + c.layout.plainTextBlockSize), chunkSize)
                << c.name << " " << chunkSize;
        }
    }
}

TEST(ChunkSecurity, SymmetricChunkHasTheStandardFooter)
{
    // Take a protected chunk apart with the primitives: decrypt, check the HMAC over everything
    // before it, then the padding bytes that each hold the padding count.
    const SecurityPolicy& p = policy(kPolicyUriAes128Sha256RsaOaep);
    const ChannelKeys keys = keys_for(p);
    const Bytes original = make_chunk(kSymmetricSecurityHeaderEnd, 37);
    Bytes chunk = original;
    ASSERT_EQ(protect_symmetric_chunk(p, ChunkProtection::SignAndEncrypt, keys.clientKeys, chunk,
                                      kSymmetricSecurityHeaderEnd),
              OpcUa_Good);
    EXPECT_EQ(message_size(chunk), chunk.size());
    EXPECT_EQ((chunk.size() - kSymmetricSecurityHeaderEnd) % 16, 0u);
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + 16, chunk.begin() + 8)) << "headers stay clear";

    Bytes plain = chunk;
    ASSERT_EQ(aes_cbc_decrypt(p.symmetricEncryption, keys.clientKeys.encryptingKey.view(),
                              keys.clientKeys.initializationVector.view(),
                              std::span<std::uint8_t>(plain).subspan(kSymmetricSecurityHeaderEnd)),
              OpcUa_Good);
    const std::size_t signatureStart = plain.size() - 32;
    EXPECT_EQ(hmac_verify(p.symmetricSignature, keys.clientKeys.signingKey.view(),
                          std::span<const std::uint8_t>(plain).first(signatureStart),
                          std::span<const std::uint8_t>(plain).subspan(signatureStart)),
              OpcUa_Good);
    const std::uint8_t paddingCount = plain[signatureStart - 1];
    const std::size_t bodyEnd = original.size();
    EXPECT_EQ(signatureStart - bodyEnd, paddingCount + 1u);
    for (std::size_t i = bodyEnd; i < signatureStart; ++i) {
        EXPECT_EQ(plain[i], paddingCount);
    }
    EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), plain.begin() + 12));
}

TEST(ChunkSecurity, SymmetricRoundTripForEachPolicyAndMode)
{
    for (const SecurityPolicy& p : security_policies()) {
        if (p.is_none()) {
            continue;
        }
        const ChannelKeys keys = keys_for(p);
        for (const auto mode : {ChunkProtection::Sign, ChunkProtection::SignAndEncrypt}) {
            for (const std::size_t body : {0u, 1u, 15u, 16u, 17u, 1000u}) {
                const std::string label = std::string(p.shortName) +
                                          (mode == ChunkProtection::Sign ? " Sign " : " Encrypt ") +
                                          std::to_string(body);
                const Bytes original = make_chunk(kSymmetricSecurityHeaderEnd, body);
                Bytes chunk = original;
                ASSERT_EQ(protect_symmetric_chunk(p, mode, keys.clientKeys, chunk, kSymmetricSecurityHeaderEnd),
                          OpcUa_Good)
                    << label;
                EXPECT_EQ(chunk.size(),
                          protected_chunk_size(symmetric_layout(p, mode), kSymmetricSecurityHeaderEnd, body))
                    << label;
                Bytes received = chunk;
                std::size_t bodyEnd = 0;
                ASSERT_EQ(
                    unprotect_symmetric_chunk(p, mode, keys.clientKeys, received, kSymmetricSecurityHeaderEnd, bodyEnd),
                    OpcUa_Good)
                    << label;
                ASSERT_EQ(bodyEnd, original.size()) << label;
                EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), received.begin() + 12)) << label;

                // The other side's keys, or any changed byte, fail the check.
                received = chunk;
                EXPECT_EQ(
                    unprotect_symmetric_chunk(p, mode, keys.serverKeys, received, kSymmetricSecurityHeaderEnd, bodyEnd),
                    OpcUa_BadSecurityChecksFailed)
                    << label;
                for (const std::size_t at : {std::size_t{9}, chunk.size() / 2, chunk.size() - 1}) {
                    received = chunk;
                    received[at] ^= 0x01;
                    EXPECT_EQ(unprotect_symmetric_chunk(p, mode, keys.clientKeys, received, kSymmetricSecurityHeaderEnd,
                                                        bodyEnd),
                              OpcUa_BadSecurityChecksFailed)
                        << label << " byte " << at;
                }
            }
        }
    }
}

TEST(ChunkSecurity, TruncatedOrMisalignedChunksAreRefused)
{
    const SecurityPolicy& p = policy(kPolicyUriBasic256Sha256);
    const ChannelKeys keys = keys_for(p);
    Bytes chunk = make_chunk(kSymmetricSecurityHeaderEnd, 40);
    ASSERT_EQ(protect_symmetric_chunk(p, ChunkProtection::SignAndEncrypt, keys.clientKeys, chunk,
                                      kSymmetricSecurityHeaderEnd),
              OpcUa_Good);
    std::size_t bodyEnd = 0;
    const struct {
        const char* name;
        std::size_t keep;
    } cases[] = {
        {"one byte short", chunk.size() - 1},
        {"one block short", chunk.size() - 16},
        {"headers only", kSymmetricSecurityHeaderEnd},
        {"nothing", 0},
    };
    for (const auto& c : cases) {
        Bytes truncated(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(c.keep));
        EXPECT_EQ(unprotect_symmetric_chunk(p, ChunkProtection::SignAndEncrypt, keys.clientKeys, truncated,
                                            kSymmetricSecurityHeaderEnd, bodyEnd),
                  OpcUa_BadSecurityChecksFailed)
            << c.name;
    }
    // A correctly signed chunk whose padding count points before the body.
    Bytes forged = make_chunk(kSymmetricSecurityHeaderEnd, 0);
    forged.insert(forged.end(), 8, 200); // claims 200 padding bytes
    forged.resize(forged.size() + 32);
    const std::size_t signatureStart = forged.size() - 32;
    ASSERT_EQ(hmac_sign(p.symmetricSignature, keys.clientKeys.signingKey.view(),
                        std::span<const std::uint8_t>(forged).first(signatureStart),
                        std::span<std::uint8_t>(forged).subspan(signatureStart)),
              OpcUa_Good);
    ASSERT_EQ((forged.size() - kSymmetricSecurityHeaderEnd) % 16, 0u);
    ASSERT_EQ(aes_cbc_encrypt(p.symmetricEncryption, keys.clientKeys.encryptingKey.view(),
                              keys.clientKeys.initializationVector.view(),
                              std::span<std::uint8_t>(forged).subspan(kSymmetricSecurityHeaderEnd)),
              OpcUa_Good);
    EXPECT_EQ(unprotect_symmetric_chunk(p, ChunkProtection::SignAndEncrypt, keys.clientKeys, forged,
                                        kSymmetricSecurityHeaderEnd, bodyEnd),
              OpcUa_BadSecurityChecksFailed);
}

TEST(ChunkSecurity, AsymmetricRoundTripWithAndWithoutExtraPaddingByte)
{
    const UaPkiPrivateKey& client = test_key(2048);
    const struct {
        const char* name;
        std::string_view policyUri;
        const UaPkiPrivateKey* server;
    } cases[] = {
        {"Basic256Sha256, 4096-bit server", kPolicyUriBasic256Sha256, &test_key(4096)},
        {"Aes256_Sha256_RsaPss, 4096-bit server", kPolicyUriAes256Sha256RsaPss, &test_key(4096)},
        {"Aes128_Sha256_RsaOaep, 2048-bit server", kPolicyUriAes128Sha256RsaOaep, &test_key(2048, 1)},
        {"Basic128Rsa15, 2048-bit server", kPolicyUriBasic128Rsa15, &test_key(2048, 1)},
        {"Basic256, 2048-bit server", kPolicyUriBasic256, &test_key(2048, 1)},
    };
    const std::size_t headerEnd = 12 + 4 + 4 + 60 + 4 + 900 + 4 + 20; // a plausible asymmetric header
    for (const auto& c : cases) {
        const SecurityPolicy& p = policy(c.policyUri);
        for (const std::size_t body : {0u, 100u, 1500u}) {
            const Bytes original = make_chunk(headerEnd, body);
            Bytes chunk = original;
            ASSERT_EQ(protect_asymmetric_chunk(p, client, c.server->evp(), chunk, headerEnd), OpcUa_Good) << c.name;
            EXPECT_EQ(message_size(chunk), chunk.size()) << c.name;
            EXPECT_EQ(chunk.size(),
                      protected_chunk_size(asymmetric_layout(p, client.evp(), c.server->evp()), headerEnd, body))
                << c.name;
            Bytes received = chunk;
            std::size_t bodyEnd = 0;
            ASSERT_EQ(unprotect_asymmetric_chunk(p, *c.server, client.evp(), received, headerEnd, bodyEnd), OpcUa_Good)
                << c.name << " " << body;
            ASSERT_EQ(bodyEnd, original.size()) << c.name;
            EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), received.begin() + 12)) << c.name;

            received = chunk;
            received[headerEnd - 3] ^= 1; // the signed but unencrypted security header
            EXPECT_EQ(unprotect_asymmetric_chunk(p, *c.server, client.evp(), received, headerEnd, bodyEnd),
                      OpcUa_BadSecurityChecksFailed)
                << c.name;
            received = chunk;
            EXPECT_EQ(unprotect_asymmetric_chunk(p, client, c.server->evp(), received, headerEnd, bodyEnd),
                      OpcUa_BadSecurityChecksFailed)
                << c.name << " wrong receiver key";
        }
    }
}

} // namespace chunk_security_test
