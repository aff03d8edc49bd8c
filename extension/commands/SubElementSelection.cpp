// Sub-element selection over host values.
#include "extension/commands/SubElementSelection.h"

#include <limits>

namespace ZuvoOpcUa {

// Worked example: "-2147483648" parses to the 32-bit minimum, while "2147483648" and "+" fail; on
// failure `index` keeps its old value.
bool parse_element_index(const std::string& text, std::int64_t& index)
{
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size()) {
        return false;
    }
    // The negative bound is one larger than the positive, so the 32-bit minimum can be read.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, `magnitude` stays below about ten times the limit, so a long
        // run of digits returns false instead of overflowing 64 bits.
        if (magnitude > limit) {
            return false;
        }
    }
    index = negative ? -magnitude : magnitude;
    return true;
}

ExtensionResult select_sub_elements(const ZuvoSrv::Value& value, const std::vector<std::string>& subElements,
                                    ZuvoSrv::Value& out)
{
    ZuvoSrv::Value current = value;
    ExtensionResult result = ExtensionResult::Success;
    for (const std::string& part : subElements) {
        ZuvoSrv::Value next;
        if (current.is(ZuvoSrv::ValueType::Vector)) {
            std::int64_t index = 0;
            const ZuvoSrv::Value* element = nullptr;
            // "+3" selects element 3 and "-0" selects element 0; any other negative index is
            // refused here.
            if (parse_element_index(part, index) && index >= 0) {
                element = current.find(static_cast<std::size_t>(index));
            }
            if (element != nullptr) {
                next = *element;
            } else {
                // Negative, beyond the end, or no index at all: no such element.
                result = ExtensionResult::MemberMissing;
            }
        } else if (current.is(ZuvoSrv::ValueType::Struct)) {
            if (const ZuvoSrv::Value* member = current.find(std::string_view(part))) {
                next = *member;
            } else {
                result = ExtensionResult::MemberMissing;
            }
        } else {
            // A scalar (or nothing) has no elements or members.
            result = ExtensionResult::MemberMissing;
        }
        // After a miss `next` stays empty, so each later part also misses and `out` ends Null.
        current = std::move(next);
    }
    out = std::move(current);
    return result;
}

} // namespace ZuvoOpcUa
