// Names of the OPC UA status codes: the table built from the one list (StatusCodeList.h) that
// every layer names statuses from.
#include "uaclient/types/StatusCodes.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace UaStack {
namespace {

constexpr NamedStatusCode kNamedCodes[] = {
#define UA_STATUS_CODE(name, value) {value, #name},
#include "uaclient/types/StatusCodeList.h"
#undef UA_STATUS_CODE
};

constexpr bool is_sorted_by_code()
{
    for (std::size_t i = 1; i < std::size(kNamedCodes); ++i) {
        if (kNamedCodes[i - 1].code >= kNamedCodes[i].code) {
            return false;
        }
    }
    return true;
}
static_assert(is_sorted_by_code(), "the lookup is a binary search");

} // namespace

std::string status_code_name(UaStatusCode code)
{
    const UaStatusCode withoutInfoBits = code & 0xFFFF0000u;
    const auto it =
        std::lower_bound(std::begin(kNamedCodes), std::end(kNamedCodes), withoutInfoBits,
                         [](const NamedStatusCode& entry, UaStatusCode wanted) { return entry.code < wanted; });
    if (it != std::end(kNamedCodes) && it->code == withoutInfoBits) {
        return std::string(it->name);
    }
    return std::to_string(code);
}

} // namespace UaStack
