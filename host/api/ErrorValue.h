// ErrorValue: the host's error codes (0 is success); ResultPair: a code with an optional text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// A signed 32-bit code. Groups start at multiples of 256; codes below 256 are outcomes that are
// not errors. The identifiers and English texts live in the support library's error tables.
enum ErrorValue : int32_t {
    // The only code that ok() reports as success.
    HMI_E_SUCCESS = 0,
    HMI_E_FINISHED = 1,
    HMI_E_DISCONNECTED = 2,
    HMI_E_SHUTDOWN = 3,
    HMI_E_RESTART = 4,
    HMI_E_SKIP = 5,
    HMI_E_FIRST_INIT = 6,
    HMI_E_UPGRADE = 7,
    HMI_E_UNCHANGED = 8,
    HMI_E_IGNORE = 9,
    // Starts the first error group: code / 256 gives the group, so HMI_E_PAGING 298 / 256 = 1, the
    // same group as HMI_E_SERVER.
    HMI_E_SERVER = 256,
    HMI_E_FAIL = 257,
    HMI_E_UNEXPECTED = 258,
    HMI_E_SCRIPT = 259,
    HMI_E_REQUIRED_EXTENSION_MISSING = 260,
    HMI_E_INIT = 261,
    HMI_E_NO_LANGUAGE_FILE = 262,
    HMI_E_SYNTAX = 263,
    HMI_E_FILE_NOT_FOUND = 264,
    HMI_E_FILESYSTEM = 265,
    HMI_E_REQUEST_TOO_LARGE = 266,
    HMI_E_DATABASE = 267,
    HMI_E_INVALID_POINTER = 268,
    HMI_E_INVALID_PARAMETER = 269,
    HMI_E_INVALID_TYPE = 270,
    HMI_E_NOT_REGISTERED = 271,
    HMI_E_NOT_IMPLEMENTED = 272,
    HMI_E_ID_IN_USE = 273,
    HMI_E_SYMBOL_IN_USE = 274,
    HMI_E_INTERRUPTED = 275,
    HMI_E_FILE_LOCK = 276,
    HMI_E_FILE_IN_USE = 277,
    HMI_E_FILE_WRITE = 278,
    HMI_E_INVALID_PATH = 279,
    HMI_E_HANDLE = 280,
    HMI_E_ENCODE = 281,
    HMI_E_DECODE = 282,
    HMI_E_NETWORK = 283,
    HMI_E_LANGUAGE = 284,
    HMI_E_CACHE = 285,
    HMI_E_ENDPOINT_DENIED = 286,
    HMI_E_ENDPOINT_BUSY = 287,
    HMI_E_ENDPOINT_INVALID = 288,
    HMI_E_WEBSERVER_UNEXPECTED = 289,
    HMI_E_WEBSOCKET_UNEXPECTED = 290,
    HMI_E_LUA_EXEC = 291,
    HMI_E_ENTRY_NOT_FOUND = 292,
    HMI_E_INVALID_SYMBOL = 293,
    HMI_E_BLACKLISTED = 294,
    HMI_E_UPLOAD_TIMER_EXPIRED = 295,
    HMI_E_SERVER_ALREADY_RUNNING = 296,
    HMI_E_PROTOCOL = 297,
    HMI_E_PAGING = 298,
    // Symbol group: 512 / 256 = 2.
    HMI_E_INVALID_SUBSYMBOL = 512,
    HMI_E_SYMBOL_NOT_MAPPED = 513,
    HMI_E_SYMBOL_SCHEMA_MISSING = 514,
    HMI_E_INVALID_METHOD = 515,
    // Interface group: 768 / 256 = 3.
    HMI_E_API = 768,
    HMI_E_INTERFACE_VERSION = 769,
    HMI_E_INTERFACE_POINTER = 770,
    HMI_E_CRT_NOT_FOUND = 771,
    HMI_E_CRT_INIT = 772,
    // Storage group: 1280 / 256 = 5.
    HMI_E_STORAGE = 1280,
    HMI_E_STORAGE_WRITE = 1281,
    HMI_E_STORAGE_VERSION = 1282,
    HMI_E_STORAGE_CREATE = 1283,
    HMI_E_STORAGE_STORE = 1284,
    HMI_E_STORAGE_LOAD = 1285,
    HMI_E_STORAGE_FILE_NOT_FOUND = 1286,
    HMI_E_STORAGE_ADD_PARAMETER = 1287,
    HMI_E_STORAGE_SCHEMA = 1288,
    HMI_E_STORAGE_CONSTRAINT = 1289,
    HMI_E_STORAGE_ADD = 1290,
    HMI_E_STORAGE_EXTENSION = 1291,
    HMI_E_STORAGE_PARAMETER = 1292,
    HMI_E_STORAGE_TYPE = 1293,
    HMI_E_CONNECT = 1294,
    HMI_E_STORAGE_BACKUP = 1295,
    // Schema and validation group: 1536 / 256 = 6.
    HMI_E_SCHEMA = 1536,
    HMI_E_TYPE_MISMATCH = 1537,
    HMI_E_RANGE_MISMATCH = 1538,
    HMI_E_INVALID_FIELD = 1539,
    HMI_E_REQUIRED_FIELD = 1540,
    HMI_E_UNEXPECTED_FIELD = 1541,
    HMI_E_ENUM_VALUE_MISMATCH = 1542,
    HMI_E_ARRAY_RANGE_MISMATCH = 1543,
    HMI_E_STRING_LENGTH_MISMATCH = 1544,
    HMI_E_MULTIPLE_MATCHES = 1545,
    HMI_E_NO_MATCHES = 1546,
    HMI_E_UNIQUE = 1547,
    HMI_E_FORMAT = 1548,
    HMI_E_TYPE_MISSING = 1549,
    HMI_E_EXCLUDED = 1550,
    HMI_E_MIGRATION = 1551,
    HMI_E_MIGRATION_RULE = 1552,
    HMI_E_MIGRATION_PATH = 1553,
    HMI_E_RECURSION = 1554,
    HMI_E_REGEX = 1555,
    // Extension and domain group: 2048 / 256 = 8.
    HMI_E_EXTENSION = 2048,
    HMI_E_EXTENSION_LOAD = 2049,
    HMI_E_INVALID_DOMAIN = 2050,
    HMI_E_DOMAIN_ACTIVE = 2051,
    HMI_E_LOG_EXTENSION = 2052,
    HMI_E_AUTH_EXTENSION = 2053,
    HMI_E_EXTENSION_CONFIG = 2054,
    HMI_E_EXTENSION_HANDLER = 2055,
    HMI_E_UNLOAD_FAILED = 2056,
    HMI_E_AUTH_WAIT = 2057,
    HMI_E_DOMAIN_DISABLED = 2058,
    HMI_E_EXTENSION_CONNECT = 2059,
    HMI_E_REMOTE_CONNECT = 2060,
    HMI_E_REMOTE_TIMEOUT = 2061,
    // Session and authentication group: 4096 / 256 = 16.
    HMI_E_SESSION = 4096,
    HMI_E_INVALID_SESSION = 4097,
    HMI_E_AUTH_USER_NOT_FOUND = 4098,
    HMI_E_AUTH_FAILED = 4099,
    HMI_E_AUTH_GROUP_NOT_FOUND = 4100,
    HMI_E_INSUFFICIENT_ACCESS = 4101,
    HMI_E_CREATE_SESSION = 4102,
    HMI_E_SESSION_NOT_FOUND = 4103,
    HMI_E_CERTIFICATE = 4104,
    HMI_E_NO_LOGIN_DATA = 4105,
    HMI_E_ALREADY_LOGGED_IN = 4106,
    HMI_E_SESSION_TIMEOUT = 4107,
    HMI_E_TOO_MANY_CONNECTIONS = 4108,
    HMI_E_DECRYPT = 4109,
    HMI_E_AUTH_DISABLED = 4110,
    HMI_E_CERTIFICATE_NOT_VALID = 4111,
    // Checksum and signature group: 4608 / 256 = 18.
    HMI_E_CHECKSUM = 4608,
    HMI_E_INVALID_CHECKSUM = 4609,
    HMI_E_CHECKSUM_UNEXPECTED = 4610,
    HMI_E_CHECKSUM_MATCH = 4611,
    HMI_E_SIGNATURE = 4612,
    HMI_E_SIGNATURE_MISSING = 4613,
    HMI_E_SIGNATURE_MISMATCH = 4614,
    HMI_E_KEY_MISSING = 4615,
    HMI_E_RESTART_REQUIRED = 4616,
    HMI_E_INITIALIZE_PASSWORD = 4617,
};

