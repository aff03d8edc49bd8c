// Writing a host error code into a value as its "errors" entry.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"

namespace ZuvoSrv {

// The target becomes a struct whose member "errors" is a vector of one struct: "code" (int),
// "domain", "message" (the code's identifier when message is empty) and, when position is
// not empty, "position". Each call replaces the previous entry. Null texts count as empty.
void set_error_entry(Value& target, const char* domain, ErrorValue code, const char* message, const char* position);

} // namespace ZuvoSrv
