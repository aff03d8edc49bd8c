/*
 * Reads the device description into the few members zuvo-device needs, and reads number members of
 * commands and user-symbol files. read_project_file leaves all parsing and checking to the
 * description reader, then copies the runtime name (only when the description gives one, so the
 * caller's value stays otherwise), the runtime port and the symbol names, and moves the datatypes.
 * number_member accepts an integer, an integral double or a decimal or "0x" text.
 */
#include "tools/device/ProjectFile.h"

#include "tools/devsim/DeviceDescription.h"

#include <cmath>

namespace ZuvoOxa::tools {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

bool number_member(const Value& object, const char* name, std::int64_t& out)
{
    const Value* member = object.find(name);
    if (member == nullptr) {
        return false;
    }
    if (member->is(ValueType::Int) || member->is(ValueType::Int64)) {
        out = member->as_int64();
        return true;
    }
    if (member->is(ValueType::Double)) {
        // JSON integers from 2^31 to 2^32 - 1 arrive as doubles, which hold them exactly.
        const double d = member->as_double();
        // Only integral values in [-2^63, 2^63) pass, so the cast below is defined; 3000000000.0
        // becomes 3000000000, while 1.5 or 1e19 fail.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return false;
        }
        out = static_cast<std::int64_t>(d);
        return true;
    }
    if (!member->is(ValueType::String)) {
        return false;
    }
    const std::string text = member->as_string();
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // At most 16 digits, so decimal texts stay below 10^16 and hex texts fit 64 bits; a hex text
    // above 2^63 - 1 keeps its 64-bit pattern in the signed result.
    if (digits.empty() || digits.size() > 16) {
        return false;
    }
    std::int64_t value = 0;
    std::size_t used = 0;
    try {
        value = static_cast<std::int64_t>(std::stoull(digits, &used, hex ? 16 : 10));
    } catch (const std::exception&) {
        return false;
    }
    // stoull would take a leading sign (and negate "-1" to the largest unsigned value), so a
    // signed text is refused; a shorter "used" means trailing characters such as "12abc".
    if (used != digits.size() || digits[0] == '-' || digits[0] == '+') {
        return false;
    }
    out = value;
    return true;
}

bool read_project_file(const std::string& fileName, ProjectFile& project, std::string& error)
{
    devsim::DeviceDescription description;
    if (!devsim::read_device_description_file(fileName, description, error)) {
        return false;
    }
    // An absent name keeps whatever runtimeName the caller's ProjectFile already holds.
    if (description.name) {
        project.runtimeName = *description.name;
    }
    project.runtimePort = description.settings.runtimePort;
    project.symbols.clear();
    for (const SimSymbol& symbol : description.symbols) {
        project.symbols.push_back(symbol.name);
    }
    project.datatypes = std::move(description.datatypes);
    return true;
}

} // namespace ZuvoOxa::tools
