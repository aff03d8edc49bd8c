// Loads the node-opcua test vectors (tests/uaclient/data/node-opcua-vectors.txt, written by
// tests/peer/make-vectors.js) and decodes/re-encodes them by kind.
#pragma once

#include "uaclient/codec/Services.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UaCodecTest {

using Bytes = std::vector<std::uint8_t>;

struct Vector {
    std::string kind; // built-in type or service structure name
    std::string name;
    Bytes bytes;
    std::string label() const { return kind + "/" + name; }
};

// All vectors; fails the calling test (ADD_FAILURE) when the file cannot be read.
const std::vector<Vector>& node_opcua_vectors();

struct RoundTrip {
    UaStatusCode status = OpcUa_Good; // decoder status
    std::size_t consumed = 0;         // bytes the decoder read
    Bytes reencoded;                  // encoder output of the decoded value (when Good)
};

// Decodes `input` as `kind` with `limits` and re-encodes it. Unknown kinds fail the test.
RoundTrip round_trip(const std::string& kind, const Bytes& input, const UaStack::DecodeLimits& limits = {});

} // namespace UaCodecTest
