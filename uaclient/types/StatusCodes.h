// OPC UA status codes (OPC UA Part 4, 7.34; numeric values from the standard's StatusCode table)
// and the two severity tests every layer uses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

using UaStatusCode = std::uint32_t;

// Severity: bits 31-30 (00 Good, 01 Uncertain, 10 Bad). The low 16 bits are info bits.
constexpr UaStatusCode OpcUa_Good = 0x00000000;
constexpr UaStatusCode OpcUa_Uncertain = 0x40000000;
constexpr UaStatusCode OpcUa_Bad = 0x80000000;

constexpr UaStatusCode OpcUa_BadUnexpectedError = 0x80010000;
constexpr UaStatusCode OpcUa_BadInternalError = 0x80020000;
constexpr UaStatusCode OpcUa_BadOutOfMemory = 0x80030000;
constexpr UaStatusCode OpcUa_BadResourceUnavailable = 0x80040000;
constexpr UaStatusCode OpcUa_BadCommunicationError = 0x80050000;
constexpr UaStatusCode OpcUa_BadEncodingError = 0x80060000;
constexpr UaStatusCode OpcUa_BadDecodingError = 0x80070000;
constexpr UaStatusCode OpcUa_BadEncodingLimitsExceeded = 0x80080000;
constexpr UaStatusCode OpcUa_BadUnknownResponse = 0x80090000;
constexpr UaStatusCode OpcUa_BadTimeout = 0x800A0000;
constexpr UaStatusCode OpcUa_BadServiceUnsupported = 0x800B0000;
constexpr UaStatusCode OpcUa_BadShutdown = 0x800C0000;
constexpr UaStatusCode OpcUa_BadServerNotConnected = 0x800D0000;
constexpr UaStatusCode OpcUa_BadServerHalted = 0x800E0000;
constexpr UaStatusCode OpcUa_BadNothingToDo = 0x800F0000;
constexpr UaStatusCode OpcUa_BadTooManyOperations = 0x80100000;
constexpr UaStatusCode OpcUa_BadDataTypeIdUnknown = 0x80110000;
constexpr UaStatusCode OpcUa_BadCertificateInvalid = 0x80120000;
constexpr UaStatusCode OpcUa_BadSecurityChecksFailed = 0x80130000;
constexpr UaStatusCode OpcUa_BadCertificateTimeInvalid = 0x80140000;
constexpr UaStatusCode OpcUa_BadCertificateIssuerTimeInvalid = 0x80150000;
constexpr UaStatusCode OpcUa_BadCertificateHostNameInvalid = 0x80160000;
constexpr UaStatusCode OpcUa_BadCertificateUriInvalid = 0x80170000;
constexpr UaStatusCode OpcUa_BadCertificateUseNotAllowed = 0x80180000;
constexpr UaStatusCode OpcUa_BadCertificateIssuerUseNotAllowed = 0x80190000;
constexpr UaStatusCode OpcUa_BadCertificateUntrusted = 0x801A0000;
constexpr UaStatusCode OpcUa_BadCertificateRevocationUnknown = 0x801B0000;
constexpr UaStatusCode OpcUa_BadCertificateIssuerRevocationUnknown = 0x801C0000;
constexpr UaStatusCode OpcUa_BadCertificateRevoked = 0x801D0000;
constexpr UaStatusCode OpcUa_BadCertificateIssuerRevoked = 0x801E0000;
constexpr UaStatusCode OpcUa_BadUserAccessDenied = 0x801F0000;
constexpr UaStatusCode OpcUa_BadIdentityTokenInvalid = 0x80200000;
constexpr UaStatusCode OpcUa_BadIdentityTokenRejected = 0x80210000;
constexpr UaStatusCode OpcUa_BadSecureChannelIdInvalid = 0x80220000;
constexpr UaStatusCode OpcUa_BadInvalidTimestamp = 0x80230000;
constexpr UaStatusCode OpcUa_BadNonceInvalid = 0x80240000;
constexpr UaStatusCode OpcUa_BadSessionIdInvalid = 0x80250000;
constexpr UaStatusCode OpcUa_BadSessionClosed = 0x80260000;
constexpr UaStatusCode OpcUa_BadSessionNotActivated = 0x80270000;
constexpr UaStatusCode OpcUa_BadSubscriptionIdInvalid = 0x80280000;
constexpr UaStatusCode OpcUa_BadRequestHeaderInvalid = 0x802A0000;
constexpr UaStatusCode OpcUa_BadTimestampsToReturnInvalid = 0x802B0000;
constexpr UaStatusCode OpcUa_BadRequestCancelledByClient = 0x802C0000;
constexpr UaStatusCode OpcUa_BadTooManyArguments = 0x80E50000;
constexpr UaStatusCode OpcUa_BadNoCommunication = 0x80310000;
constexpr UaStatusCode OpcUa_BadWaitingForInitialData = 0x80320000;
constexpr UaStatusCode OpcUa_BadNodeIdInvalid = 0x80330000;
constexpr UaStatusCode OpcUa_BadNodeIdUnknown = 0x80340000;
constexpr UaStatusCode OpcUa_BadAttributeIdInvalid = 0x80350000;
constexpr UaStatusCode OpcUa_BadIndexRangeInvalid = 0x80360000;
constexpr UaStatusCode OpcUa_BadIndexRangeNoData = 0x80370000;
constexpr UaStatusCode OpcUa_BadDataEncodingInvalid = 0x80380000;
constexpr UaStatusCode OpcUa_BadDataEncodingUnsupported = 0x80390000;
constexpr UaStatusCode OpcUa_BadNotReadable = 0x803A0000;
constexpr UaStatusCode OpcUa_BadNotWritable = 0x803B0000;
constexpr UaStatusCode OpcUa_BadOutOfRange = 0x803C0000;
constexpr UaStatusCode OpcUa_BadNotSupported = 0x803D0000;
constexpr UaStatusCode OpcUa_BadNotFound = 0x803E0000;
constexpr UaStatusCode OpcUa_BadObjectDeleted = 0x803F0000;
constexpr UaStatusCode OpcUa_BadNotImplemented = 0x80400000;
constexpr UaStatusCode OpcUa_BadStructureMissing = 0x80460000;
constexpr UaStatusCode OpcUa_BadContinuationPointInvalid = 0x804A0000;
constexpr UaStatusCode OpcUa_BadNoContinuationPoints = 0x804B0000;
constexpr UaStatusCode OpcUa_BadReferenceTypeIdInvalid = 0x804C0000;
constexpr UaStatusCode OpcUa_BadBrowseDirectionInvalid = 0x804D0000;
constexpr UaStatusCode OpcUa_BadNodeNotInView = 0x804E0000;
constexpr UaStatusCode OpcUa_BadServerUriInvalid = 0x804F0000;
constexpr UaStatusCode OpcUa_BadServerNameMissing = 0x80500000;
constexpr UaStatusCode OpcUa_BadDiscoveryUrlMissing = 0x80510000;
constexpr UaStatusCode OpcUa_BadRequestTypeInvalid = 0x80530000;
constexpr UaStatusCode OpcUa_BadSecurityModeRejected = 0x80540000;
constexpr UaStatusCode OpcUa_BadSecurityPolicyRejected = 0x80550000;
constexpr UaStatusCode OpcUa_BadTooManySessions = 0x80560000;
constexpr UaStatusCode OpcUa_BadUserSignatureInvalid = 0x80570000;
constexpr UaStatusCode OpcUa_BadApplicationSignatureInvalid = 0x80580000;
constexpr UaStatusCode OpcUa_BadNoValidCertificates = 0x80590000;
constexpr UaStatusCode OpcUa_BadRequestCancelledByRequest = 0x805A0000;
constexpr UaStatusCode OpcUa_BadNodeClassInvalid = 0x805F0000;
constexpr UaStatusCode OpcUa_BadBrowseNameInvalid = 0x80600000;
constexpr UaStatusCode OpcUa_BadServerIndexInvalid = 0x806A0000;
constexpr UaStatusCode OpcUa_BadViewIdUnknown = 0x806B0000;
constexpr UaStatusCode OpcUa_BadNoMatch = 0x806F0000;
constexpr UaStatusCode OpcUa_BadMaxAgeInvalid = 0x80700000;
constexpr UaStatusCode OpcUa_BadWriteNotSupported = 0x80730000;
constexpr UaStatusCode OpcUa_BadTypeMismatch = 0x80740000;
constexpr UaStatusCode OpcUa_BadMethodInvalid = 0x80750000;
constexpr UaStatusCode OpcUa_BadArgumentsMissing = 0x80760000;
constexpr UaStatusCode OpcUa_BadTooManySubscriptions = 0x80770000;
constexpr UaStatusCode OpcUa_BadTooManyPublishRequests = 0x80780000;
constexpr UaStatusCode OpcUa_BadNoSubscription = 0x80790000;
constexpr UaStatusCode OpcUa_BadSequenceNumberUnknown = 0x807A0000;
constexpr UaStatusCode OpcUa_BadMessageNotAvailable = 0x807B0000;
constexpr UaStatusCode OpcUa_BadInsufficientClientProfile = 0x807C0000;
constexpr UaStatusCode OpcUa_BadTcpServerTooBusy = 0x807D0000;
constexpr UaStatusCode OpcUa_BadTcpMessageTypeInvalid = 0x807E0000;
constexpr UaStatusCode OpcUa_BadTcpSecureChannelUnknown = 0x807F0000;
constexpr UaStatusCode OpcUa_BadTcpMessageTooLarge = 0x80800000;
constexpr UaStatusCode OpcUa_BadTcpNotEnoughResources = 0x80810000;
constexpr UaStatusCode OpcUa_BadTcpInternalError = 0x80820000;
constexpr UaStatusCode OpcUa_BadTcpEndpointUrlInvalid = 0x80830000;
constexpr UaStatusCode OpcUa_BadRequestInterrupted = 0x80840000;
constexpr UaStatusCode OpcUa_BadRequestTimeout = 0x80850000;
constexpr UaStatusCode OpcUa_BadSecureChannelClosed = 0x80860000;
constexpr UaStatusCode OpcUa_BadSecureChannelTokenUnknown = 0x80870000;
constexpr UaStatusCode OpcUa_BadSequenceNumberInvalid = 0x80880000;
constexpr UaStatusCode OpcUa_BadConfigurationError = 0x80890000;
constexpr UaStatusCode OpcUa_BadNotConnected = 0x808A0000;
constexpr UaStatusCode OpcUa_BadDeviceFailure = 0x808B0000;
constexpr UaStatusCode OpcUa_BadSensorFailure = 0x808C0000;
constexpr UaStatusCode OpcUa_BadOutOfService = 0x808D0000;
constexpr UaStatusCode OpcUa_BadNoData = 0x809B0000;
constexpr UaStatusCode OpcUa_BadInvalidArgument = 0x80AB0000;
constexpr UaStatusCode OpcUa_BadConnectionRejected = 0x80AC0000;
constexpr UaStatusCode OpcUa_BadDisconnect = 0x80AD0000;
constexpr UaStatusCode OpcUa_BadConnectionClosed = 0x80AE0000;
constexpr UaStatusCode OpcUa_BadInvalidState = 0x80AF0000;
constexpr UaStatusCode OpcUa_BadEndOfStream = 0x80B00000;
constexpr UaStatusCode OpcUa_BadNoDataAvailable = 0x80B10000;
constexpr UaStatusCode OpcUa_BadWaitingForResponse = 0x80B20000;
constexpr UaStatusCode OpcUa_BadOperationAbandoned = 0x80B30000;
constexpr UaStatusCode OpcUa_BadExpectedStreamToBlock = 0x80B40000;
constexpr UaStatusCode OpcUa_BadWouldBlock = 0x80B50000;
constexpr UaStatusCode OpcUa_BadSyntaxError = 0x80B60000;
constexpr UaStatusCode OpcUa_BadMaxConnectionsReached = 0x80B70000;
constexpr UaStatusCode OpcUa_BadRequestTooLarge = 0x80B80000;
constexpr UaStatusCode OpcUa_BadResponseTooLarge = 0x80B90000;
constexpr UaStatusCode OpcUa_BadProtocolVersionUnsupported = 0x80BE0000;
constexpr UaStatusCode OpcUa_BadNotTypeDefinition = 0x80C80000;
constexpr UaStatusCode OpcUa_BadIdentityChangeNotSupported = 0x80C60000;
constexpr UaStatusCode OpcUa_BadRequestNotAllowed = 0x80E40000;
constexpr UaStatusCode OpcUa_BadSecurityModeInsufficient = 0x80E60000;
constexpr UaStatusCode OpcUa_BadCertificateChainIncomplete = 0x810D0000;
constexpr UaStatusCode OpcUa_BadNotExecutable = 0x81110000;
constexpr UaStatusCode OpcUa_BadCertificatePolicyCheckFailed = 0x81140000;

