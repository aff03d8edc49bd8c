/*
 * Builds OxaError values and the texts for codes. OxaErrorStream collects a message and turns it
 * into an OxaError, and with_error_path_moved rewrites the bracketed path such a message ends
 * with. check_oxa_result maps a raw device-protocol return to a code, and error_code_name looks
 * codes up in a fixed name table. apply_error_to_command copies a finished result into a host
 * command.
 */
#include "device/symbols/errors/OxaError.h"

#include "device/oxa/KavOxaDll.h"
#include "host/api/Command.h"
#include "text/strings/HexText.h"

namespace ZuvoOxa {

namespace {

struct CodeName {
    std::uint32_t code;
    const char* name;
};

// Lookup table from each library code to its enum name, searched linearly; codes missing from it
// get a generic name in error_code_name.
constexpr CodeName kCodeNames[] = {
    {HMI_OXA_SUCCESS, "HMI_OXA_SUCCESS"},
    {HMI_OXA_E_KAVDIR, "HMI_OXA_E_KAVDIR"},
    {HMI_OXA_E_KAVVERSION, "HMI_OXA_E_KAVVERSION"},
    {HMI_OXA_E_CONFIGDIR, "HMI_OXA_E_CONFIGDIR"},
    {HMI_OXA_E_STATE, "HMI_OXA_E_STATE"},
    {HMI_OXA_E_SYNC_TIMEOUT, "HMI_OXA_E_SYNC_TIMEOUT"},
    {HMI_OXA_E_PARSE_BASETYPES, "HMI_OXA_E_PARSE_BASETYPES"},
    {HMI_OXA_E_PARSE_DATA, "HMI_OXA_E_PARSE_DATA"},
    {HMI_OXA_E_NOT_IMPLEMENTED, "HMI_OXA_E_NOT_IMPLEMENTED"},
    {HMI_OXA_E_INVALID_DATA, "HMI_OXA_E_INVALID_DATA"},
    {HMI_OXA_E_UPLOAD_DATA, "HMI_OXA_E_UPLOAD_DATA"},
    {HMI_OXA_E_UNEXPECTED, "HMI_OXA_E_UNEXPECTED"},
    {HMI_OXA_E_INVALID_RUNTIME, "HMI_OXA_E_INVALID_RUNTIME"},
    {HMI_OXA_E_INVALID_PARAMETER, "HMI_OXA_E_INVALID_PARAMETER"},
    {HMI_OXA_E_NO_OFFLINE_DATA, "HMI_OXA_E_NO_OFFLINE_DATA"},
    {HMI_OXA_E_INVALID_SYMBOL, "HMI_OXA_E_INVALID_SYMBOL"},
    {HMI_OXA_E_MISSING_PARAMETER, "HMI_OXA_E_MISSING_PARAMETER"},
    {HMI_OXA_E_ADD_ROUTE, "HMI_OXA_E_ADD_ROUTE"},
    {HMI_OXA_E_EMPTY, "HMI_OXA_E_EMPTY"},
    {HMI_OXA_E_DISABLED, "HMI_OXA_E_DISABLED"},
    {HMI_OXA_E_INVALID_SYMBOL_TYPE, "HMI_OXA_E_INVALID_SYMBOL_TYPE"},
    {HMI_OXA_E_INVALID_SYMBOL_HANDLE, "HMI_OXA_E_INVALID_SYMBOL_HANDLE"},
    {HMI_OXA_E_ABORTED, "HMI_OXA_E_ABORTED"},
    {HMI_OXA_E_SYMBOL_HIDDEN, "HMI_OXA_E_SYMBOL_HIDDEN"},
    {HMI_OXA_E_READONLY, "HMI_OXA_E_READONLY"},
    {HMI_OXA_E_INVALID_MATRIX_ACCESS, "HMI_OXA_E_INVALID_MATRIX_ACCESS"},
    {HMI_OXA_E_MISSING_SYMBOL_TYPE, "HMI_OXA_E_MISSING_SYMBOL_TYPE"},
    {HMI_OXA_E_RUNTIME_NOT_INITIALIZED, "HMI_OXA_E_RUNTIME_NOT_INITIALIZED"},
    {HMI_OXA_E_STRING_LENGTH_MISMATCH, "HMI_OXA_E_STRING_LENGTH_MISMATCH"},
    {HMI_OXA_E_UNION_FIELDS_NOT_BINARY_COMPATIBLE, "HMI_OXA_E_UNION_FIELDS_NOT_BINARY_COMPATIBLE"},
    {HMI_OXA_E_PENDING_ONLINE_CHANGE, "HMI_OXA_E_PENDING_ONLINE_CHANGE"},
    {HMI_OXA_E_RETURN_VALUE_SUBSYMBOL, "HMI_OXA_E_RETURN_VALUE_SUBSYMBOL"},
    {HMI_OXA_E_OUT_OF_RANGE, "HMI_OXA_E_OUT_OF_RANGE"},
    {HMI_OXA_E_INCOMPLETE_WRITE_NOT_ALLOWED, "HMI_OXA_E_INCOMPLETE_WRITE_NOT_ALLOWED"},
    {HMI_OXA_E_RESULT_NOT_PROCESSED, "HMI_OXA_E_RESULT_NOT_PROCESSED"},
};

} // namespace

OxaErrorStream::OxaErrorStream(std::uint32_t errorCode, std::string errorPath)
    : code(errorCode), path(std::move(errorPath))
{
}

OxaErrorStream& OxaErrorStream::append_quoted(const std::string& text)
{
    message << '\'' << text << '\'';
    return *this;
}

OxaError OxaErrorStream::to_error() const
{
    // Code 0 discards whatever text was streamed, so success never carries a message.
    if (code == 0) {
        return {};
    }
    std::string text = message.str();
    // An empty message becomes just "." and a trailing "." is not doubled. For example, "Timeout"
    // with path "MAIN.x" gives "Timeout. [MAIN.x]".
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    if (!path.empty()) {
        text += " [" + path + "]";
    }
    return {code, std::move(text)};
}

OxaError with_error_path_moved(OxaError error, std::string_view from, std::string_view to)
{
    const std::string_view message = error.message;
    // Only a failed error whose message ends in the "]" written after a path can be rewritten. An
    // empty from is refused because it would match every path.
    if (!error.failed() || from.empty() || message.empty() || message.back() != ']') {
        return error;
    }
    const std::string opening = " [" + std::string(from);
    // rfind picks the last " [from", so an earlier bracket inside the message text itself is left
    // alone.
    const std::size_t at = message.rfind(opening);
    if (at == std::string_view::npos) {
        return error;
    }
    const std::size_t restAt = at + opening.size();
    // rest is the text between from and the closing bracket, which the substr leaves out.
    const std::string_view rest = message.substr(restAt, message.size() - 1 - restAt);
    // rest must begin with a member, method or index separator or a marker. So from "MAIN.a"
    // leaves "[MAIN.ab]" untouched, since rest is "b".
    if (!rest.empty() && std::string_view(".#[^`").find(rest.front()) == std::string_view::npos) {
        return error; // another name that merely begins the same way
    }
    // Keeps the message through " [" (at + 2 characters), then appends to, rest and the closing
    // bracket again.
    error.message = std::string(message.substr(0, at + 2)) + std::string(to) + std::string(rest) + "]";
    return error;
}

std::uint32_t check_oxa_result(std::int32_t ret)
{
    if (ret == -1) {
        return oxa_last_link_error() == OxaLinkError::Aborted ? HMI_OXA_E_CONFIGDIR : HMI_OXA_E_UNEXPECTED;
    }
    // Only the low 16 bits survive, so a library code (bit 20) comes from here only through -1.
    // For example, -2 gives 0xFFFE.
    return static_cast<std::uint32_t>(ret) & 0xFFFFu;
}

bool is_unsupported_code(std::int32_t ret)
{
    const std::uint32_t code = check_oxa_result(ret);
    // Both service-not-supported and invalid-index-group count as unsupported. -1 maps to a
    // library code and so never counts.
    return code == DeviceCode::ServiceNotSupported || code == DeviceCode::InvalidIndexGroup;
}

bool is_unsupported_result(const std::int32_t& ret) { return is_unsupported_code(ret); }

std::string code_hex_text(std::uint32_t code)
{
    return ZuvoSrv::hex_number_text(code, {.prefix = ZuvoSrv::HexPrefix::ZeroX, .minimumDigits = 2});
}

const char* error_code_name(std::uint32_t code)
{
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    // An unlisted code gets a generic name chosen by bit 20: library range versus plain device
    // return code.
    return (code & 0x100000u) ? "HMI_OXA_IMPL_UNREGISTERED_ERROR_CODE" : "OXA_API_RETURN_CODE";
}

std::string error_code_text(std::uint32_t code)
{
    return std::string(error_code_name(code)) + " (" + code_hex_text(code) + ")";
}

void apply_error_to_command(const OxaError& error, ZuvoSrv::Command& command)
{
    // An extension result that is already set wins, so the first error written to a command is
    // kept and later ones are dropped.
    if (command.extension_result() != 0) {
        return;
    }
    command.set_extension_result(error.code);
    // A failure without a message leaves the command's result string as it was. Success writes an
    // empty string, and a failure with text writes that text.
    if (error.code != 0 && error.message.empty()) {
        return;
    }
    command.set_result_string(error.message.c_str());
}

} // namespace ZuvoOxa