// The result of an interface call: a code and, optionally, a text that explains it.
class ResultPair {
public:
    // Success with no text.
    ResultPair() = default;
    // Not explicit, so a bare ErrorValue converts to a ResultPair wherever one is expected, for
    // example in a return statement.
    ResultPair(ErrorValue code) : code_(code) {}
    // Goes through set_text, so a null text leaves has_text() false.
    ResultPair(ErrorValue code, const char* text) : code_(code) { set_text(text); }
    // Always marks the text present, even when it is empty. ResultPair(code, std::string()) has
    // text, but ResultPair(code, nullptr) picks the const char* overload and has none.
    ResultPair(ErrorValue code, std::string text) : code_(code), text_(std::move(text)), hasText_(true) {}

    ErrorValue result() const { return code_; }
    // Only code 0 counts. Non-error outcomes such as HMI_E_FINISHED (1) or HMI_E_UNCHANGED (8)
    // still give false here.
    bool ok() const { return code_ == HMI_E_SUCCESS; }
    bool has_text() const { return hasText_; }
    // The text, or "" when there is none; never null.
    const char* text() const { return text_.c_str(); }

    // Leaves the text untouched, so an earlier text stays paired with the new code unless set_text
    // is also called.
    void set_result(ErrorValue code) { code_ = code; }
    // A null pointer removes the text.
    void set_text(const char* text)
    {
        // The flag is taken from the pointer before text_ is assigned, because "" is stored for
        // both null and empty input.
        hasText_ = text != nullptr;
        text_ = text ? text : "";
    }

private:
    ErrorValue code_ = HMI_E_SUCCESS;
    std::string text_;
    // Tells "no text" apart from "empty text", since text() returns "" in both cases.
    bool hasText_ = false;
};

} // namespace ZuvoSrv
