// Fuzzes the JSON codec: any text either parses to a host value or gives a syntax error; a value
// written back as JSON parses again and writes the same text.
#include "fuzz/FuzzSupport.h"
#include "jsonschema/codec/JsonText.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    const std::string text(ZuvoFuzz::as_text(data, size));
    Value value;
    if (value_from_json_text(text, value).result() != HMI_E_SUCCESS) {
        return 0;
    }
    for (const bool pretty : {false, true}) {
        std::string first;
        if (value_to_json_text(value, first, pretty).result() != HMI_E_SUCCESS) {
            continue; // a value JSON cannot hold (such as a NaN) is refused, not written wrongly
        }
        Value again;
        ZuvoFuzz::require(value_from_json_text(first, again).result() == HMI_E_SUCCESS, "written JSON does not parse");
        std::string second;
        ZuvoFuzz::require(value_to_json_text(again, second, pretty).result() == HMI_E_SUCCESS,
                          "parsed JSON does not write");
        // Doubles are read correctly rounded and written in their shortest digits, so every
        // text comes back exactly, numbers included.
        if (first != second) {
            std::fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
        }
        ZuvoFuzz::require(first == second, "JSON round trip changes the text");
    }
    return 0;
}
