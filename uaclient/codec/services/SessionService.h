// CreateSession, ActivateSession and CloseSession (OPC UA Part 4, 5.6.2-5.6.4) with the user
// identity tokens (7.36) and SignatureData (7.32) they carry.
#pragma once

#include "uaclient/codec/services/EndpointTypes.h"
#include "uaclient/codec/services/ServiceHeaders.h"

namespace UaStack {

// Holds a signature together with the URI of the algorithm that made it. Both members empty means
// no signature, as under MessageSecurityMode None.
struct SignatureData {
    UaString algorithm;
    UaByteString signature;
    friend bool operator==(const SignatureData&, const SignatureData&) = default;
};

// Appears only as an array element; empty arrays are valid in both directions.
struct SignedSoftwareCertificate {
    UaByteString certificateData;
    UaByteString signature;
    friend bool operator==(const SignedSoftwareCertificate&, const SignedSoftwareCertificate&) = default;
};

// The server signs clientNonce and clientCertificate back in serverSignature.
// requestedSessionTimeout is a request the server may revise. A maxResponseMessageSize of 0 means
// no limit.
struct CreateSessionRequest {
    RequestHeader requestHeader;
    ApplicationDescription clientDescription;
    UaString serverUri;
    UaString endpointUrl;
    UaString sessionName;
    UaByteString clientNonce;
    UaByteString clientCertificate;
    double requestedSessionTimeout = 0; // milliseconds
    std::uint32_t maxResponseMessageSize = 0;
    friend bool operator==(const CreateSessionRequest&, const CreateSessionRequest&) = default;
};

// Every later request on the session puts authenticationToken, not sessionId, into
// RequestHeader::authenticationToken. serverNonce feeds both the ActivateSession client signature
// and encrypt_user_token_secret. serverEndpoints is meant to match the list GetEndpoints returned.
struct CreateSessionResponse {
    ResponseHeader responseHeader;
    UaNodeId sessionId;
    UaNodeId authenticationToken;
    // revisedSessionTimeout is in milliseconds, like the requested value.
    double revisedSessionTimeout = 0;
    UaByteString serverNonce;
    UaByteString serverCertificate;
    std::vector<EndpointDescription> serverEndpoints;
    std::vector<SignedSoftwareCertificate> serverSoftwareCertificates;
    SignatureData serverSignature;
    // A maxRequestMessageSize of 0 means the server sets no limit.
    std::uint32_t maxRequestMessageSize = 0;
    friend bool operator==(const CreateSessionResponse&, const CreateSessionResponse&) = default;
};

// Identity tokens travel as ExtensionObjects in ActivateSessionRequest::userIdentityToken
// (make_extension_object in ExtensionObjectCodec.h).
struct AnonymousIdentityToken {
    // policyId must equal the policyId of an Anonymous UserTokenPolicy of the chosen endpoint.
    UaString policyId;
    friend bool operator==(const AnonymousIdentityToken&, const AnonymousIdentityToken&) = default;
};

// policyId selects the UserName UserTokenPolicy. When encrypt_user_token_secret produced password,
// encryptionAlgorithm receives EncryptedSecret::algorithmUri.
struct UserNameIdentityToken {
    UaString policyId;
    UaString userName;
    UaByteString password; // encrypted with the server's key unless encryptionAlgorithm is null
    UaString encryptionAlgorithm;
    friend bool operator==(const UserNameIdentityToken&, const UserNameIdentityToken&) = default;
};

// certificateData is the user's DER certificate. ActivateSessionRequest::userTokenSignature shows
// possession of its private key.
struct X509IdentityToken {
    UaString policyId;
    UaByteString certificateData;
    friend bool operator==(const X509IdentityToken&, const X509IdentityToken&) = default;
};

// tokenData is the issued token, encrypted like a password when encryptionAlgorithm is set.
struct IssuedIdentityToken {
    UaString policyId;
    UaByteString tokenData;
    UaString encryptionAlgorithm;
    friend bool operator==(const IssuedIdentityToken&, const IssuedIdentityToken&) = default;
};

// clientSignature signs serverCertificate plus serverNonce from CreateSessionResponse.
// userIdentityToken holds one of the identity token structs above, wrapped as an ExtensionObject.
struct ActivateSessionRequest {
    RequestHeader requestHeader;
    SignatureData clientSignature;
    std::vector<SignedSoftwareCertificate> clientSoftwareCertificates;
    std::vector<UaString> localeIds;
    UaExtensionObject userIdentityToken;
    // userTokenSignature stays empty except for tokens that prove key possession, such as
    // X509IdentityToken.
    SignatureData userTokenSignature;
    friend bool operator==(const ActivateSessionRequest&, const ActivateSessionRequest&) = default;
};

// serverNonce replaces the previous one and is the nonce for the next ActivateSession. results
// pairs with clientSoftwareCertificates by position.
struct ActivateSessionResponse {
    ResponseHeader responseHeader;
    UaByteString serverNonce;
    std::vector<UaStatusCode> results;
    std::vector<UaDiagnosticInfo> diagnosticInfos;
    friend bool operator==(const ActivateSessionResponse&, const ActivateSessionResponse&) = default;
};

struct CloseSessionRequest {
    RequestHeader requestHeader;
    // The default of true makes closing the session also remove its subscriptions on the server.
    bool deleteSubscriptions = true;
    friend bool operator==(const CloseSessionRequest&, const CloseSessionRequest&) = default;
};

struct CloseSessionResponse {
    ResponseHeader responseHeader;
    friend bool operator==(const CloseSessionResponse&, const CloseSessionResponse&) = default;
};

// These field lists follow the member order declared above, which is the Part 4 order.
UA_STRUCTURE_INFO(SignatureData, UA_FIELD(SignatureData, algorithm), UA_FIELD(SignatureData, signature));
UA_STRUCTURE_INFO(SignedSoftwareCertificate, UA_FIELD(SignedSoftwareCertificate, certificateData),
                  UA_FIELD(SignedSoftwareCertificate, signature));
UA_STRUCTURE_INFO(CreateSessionRequest, UA_FIELD(CreateSessionRequest, requestHeader),
                  UA_FIELD(CreateSessionRequest, clientDescription), UA_FIELD(CreateSessionRequest, serverUri),
                  UA_FIELD(CreateSessionRequest, endpointUrl), UA_FIELD(CreateSessionRequest, sessionName),
                  UA_FIELD(CreateSessionRequest, clientNonce), UA_FIELD(CreateSessionRequest, clientCertificate),
                  UA_FIELD(CreateSessionRequest, requestedSessionTimeout),
                  UA_FIELD(CreateSessionRequest, maxResponseMessageSize));
UA_STRUCTURE_INFO(CreateSessionResponse, UA_FIELD(CreateSessionResponse, responseHeader),
                  UA_FIELD(CreateSessionResponse, sessionId), UA_FIELD(CreateSessionResponse, authenticationToken),
                  UA_FIELD(CreateSessionResponse, revisedSessionTimeout), UA_FIELD(CreateSessionResponse, serverNonce),
                  UA_FIELD(CreateSessionResponse, serverCertificate), UA_FIELD(CreateSessionResponse, serverEndpoints),
                  UA_FIELD(CreateSessionResponse, serverSoftwareCertificates),
                  UA_FIELD(CreateSessionResponse, serverSignature),
                  UA_FIELD(CreateSessionResponse, maxRequestMessageSize));
UA_STRUCTURE_INFO(AnonymousIdentityToken, UA_FIELD(AnonymousIdentityToken, policyId));
UA_STRUCTURE_INFO(UserNameIdentityToken, UA_FIELD(UserNameIdentityToken, policyId),
                  UA_FIELD(UserNameIdentityToken, userName), UA_FIELD(UserNameIdentityToken, password),
                  UA_FIELD(UserNameIdentityToken, encryptionAlgorithm));
UA_STRUCTURE_INFO(X509IdentityToken, UA_FIELD(X509IdentityToken, policyId),
                  UA_FIELD(X509IdentityToken, certificateData));
UA_STRUCTURE_INFO(IssuedIdentityToken, UA_FIELD(IssuedIdentityToken, policyId),
                  UA_FIELD(IssuedIdentityToken, tokenData), UA_FIELD(IssuedIdentityToken, encryptionAlgorithm));
UA_STRUCTURE_INFO(ActivateSessionRequest, UA_FIELD(ActivateSessionRequest, requestHeader),
                  UA_FIELD(ActivateSessionRequest, clientSignature),
                  UA_FIELD(ActivateSessionRequest, clientSoftwareCertificates),
                  UA_FIELD(ActivateSessionRequest, localeIds), UA_FIELD(ActivateSessionRequest, userIdentityToken),
                  UA_FIELD(ActivateSessionRequest, userTokenSignature));
UA_STRUCTURE_INFO(ActivateSessionResponse, UA_FIELD(ActivateSessionResponse, responseHeader),
                  UA_FIELD(ActivateSessionResponse, serverNonce), UA_FIELD(ActivateSessionResponse, results),
                  UA_FIELD(ActivateSessionResponse, diagnosticInfos));
UA_STRUCTURE_INFO(CloseSessionRequest, UA_FIELD(CloseSessionRequest, requestHeader),
                  UA_FIELD(CloseSessionRequest, deleteSubscriptions));
UA_STRUCTURE_INFO(CloseSessionResponse, UA_FIELD(CloseSessionResponse, responseHeader));

} // namespace UaStack
