// RequestHeader, ResponseHeader and ServiceFault (OPC UA Part 4, 7.28, 7.29, 7.30): the common
// part of every service request and response.
#pragma once

#include "uaclient/codec/EncodingIds.h"
#include "uaclient/codec/StructureCodec.h"

namespace UaStack {

// This header prefixes every request body. authenticationToken stays null until CreateSession
// returns one. requestHandle is echoed in the matching ResponseHeader so that replies can be
// paired with requests.
struct RequestHeader {
    UaNodeId authenticationToken;
    UaDateTime timestamp;
    std::uint32_t requestHandle = 0;
    // returnDiagnostics is a bit mask. A value of 0 asks for no diagnostics, which leaves the
    // diagnosticInfos arrays of responses empty.
    std::uint32_t returnDiagnostics = 0;
    UaString auditEntryId;
    std::uint32_t timeoutHint = 0; // milliseconds, 0 for none
    UaExtensionObject additionalHeader;
    friend bool operator==(const RequestHeader&, const RequestHeader&) = default;
};

// serviceResult reports the call as a whole, while per-item outcomes live in each response's own
// results array. Strings inside serviceDiagnostics are indices into stringTable, so the two must
// be read together.
struct ResponseHeader {
    UaDateTime timestamp;
    std::uint32_t requestHandle = 0;
    UaStatusCode serviceResult = OpcUa_Good;
    UaDiagnosticInfo serviceDiagnostics;
    std::vector<UaString> stringTable;
    UaExtensionObject additionalHeader;
    friend bool operator==(const ResponseHeader&, const ResponseHeader&) = default;
};

// Sent in place of the expected response when a service fails outright; only
// responseHeader.serviceResult tells why.
struct ServiceFault {
    ResponseHeader responseHeader;
    friend bool operator==(const ServiceFault&, const ServiceFault&) = default;
};

// Field order follows the Part 4 definition and the member order above.
template <>
struct StructureInfo<RequestHeader> {
    static constexpr std::string_view name = "RequestHeader";
    static constexpr std::uint32_t dataTypeId = OpcUaId_RequestHeader;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_RequestHeader_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(
        field("authenticationToken", &RequestHeader::authenticationToken),
        field("timestamp", &RequestHeader::timestamp), field("requestHandle", &RequestHeader::requestHandle),
        field("returnDiagnostics", &RequestHeader::returnDiagnostics),
        field("auditEntryId", &RequestHeader::auditEntryId), field("timeoutHint", &RequestHeader::timeoutHint),
        field("additionalHeader", &RequestHeader::additionalHeader));
};

template <>
struct StructureInfo<ResponseHeader> {
    static constexpr std::string_view name = "ResponseHeader";
    static constexpr std::uint32_t dataTypeId = OpcUaId_ResponseHeader;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_ResponseHeader_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(field("timestamp", &ResponseHeader::timestamp),
                                                   field("requestHandle", &ResponseHeader::requestHandle),
                                                   field("serviceResult", &ResponseHeader::serviceResult),
                                                   field("serviceDiagnostics", &ResponseHeader::serviceDiagnostics),
                                                   field("stringTable", &ResponseHeader::stringTable),
                                                   field("additionalHeader", &ResponseHeader::additionalHeader));
};

// A reader sees ServiceFault's encoding id instead of the expected response's, and that is how a
// fault is told apart.
template <>
struct StructureInfo<ServiceFault> {
    static constexpr std::string_view name = "ServiceFault";
    static constexpr std::uint32_t dataTypeId = OpcUaId_ServiceFault;
    static constexpr std::uint32_t binaryEncodingId = OpcUaId_ServiceFault_Encoding_DefaultBinary;
    static constexpr auto fields = std::make_tuple(field("responseHeader", &ServiceFault::responseHeader));
};

} // namespace UaStack
