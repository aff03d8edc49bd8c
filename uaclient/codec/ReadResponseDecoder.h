// Decoding of a Read response straight into a caller's result list, reusing the list's storage:
// the path of large batched reads, where allocating a fresh list per call costs more than the
// decoding itself.
#pragma once

#include "uaclient/codec/services/ReadService.h"

#include <span>

namespace UaStack {

// Decodes a message body (encoding id first) expected to be a ReadResponse, with the same
// statuses as decode_response_message(): Good, the result of a ServiceFault, BadUnknownResponse
// for another type, BadDecodingError for a malformed body. `results` is cleared and refilled in
// place (its capacity is kept); after a failure its contents are unspecified. The header and
// diagnostics are written only on success.
[[nodiscard]] UaStatusCode decode_read_response_into(std::span<const std::uint8_t> body, ResponseHeader& header,
                                                     std::vector<UaDataValue>& results,
                                                     std::vector<UaDiagnosticInfo>& diagnosticInfos,
                                                     const DecodeLimits& limits = {});

} // namespace UaStack