constexpr UaStatusCode OpcUa_GoodSubscriptionTransferred = 0x002D0000;
constexpr UaStatusCode OpcUa_GoodCompletesAsynchronously = 0x002E0000;
constexpr UaStatusCode OpcUa_GoodOverload = 0x002F0000;
constexpr UaStatusCode OpcUa_GoodClamped = 0x00300000;
constexpr UaStatusCode OpcUa_GoodResultsMayBeIncomplete = 0x00BA0000;
constexpr UaStatusCode OpcUa_GoodNoData = 0x00A50000;
constexpr UaStatusCode OpcUa_GoodMoreData = 0x00A60000;
constexpr UaStatusCode OpcUa_UncertainReferenceOutOfServer = 0x406C0000;
constexpr UaStatusCode OpcUa_UncertainNoCommunicationLastUsableValue = 0x408F0000;
constexpr UaStatusCode OpcUa_UncertainLastUsableValue = 0x40900000;
constexpr UaStatusCode OpcUa_UncertainSubstituteValue = 0x40910000;
constexpr UaStatusCode OpcUa_UncertainInitialValue = 0x40920000;
constexpr UaStatusCode OpcUa_UncertainNotAllNodesAvailable = 0x40C00000;

// Good: both severity bits clear. Uncertain codes are neither good nor bad.
inline constexpr bool ua_is_good(UaStatusCode code) { return (code & 0xC0000000u) == 0; }
inline constexpr bool ua_is_bad(UaStatusCode code) { return (code & 0x80000000u) != 0; }
inline constexpr bool ua_is_uncertain(UaStatusCode code) { return (code & 0xC0000000u) == 0x40000000u; }

namespace UaStack {

struct NamedStatusCode {
    UaStatusCode code;
    std::string_view name;
};

// Every named code, sorted by code: the standard's status codes (not only those declared above)
// and the communication stack's codes 0xA0000000 to 0xA0140000.
std::span<const NamedStatusCode> named_status_codes();

// The standard name of a code without its info bits ("BadTimeout"), or an empty view when the
// code has no name.
std::string_view status_code_name(UaStatusCode code);

} // namespace UaStack
