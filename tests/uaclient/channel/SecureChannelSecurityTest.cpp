// Message security of the secure channel against a server side built from the same security
// primitives: the asymmetric OpenSecureChannel exchange, symmetric chunks of every policy and
// mode within the agreed chunk size, token renewal with the previous token's keys, and the
// refusal of configurations and chunks that do not check out.
#include "uaclient/channel/SecureChannel.h"

#include "tests/uaclient/channel/FakeTransport.h"
#include "tests/uaclient/security/SecurityTestSupport.h"
#include "uaclient/codec/BinaryReader.h"
#include "uaclient/security/CertificateBuilder.h"

#include <gtest/gtest.h>

namespace secure_channel_security_test {

using namespace UaStack;
using UaTest::FakeTransport;

using Bytes = std::vector<std::uint8_t>;

// One side of the exchange: a key pair, a certificate for its public key, and that certificate's
// DER encoding, which is what goes on the wire.
struct Party {
    UaPkiPrivateKey key;
    UaPkiCertificate certificate;
    Bytes der;
};

// Builds a self-signed certificate, since subject and issuer are the same and it is signed with
// the party's own key. bits sets the key size; slot is passed straight to test_key.
Party make_party(int bits, int slot, const std::string& name)
{
    Party party;
    party.key = SecurityTest::test_key(bits, slot);
    UaPkiCertificateInfo info;
    info.uri = "urn:zuvo:" + name;
    info.validTime = 3600;
    UaPkiIdentity subject;
    subject.commonName = name;
    party.certificate = build_certificate(info, subject, party.key.public_key(), subject, party.key);
    party.der = party.certificate.to_der();
    return party;
}

const Party& client_party()
{
    // Held in a function-local static, so the 2048-bit key and certificate are built once and
    // shared by every test in the binary.
    static const Party party = make_party(2048, 0, "client");
    return party;
}

const Party& server_party()
{
    static const Party party = make_party(2048, 1, "server");
    return party;
}

// Configures the client to use the client party's certificate and PEM key and to expect the server
// party's certificate. A failure to load the credentials is reported here, not later in configure.
ChannelSecurity channel_security(std::string_view policyUri, MessageSecurityMode mode)
{
    ChannelSecurity security;
    security.policyUri = std::string(policyUri);
    security.mode = mode;
    const UaStack::SecretBytes pem = client_party().key.to_pem();
    EXPECT_EQ(set_client_credentials(client_party().der, pem.view(), "", security.credentials).status, OpcUa_Good);
    security.serverCertificateDer = server_party().der;
    return security;
}

ChunkProtection protection_of(MessageSecurityMode mode)
{
    // Any mode other than Sign maps to SignAndEncrypt. The callers pass only Sign or
    // SignAndEncrypt.
    return mode == MessageSecurityMode::Sign ? ChunkProtection::Sign : ChunkProtection::SignAndEncrypt;
}

// Byte i is (i*7 + seed) mod 256. For example, seed 3 gives 3, 10, 17, and so on. Different seeds
// give different but reproducible bodies.
Bytes pattern(std::size_t size, int seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed));
    }
    return bytes;
}

