// Identifiers and English texts of the host's error codes, and the message forms built from
// them (text with identifier, text with a symbol path).
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/String.h"

#include <string>

namespace ZuvoSrv {

// The upper-case identifier without its "HMI_E_" prefix ("INVALID_PARAMETER"); "ERROR" for a
// code outside the table.
String error_name(ErrorValue code);
const char* error_identifier(ErrorValue code);

// The English text; empty for a code outside the table. With withName the identifier follows:
// "Invalid parameter (HMI_E_INVALID_PARAMETER)".
std::string error_text(ErrorValue code, bool withName = false);

// The text without identifier, followed by " [Path: '<path>']" when the path is not empty.
std::string error_text_with_path(ErrorValue code, const std::string& path);

} // namespace ZuvoSrv
