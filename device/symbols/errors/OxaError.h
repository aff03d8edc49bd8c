// Results of the device symbol library: OxaError (code and message), the message builder
// OxaErrorStream, the library's own error codes with their names, and the mapping of a
// device-protocol call's return value to a code.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace ZuvoSrv {
class Command;
}

namespace ZuvoOxa {

// Codes of the library itself (bit 20 set). Device return codes (low 16 bits of a call's
// result) share the same uint32 space.
enum OxaErrorCode : std::uint32_t {
    HMI_OXA_SUCCESS = 0,
    HMI_OXA_E_KAVDIR = 0x100010,
    HMI_OXA_E_KAVVERSION = 0x100011,
    HMI_OXA_E_CONFIGDIR = 0x100012,
    HMI_OXA_E_STATE = 0x100013,
    HMI_OXA_E_SYNC_TIMEOUT = 0x100015,
    HMI_OXA_E_PARSE_BASETYPES = 0x100020,
    HMI_OXA_E_PARSE_DATA = 0x100021,
    HMI_OXA_E_NOT_IMPLEMENTED = 0x100022,
    HMI_OXA_E_INVALID_DATA = 0x100030,
    HMI_OXA_E_UPLOAD_DATA = 0x100031,
    HMI_OXA_E_UNEXPECTED = 0x100032,
    HMI_OXA_E_INVALID_RUNTIME = 0x100033,
    HMI_OXA_E_INVALID_PARAMETER = 0x100034,
    HMI_OXA_E_NO_OFFLINE_DATA = 0x100035,
    HMI_OXA_E_INVALID_SYMBOL = 0x100036,
    HMI_OXA_E_MISSING_PARAMETER = 0x100037,
    HMI_OXA_E_ADD_ROUTE = 0x100038,
    HMI_OXA_E_EMPTY = 0x100039,
    HMI_OXA_E_DISABLED = 0x10003A,
    HMI_OXA_E_INVALID_SYMBOL_TYPE = 0x10003C,
    HMI_OXA_E_INVALID_SYMBOL_HANDLE = 0x10003D,
    HMI_OXA_E_ABORTED = 0x10003E,
    HMI_OXA_E_SYMBOL_HIDDEN = 0x10003F,
    HMI_OXA_E_READONLY = 0x100040,
    HMI_OXA_E_INVALID_MATRIX_ACCESS = 0x100042,
    HMI_OXA_E_MISSING_SYMBOL_TYPE = 0x100043,
    HMI_OXA_E_RUNTIME_NOT_INITIALIZED = 0x100044,
    HMI_OXA_E_STRING_LENGTH_MISMATCH = 0x100045,
    HMI_OXA_E_UNION_FIELDS_NOT_BINARY_COMPATIBLE = 0x100046,
    HMI_OXA_E_PENDING_ONLINE_CHANGE = 0x100047,
    HMI_OXA_E_RETURN_VALUE_SUBSYMBOL = 0x100048,
    HMI_OXA_E_OUT_OF_RANGE = 0x100049,
    HMI_OXA_E_INCOMPLETE_WRITE_NOT_ALLOWED = 0x10004A,
    HMI_OXA_E_RESULT_NOT_PROCESSED = 0x10004B,
};

// Device return codes the library treats by value.
namespace DeviceCode {
constexpr std::uint32_t TargetPortNotFound = 6;
constexpr std::uint32_t TargetMachineNotFound = 7;
constexpr std::uint32_t InvalidState = 0x12;
constexpr std::uint32_t HostUnreachable = 0x1B;
constexpr std::uint32_t ServiceNotSupported = 0x701;
constexpr std::uint32_t InvalidIndexGroup = 0x702;
constexpr std::uint32_t SizeMismatch = 0x706;
constexpr std::uint32_t RequestTooLarge = 0x70A;
constexpr std::uint32_t SymbolVersionInvalid = 0x710;
constexpr std::uint32_t Timeout = 0x745;
} // namespace DeviceCode

// The result of an operation: code 0 is success and carries no message.
struct OxaError {
    std::uint32_t code = 0;
    std::string message;

    bool failed() const { return code != 0; }
};

inline bool is_error_code(std::uint32_t code) { return code != 0; }

// Builds an OxaError whose message ends with "." and names the path it concerns.
class OxaErrorStream {
public:
    explicit OxaErrorStream(std::uint32_t code, std::string path = {});

    template <class T>
    OxaErrorStream& operator<<(const T& value)
    {
        message << value;
        return *this;
    }
    // Writes the text between apostrophes.
    OxaErrorStream& append_quoted(const std::string& text);
    OxaError to_error() const;

    std::uint32_t code;
    std::string path;
    std::stringstream message;
};

// The error with the path its message ends with (" [path]", as OxaErrorStream writes it) moved
// from one place to another: a path that is `from`, or lies inside it (what follows `from` is a
// member ".", a method "#", an index "[" or a marker), names `to` in its place, the rest kept:
// with from "MAIN.recipes" and to "MAIN.recipes[1]", "[MAIN.recipes.temperature]" becomes
// "[MAIN.recipes[1].temperature]". Any other error is returned as it is.
OxaError with_error_path_moved(OxaError error, std::string_view from, std::string_view to);

// Maps the return value of a device-protocol call. Must run right after the call on the same
// thread: for -1 it reads the thread's last link failure (aborted -> 0x100012, else 0x100032);
// any other value gives its low 16 bits.
std::uint32_t check_oxa_result(std::int32_t ret);
bool is_unsupported_result(const std::int32_t& ret);
bool is_unsupported_code(std::int32_t ret);

// A code as the texts show it: "0x" and at least two lower-case hexadecimal digits ("0x06",
// "0x10003f").
std::string code_hex_text(std::uint32_t code);
const char* error_code_name(std::uint32_t code);
// The name and the code in hex, e.g. "HMI_OXA_E_SYMBOL_HIDDEN (0x10003f)".
std::string error_code_text(std::uint32_t code);

// Writes the result into a host command unless the command already carries an extension result.
void apply_error_to_command(const OxaError& error, ZuvoSrv::Command& command);

} // namespace ZuvoOxa