BinaryWriter message_with(const Bytes& body)
{
    // The body is written after whatever begin_message has already placed in the writer, so the
    // result is ready to pass to SecureChannel::send.
    BinaryWriter writer = SecureChannel::begin_message(body.size());
    writer.write_bytes(body);
    return writer;
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t offset)
{
    // Reads a little-endian u32. The top byte is cast before shifting because a promoted int
    // shifted left by 24 could exceed the int range for bytes of 0x80 and above.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// A MSG chunk from the server, protected with the server keys of a token.
Bytes server_message_chunk(const SecurityPolicy& policy, ChunkProtection protection, const SymmetricKeys& serverKeys,
                           std::uint32_t tokenId, std::uint32_t sequence, std::uint32_t requestId, const Bytes& body)
{
    // Channel id 7 matches the id that open_with_keys passes to activate_token. The chunk is
    // protected in place, from the end of the symmetric security header onwards, with the server's
    // keys for the token.
    Bytes chunk = UaTest::server_chunk(MessageType::Message, 'F', 7, tokenId, sequence, requestId, body);
    EXPECT_EQ(protect_symmetric_chunk(policy, protection, serverKeys, chunk, kSymmetricSecurityHeaderEnd), OpcUa_Good);
    return chunk;
}

// The server's side of one OpenSecureChannel exchange on `channel`: checks the request chunk
// the client wrote and answers with a protected response carrying `serverNonce`'s chunk body.
Bytes server_open_response(const SecurityPolicy& policy, std::span<const std::uint8_t> senderCertificate,
                           std::uint32_t sequence, std::uint32_t requestId, const Bytes& body)
{
    // Builds the asymmetric header by hand: channel 7, the policy URI, the sender certificate
    // under test, and the client certificate's thumbprint as the receiver.
    BinaryWriter writer;
    write_message_header(writer, MessageType::OpenChannel, 'F', 0);
    writer.write_u32(7);
    writer.write_string(policy.uri);
    writer.write_bytestring(senderCertificate);
    writer.write_bytestring(client_party().certificate.thumbprint());
    // Everything up to headerEnd stays in plain text. The sequence header and body after it are
    // signed with the server key and encrypted to the client's public key.
    const std::size_t headerEnd = writer.size();
    writer.write_u32(sequence);
    writer.write_u32(requestId);
    writer.write_bytes(body);
    Bytes chunk = writer.take();
    EXPECT_EQ(protect_asymmetric_chunk(policy, server_party().key, client_party().key.evp(), chunk, headerEnd),
              OpcUa_Good);
    return chunk;
}

// Opens the channel without the session layer: a token with derived keys on both sides.
ChannelKeys open_with_keys(SecureChannel& channel, const SecurityPolicy& policy, std::uint32_t tokenId)
{
    // Runs the client's half of a token exchange with no network round trip. The client nonce must
    // have the policy's length, and the server nonce varies with tokenId so each token gets
    // different keys.
    Bytes clientNonce;
    EXPECT_EQ(channel.begin_token_request(clientNonce), OpcUa_Good);
    EXPECT_EQ(clientNonce.size(), policy.nonceLength);
    const Bytes serverNonce = pattern(policy.nonceLength, static_cast<int>(tokenId));
    EXPECT_EQ(channel.activate_token(7, tokenId, serverNonce), OpcUa_Good);
    ChannelKeys keys;
    // Derives the same keys independently from both nonces. The returned keys play the server's
    // role, decrypting what the client sent and protecting what the server sends.
    EXPECT_EQ(derive_channel_keys(policy, clientNonce, serverNonce, keys), OpcUa_Good);
    return keys;
}

TEST(SecureChannelSecurity, ConfigurationsThatCannotWorkAreRefused)
{
    // A 1024-bit key, used as a server key too short for Basic256Sha256.
    const Party weakServer = make_party(1024, 2, "weak-server");
    const struct {
        const char* label;
        ChannelSecurity security;
        UaStatusCode expected;
    } cases[] = {
        {"unknown policy",
         [] {
             auto s = channel_security("http://example.org#Nope", MessageSecurityMode::Sign);
             return s;
         }(),
         OpcUa_BadSecurityPolicyRejected},
        {"mode None with a real policy", channel_security(kPolicyUriBasic256Sha256, MessageSecurityMode::None),
         OpcUa_BadSecurityModeRejected},
        {"secured mode with policy None", channel_security(kPolicyUriNone, MessageSecurityMode::Sign),
         OpcUa_BadSecurityPolicyRejected},
        {"no client credentials",
         [] {
             auto s = channel_security(kPolicyUriBasic256Sha256, MessageSecurityMode::Sign);
             s.credentials = {};
             return s;
         }(),
         OpcUa_BadConfigurationError},
        {"no server certificate",
         [] {
             auto s = channel_security(kPolicyUriBasic256Sha256, MessageSecurityMode::Sign);
             s.serverCertificateDer.clear();
             return s;
         }(),
         OpcUa_BadCertificateInvalid},
        {"server key too short for the policy",
         [&] {
             auto s = channel_security(kPolicyUriBasic256Sha256, MessageSecurityMode::Sign);
             s.serverCertificateDer = weakServer.der;
             return s;
         }(),
         OpcUa_BadCertificatePolicyCheckFailed},
        {"Sign", channel_security(kPolicyUriBasic256Sha256, MessageSecurityMode::Sign), OpcUa_Good},
    };
    // Each case gets a fresh transport and channel, so a refused configuration leaves nothing
    // behind for the next case. Only the last case is expected to succeed.
    for (const auto& c : cases) {
        FakeTransport transport;
        SecureChannel channel(transport);
        EXPECT_EQ(channel.configure(c.security), c.expected) << c.label;
    }
}

TEST(SecureChannelSecurity, OpenSecureChannelExchangeIsSignedAndEncrypted)
{
    const SecurityPolicy& policy = *find_security_policy(kPolicyUriBasic256Sha256);
    FakeTransport transport;
    SecureChannel channel(transport);
    ASSERT_EQ(channel.configure(channel_security(policy.uri, MessageSecurityMode::Sign)), OpcUa_Good);
    EXPECT_EQ(channel.security_mode(), MessageSecurityMode::Sign);
    Bytes clientNonce;
    ASSERT_EQ(channel.begin_token_request(clientNonce), OpcUa_Good);
    const Bytes body = pattern(300, 1);
    // Request id 5 is what the server's answers below echo.
    ASSERT_EQ(channel.send(MessageType::OpenChannel, 5, message_with(body)), OpcUa_Good);

    // What the server sees: our certificate, its thumbprint, and a chunk only it can open.
    Bytes request = transport.written().at(0);
    // The size field at offset 4 must equal the full length written for this single chunk.
    EXPECT_EQ(u32_at(request, 4), request.size());
    // Offset 12 skips the message type, size and channel id; the asymmetric security header starts
    // there.
    BinaryReader reader(std::span<const std::uint8_t>(request).subspan(12));
    std::string policyUri;
    Bytes senderCertificate;
    Bytes thumbprint;
    bool isNull = false;
    ASSERT_TRUE(reader.read_string(policyUri, isNull) && reader.read_bytestring(senderCertificate, isNull) &&
                reader.read_bytestring(thumbprint, isNull));
    EXPECT_EQ(policyUri, policy.uri);
    EXPECT_EQ(senderCertificate, client_party().der);
    const auto serverThumbprint = server_party().certificate.thumbprint();
    EXPECT_EQ(thumbprint, Bytes(serverThumbprint.begin(), serverThumbprint.end()));
    // headerEnd is the end of the plain-text header: 12 bytes plus the policy URI, certificate and
    // thumbprint just read.
    const std::size_t headerEnd = 12 + reader.position();
    std::size_t bodyEnd = 0;
    ASSERT_EQ(
        unprotect_asymmetric_chunk(policy, server_party().key, client_party().key.evp(), request, headerEnd, bodyEnd),
        OpcUa_Good);
    // The body begins 8 bytes after headerEnd, past the sequence number and request id, and ends
    // at the bodyEnd reported by unprotect_asymmetric_chunk.
    EXPECT_EQ(Bytes(request.begin() + static_cast<std::ptrdiff_t>(headerEnd + 8),
                    request.begin() + static_cast<std::ptrdiff_t>(bodyEnd)),
              body);

    // The answer: good when signed by the endpoint's certificate, refused when tampered with or
    // signed by another certificate.
    const Bytes answer = pattern(200, 2);
    const Party stranger = make_party(2048, 3, "stranger");
    Bytes tampered = server_open_response(policy, server_party().der, 1, 5, answer);
    // Flips one bit near the end of the protected part, so decryption or the signature check must
    // fail.
    tampered[tampered.size() - 10] ^= 1;
    const struct {
        const char* label;
        Bytes chunk;
        UaStatusCode expected;
    } cases[] = {
        {"good", server_open_response(policy, server_party().der, 1, 5, answer), OpcUa_Good},
        {"tampered", tampered, OpcUa_BadSecurityChecksFailed},
        {"other sender certificate", server_open_response(policy, stranger.der, 1, 5, answer),
         OpcUa_BadCertificateInvalid},
    };
    // Each answer goes to a fresh, configured receiver, so a refused chunk cannot affect the next
    // case.
    for (const auto& c : cases) {
        FakeTransport answers;
        SecureChannel receiver(answers);
        ASSERT_EQ(receiver.configure(channel_security(policy.uri, MessageSecurityMode::Sign)), OpcUa_Good);
        answers.push(c.chunk);
        ReceivedMessage received;
        ASSERT_EQ(receiver.receive(received), c.expected) << c.label;
        if (c.expected == OpcUa_Good) {
            EXPECT_EQ(received.type, MessageType::OpenChannel);
            const auto got =
                std::span<const std::uint8_t>(received.message.buffer).subspan(received.message.bodyOffset);
            EXPECT_EQ(Bytes(got.begin(), got.end()), answer) << c.label;
        }
    }
}

TEST(SecureChannelSecurity, MessagesRoundTripForEveryPolicyAndModeWithinTheChunkSize)
{
    NegotiatedLimits limits;
    // 8192-byte buffers force the larger body below to be split into several chunks.
    limits.sendBufferSize = 8192;
    limits.receiveBufferSize = 8192;
    // Policy None is skipped because it has no Sign or SignAndEncrypt mode.
    for (const SecurityPolicy& policy : security_policies()) {
        if (policy.is_none()) {
            continue;
        }
        for (const MessageSecurityMode mode : {MessageSecurityMode::Sign, MessageSecurityMode::SignAndEncrypt}) {
            const std::string label =
                std::string(policy.shortName) + (mode == MessageSecurityMode::Sign ? "/Sign" : "/SignAndEncrypt");
            FakeTransport transport;
            transport.set_limits(limits);
            SecureChannel channel(transport);
            ASSERT_EQ(channel.configure(channel_security(policy.uri, mode)), OpcUa_Good) << label;
            const ChannelKeys keys = open_with_keys(channel, policy, 1);
            // 10 bytes fit in one chunk. 8192*3+17 = 24593 bytes need several chunks even before
            // padding and signatures.
            for (const std::size_t size : {std::size_t{10}, std::size_t{8192 * 3 + 17}}) {
                const Bytes body = pattern(size, 3);
                ASSERT_EQ(channel.send(MessageType::Message, 9, message_with(body)), OpcUa_Good) << label;
                // send writes all chunks of a message in one call, back to back, so the loop walks
                // the stream by each chunk's size field.
                Bytes stream = transport.written().back();
                Bytes joined;
                std::size_t offset = 0;
                while (offset < stream.size()) {
                    const std::uint32_t chunkSize = u32_at(stream, offset + 4);
                    ASSERT_LE(chunkSize, limits.sendBufferSize) << label;
                    ASSERT_LE(offset + chunkSize, stream.size()) << label;
                    Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                                stream.begin() + static_cast<std::ptrdiff_t>(offset + chunkSize));
                    // In a MSG chunk, offset 12 holds the token id; every chunk must carry token
                    // 1.
                    EXPECT_EQ(u32_at(chunk, 12), 1u) << label; // token id
                    std::size_t bodyEnd = 0;
                    ASSERT_EQ(unprotect_symmetric_chunk(policy, protection_of(mode), keys.clientKeys, chunk,
                                                        kSymmetricSecurityHeaderEnd, bodyEnd),
                              OpcUa_Good)
                        << label;
                    // The plain body of each chunk starts after kSymmetricHeaderSize and ends at
                    // bodyEnd. Joining these in order must rebuild the whole message.
                    joined.insert(joined.end(), chunk.begin() + kSymmetricHeaderSize,
                                  chunk.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
                    offset += chunkSize;
                }
                EXPECT_EQ(joined, body) << label << " " << size;
            }
            const Bytes answer = pattern(1000, 4);
            // The server's answer under token 1 uses server sequence 1 and request id 9, the id of
            // the request just sent.
            transport.push(server_message_chunk(policy, protection_of(mode), keys.serverKeys, 1, 1, 9, answer));
            ReceivedMessage received;
            ASSERT_EQ(channel.receive(received), OpcUa_Good) << label;
            const auto got =
                std::span<const std::uint8_t>(received.message.buffer).subspan(received.message.bodyOffset);
            EXPECT_EQ(Bytes(got.begin(), got.end()), answer) << label;

            Bytes tampered = server_message_chunk(policy, protection_of(mode), keys.serverKeys, 1, 2, 10, answer);
            // Flips a bit in the protected body of the next chunk (sequence 2, request 10), so the
            // check fails and receive reports BadSecurityChecksFailed.
            tampered[kSymmetricHeaderSize + 3] ^= 0x40;
            transport.push(tampered);
            EXPECT_EQ(channel.receive(received), OpcUa_BadSecurityChecksFailed) << label;
        }
    }
}

TEST(SecureChannelSecurity, RenewalKeepsThePreviousKeysUntilTheServerUsesTheNewToken)
{
    const SecurityPolicy& policy = *find_security_policy(kPolicyUriAes128Sha256RsaOaep);
    const ChunkProtection protection = ChunkProtection::SignAndEncrypt;
    FakeTransport transport;
    SecureChannel channel(transport);
    ASSERT_EQ(channel.configure(channel_security(policy.uri, MessageSecurityMode::SignAndEncrypt)), OpcUa_Good);
    // Two exchanges on one channel: the second renews the token, and the channel must keep token
    // 1's keys for incoming chunks.
    const ChannelKeys first = open_with_keys(channel, policy, 1);
    const ChannelKeys second = open_with_keys(channel, policy, 2);

    // We send under the new token at once.
    ASSERT_EQ(channel.send(MessageType::Message, 3, message_with(pattern(50, 5))), OpcUa_Good);
    Bytes sent = transport.written().back();
    // Offset 12 is the token id: outgoing chunks use token 2 as soon as it is activated.
    EXPECT_EQ(u32_at(sent, 12), 2u);
    std::size_t bodyEnd = 0;
    EXPECT_EQ(
        unprotect_symmetric_chunk(policy, protection, second.clientKeys, sent, kSymmetricSecurityHeaderEnd, bodyEnd),
        OpcUa_Good);

    const Bytes body = pattern(64, 6);
    const struct {
        const char* label;
        Bytes chunk;
        UaStatusCode expected;
    } steps[] = {
        {"old token, old keys", server_message_chunk(policy, protection, first.serverKeys, 1, 1, 3, body), OpcUa_Good},
        {"new token, new keys", server_message_chunk(policy, protection, second.serverKeys, 2, 2, 3, body), OpcUa_Good},
        {"old token after the new one", server_message_chunk(policy, protection, first.serverKeys, 1, 3, 3, body),
         OpcUa_BadSecureChannelTokenUnknown},
    };
    for (const auto& step : steps) {
        transport.push(step.chunk);
        ReceivedMessage received;
        ASSERT_EQ(channel.receive(received), step.expected) << step.label;
    }
}

} // namespace secure_channel_security_test
