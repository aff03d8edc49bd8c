// ApplicationDescription, UserTokenPolicy and EndpointDescription (OPC UA Part 4, 7.2, 7.41, 7.14)
// with their enumerations: what GetEndpoints returns and CreateSession repeats.
#pragma once

#include "uaclient/codec/EncodingIds.h"
#include "uaclient/codec/StructureCodec.h"

namespace UaStack {

// These enumerations have an Int32 base because OPC UA encodes enumerations as Int32, and their
// numeric values are the specification's, so they must not be renumbered. Invalid (0) is the
// default of EndpointDescription::securityMode, so an endpoint left unset never reads as None.
enum class MessageSecurityMode : std::int32_t { Invalid = 0, None = 1, Sign = 2, SignAndEncrypt = 3 };
enum class ApplicationType : std::int32_t { Server = 0, Client = 1, ClientAndServer = 2, DiscoveryServer = 3 };
// Each value corresponds to one identity token struct in SessionService.h: Anonymous, UserName,
// X509 (Certificate) and Issued.
enum class UserTokenType : std::int32_t { Anonymous = 0, UserName = 1, Certificate = 2, IssuedToken = 3 };

// This struct appears both as EndpointDescription::server and as
// CreateSessionRequest::clientDescription, so one definition serves both sides of a session.
struct ApplicationDescription {
    UaString applicationUri;
    UaString productUri;
    UaLocalizedText applicationName;
    ApplicationType applicationType = ApplicationType::Server;
    UaString gatewayServerUri;
    UaString discoveryProfileUri;
    std::vector<UaString> discoveryUrls;
    friend bool operator==(const ApplicationDescription&, const ApplicationDescription&) = default;
};

// Describes one way a client may authenticate at an endpoint. policyId is echoed in the identity
// token's policyId. An empty securityPolicyUri means the endpoint's own securityPolicyUri applies.
struct UserTokenPolicy {
    UaString policyId;
    UserTokenType tokenType = UserTokenType::Anonymous;
    UaString issuedTokenType;
    UaString issuerEndpointUrl;
    UaString securityPolicyUri;
    friend bool operator==(const UserTokenPolicy&, const UserTokenPolicy&) = default;
};

// serverCertificate may hold a DER chain, and encrypt_user_token_secret uses only its first
// certificate. securityLevel ranks endpoints against one another on the same server, with a higher
// value meaning more secure.
struct EndpointDescription {
    UaString endpointUrl;
    ApplicationDescription server;
    UaByteString serverCertificate;
    MessageSecurityMode securityMode = MessageSecurityMode::Invalid;
    UaString securityPolicyUri;
    std::vector<UserTokenPolicy> userIdentityTokens;
    UaString transportProfileUri;
    std::uint8_t securityLevel = 0;
    friend bool operator==(const EndpointDescription&, const EndpointDescription&) = default;
};

// This explicit specialization gives the type name, the DataType node id and the DefaultBinary
// encoding id. Its fields tuple must follow the specification's field order, because a structure's
// binary form is its fields written back to back.
template <>
struct StructureInfo<ApplicationDescription> {
    static constexpr std::string_view name = "ApplicationDescription";
    static constexpr std::uint32_t dataTypeId = OpcUaId_ApplicationDescription;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_ApplicationDescription_Encoding_DefaultBinary;
    static constexpr auto fields =
        std::make_tuple(field("applicationUri", &ApplicationDescription::applicationUri),
                        field("productUri", &ApplicationDescription::productUri),
                        field("applicationName", &ApplicationDescription::applicationName),
                        field("applicationType", &ApplicationDescription::applicationType),
                        field("gatewayServerUri", &ApplicationDescription::gatewayServerUri),
                        field("discoveryProfileUri", &ApplicationDescription::discoveryProfileUri),
                        field("discoveryUrls", &ApplicationDescription::discoveryUrls));
};

// Same shape as the ApplicationDescription specialization; tokenType is an enum field and is
// carried as its Int32 value.
template <>
struct StructureInfo<UserTokenPolicy> {
    static constexpr std::string_view name = "UserTokenPolicy";
    static constexpr std::uint32_t dataTypeId = OpcUaId_UserTokenPolicy;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_UserTokenPolicy_Encoding_DefaultBinary;
    static constexpr auto fields =
        std::make_tuple(field("policyId", &UserTokenPolicy::policyId), field("tokenType", &UserTokenPolicy::tokenType),
                        field("issuedTokenType", &UserTokenPolicy::issuedTokenType),
                        field("issuerEndpointUrl", &UserTokenPolicy::issuerEndpointUrl),
                        field("securityPolicyUri", &UserTokenPolicy::securityPolicyUri));
};

// The nested server and userIdentityTokens entries are described by the two specializations above.
template <>
struct StructureInfo<EndpointDescription> {
    static constexpr std::string_view name = "EndpointDescription";
    static constexpr std::uint32_t dataTypeId = OpcUaId_EndpointDescription;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_EndpointDescription_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(
        field("endpointUrl", &EndpointDescription::endpointUrl), field("server", &EndpointDescription::server),
        field("serverCertificate", &EndpointDescription::serverCertificate),
        field("securityMode", &EndpointDescription::securityMode),
        field("securityPolicyUri", &EndpointDescription::securityPolicyUri),
        field("userIdentityTokens", &EndpointDescription::userIdentityTokens),
        field("transportProfileUri", &EndpointDescription::transportProfileUri),
        field("securityLevel", &EndpointDescription::securityLevel));
};

} // namespace UaStack

using UaEndpointDescriptions = std::vector<UaStack::EndpointDescription>;
