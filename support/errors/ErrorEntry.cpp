// Writing a host error code into a value.
#include "support/errors/ErrorEntry.h"

#include "support/errors/ErrorCodes.h"

namespace ZuvoSrv {

namespace {
// Maps null to an empty literal, so the [0] reads below never dereference null.
const char* text_or_empty(const char* text) { return text == nullptr ? "" : text; }
} // namespace

void set_error_entry(Value& target, const char* domain, ErrorValue code, const char* message, const char* position)
{
    target.set_type(ValueType::Struct);
    // "errors" is given an empty Value before it is made a vector, and exactly one entry is then
    // appended.
    Value& errors = target.insert_or_update("errors", Value{});
    errors.set_type(ValueType::Vector);
    Value& entry = errors.append(Value{});
    entry.set_type(ValueType::Struct);
    entry.insert("code", Value{static_cast<int>(code)});
    entry.insert("domain", Value{text_or_empty(domain)});
    const char* text = text_or_empty(message);
    // A null or empty message falls back to the identifier. Code 264 gives "FILE_NOT_FOUND", and a
    // code outside the table gives "ERROR".
    entry.insert("message", Value{text[0] != '\0' ? text : error_identifier(code)});
    // The "position" member exists only when a non-empty position is given.
    if (const char* where = text_or_empty(position); where[0] != '\0') {
        entry.insert("position", Value{where});
    }
}

} // namespace ZuvoSrv
