// Identifiers and English texts of the host's error codes.
#include "support/errors/ErrorCodes.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace ZuvoSrv {

namespace {

// One row of errorTable. Both strings are literals, so pointers returned from them stay valid for
// the whole run.
struct ErrorEntry {
    // Compared as int32_t. Callers convert ErrorValue with static_cast before searching.
    std::int32_t code;
    // The name without its "HMI_E_" prefix. error_text adds the prefix when it appends the name.
    const char* identifier;
    // The English text returned by error_text.
    const char* text;
};

// Sorted by code. The texts are the host's own, spelling included.
constexpr ErrorEntry errorTable[] = {
    {0, "SUCCESS", "No Error: Success"},
    {1, "FINISHED", "No Error: Finished"},
    {2, "DISCONNECTED", "No Error: Disconnected"},
    {3, "SHUTDOWN", "No Error: Shutdown"},
    {4, "RESTART", "No Error: Restart required"},
    {5, "SKIP", "No Error: Skip"},
    {6, "FIRST_INIT", "No Error: First initialization"},
    {7, "UPGRADE", "No Error: Upgrade"},
    {8, "UNCHANGED", "No Error: Unchanged"},
    {9, "IGNORE", "No Error: Ignore"},
    {256, "SERVER", "Server error"},
    {257, "FAIL", "Command failed"},
    {258, "UNEXPECTED", "Unexpected error"},
    {259, "SCRIPT", "Script error"},
    {260, "REQUIRED_EXTENSION_MISSING", "Required extension missing"},
    {261, "INIT", "Initialization failed"},
    {262, "NO_LANGUAGE_FILE", "No language file"},
    {263, "SYNTAX", "Invalid syntax"},
    {264, "FILE_NOT_FOUND", "File not found"},
    {265, "FILESYSTEM", "Filesystem error"},
    {266, "REQUEST_TOO_LARGE", "Request too large"},
    {267, "DATABASE", "Database error"},
    {268, "INVALID_POINTER", "Invalid pointer"},
    {269, "INVALID_PARAMETER", "Invalid parameter"},
    {270, "INVALID_TYPE", "Invalid type"},
    {271, "NOT_REGISTERED", "Not registered"},
    {272, "NOT_IMPLEMENTED", "Not implemented"},
    {273, "ID_IN_USE", "ID in use"},
    {274, "SYMBOL_IN_USE", "Symbol in use"},
    {275, "INTERRUPTED", "Interrupted"},
    {276, "FILE_LOCK", "File locked"},
    {277, "FILE_IN_USE", "File in use"},
    {278, "FILE_WRITE", "Unable to write file"},
    {279, "INVALID_PATH", "Invalid path"},
    {280, "HANDLE", "Invalid handle"},
    {281, "ENCODE", "Unable to encode message"},
    {282, "DECODE", "Unable to decode message"},
    {283, "NETWORK", "Network error"},
    {284, "LANGUAGE", "Invalid language"},
    {285, "CACHE", "Invalid cache"},
    {286, "ENDPOINT_DENIED", "Access to endpoint denied"},
    {287, "ENDPOINT_BUSY", "Endpoint is busy"},
    {288, "ENDPOINT_INVALID", "Invalid endpoint"},
    {289, "WEBSERVER_UNEXPECTED", "Unexpected error from web server"},
    {290, "WEBSOCKET_UNEXPECTED", "Unexpected websocket"},
    {291, "LUA_EXEC", "Unable to execute lua"},
    {292, "ENTRY_NOT_FOUND", "Entry not found"},
    {293, "INVALID_SYMBOL", "Invalid symbol"},
    {294, "BLACKLISTED", "Blacklisted"},
    {295, "UPLOAD_TIMER_EXPIRED", "Upload timer expired"},
    {296, "SERVER_ALREADY_RUNNING", "Server already running"},
    {297, "PROTOCOL", "Protocol error"},
    {298, "PAGING", "Invalid paging"},
    {512, "INVALID_SUBSYMBOL", "Invalid subsymbol"},
    {513, "SYMBOL_NOT_MAPPED", "Symbol not mapped"},
    {514, "SYMBOL_SCHEMA_MISSING", "Schmea missing"},
    {515, "INVALID_METHOD", "Invalid method"},
    {768, "API", "Invalid API usage"},
    {769, "INTERFACE_VERSION", "Invalid interface version - Please update the extension"},
    {770, "INTERFACE_POINTER", "Invalid interface pointer"},
    {771, "CRT_NOT_FOUND", "CRT not found"},
    {772, "CRT_INIT", "CRT initialization failed"},
    {1280, "STORAGE", "Config error"},
    {1281, "STORAGE_WRITE", "Unable to write configuration"},
    {1282, "STORAGE_VERSION", "Invalid configuration version"},
    {1283, "STORAGE_CREATE", "Unable to create configuration"},
    {1284, "STORAGE_STORE", "Unable to write to configuration"},
    {1285, "STORAGE_LOAD", "Unable to load configuration"},
    {1286, "STORAGE_FILE_NOT_FOUND", "Unable to find configuration file"},
    {1287, "STORAGE_ADD_PARAMETER", "Error while adding parameter to configuration"},
    {1288, "STORAGE_SCHEMA", "Invalid configuration schema"},
    {1289, "STORAGE_CONSTRAINT", "Configuration constraint failed"},
    {1290, "STORAGE_ADD", "Unable to add configuration"},
    {1291, "STORAGE_EXTENSION", "Invalid storage extension"},
    {1292, "STORAGE_PARAMETER", "Invalid configuration parameter"},
    {1293, "STORAGE_TYPE", "Invalid configuration type"},
    {1294, "CONNECT", "Unable to connect"},
    {1295, "STORAGE_BACKUP", "Error while creating configuration backup"},
    {1536, "SCHEMA", "Invalid schema"},
    {1537, "TYPE_MISMATCH", "Type mismatch"},
    {1538, "RANGE_MISMATCH", "Range mismatch"},
    {1539, "INVALID_FIELD", "Invalid field"},
    {1540, "REQUIRED_FIELD", "Required field"},
    {1541, "UNEXPECTED_FIELD", "Unexpected field"},
    {1542, "ENUM_VALUE_MISMATCH", "Enum value mismatch"},
    {1543, "ARRAY_RANGE_MISMATCH", "Array range mismatch"},
    {1544, "STRING_LENGTH_MISMATCH", "String length mismatch"},
    {1545, "MULTIPLE_MATCHES", "Multiple matches"},
    {1546, "NO_MATCHES", "No matches"},
    {1547, "UNIQUE", "Unique constraint failed"},
    {1548, "FORMAT", "Invalid format"},
    {1549, "TYPE_MISSING", "Type missing"},
    {1550, "EXCLUDED", "Excluded"},
    {1551, "MIGRATION", "Migration failed"},
    {1552, "MIGRATION_RULE", "Invalid migration rule"},
    {1553, "MIGRATION_PATH", "Invalid migration path"},
    {1554, "RECURSION", "Recursion"},
    {1555, "REGEX", "Invalid regex"},
    {2048, "EXTENSION", "Extension returned an error"},
    {2049, "EXTENSION_LOAD", "Unable to load extension"},
    {2050, "INVALID_DOMAIN", "Invalid domain"},
    {2051, "DOMAIN_ACTIVE", "Domain is active"},
    {2052, "LOG_EXTENSION", "No logger extension found"},
    {2053, "AUTH_EXTENSION", "No authentication extension found"},
    {2054, "EXTENSION_CONFIG", "Invalid extension configuration"},
    {2055, "EXTENSION_HANDLER", "Invalid extension handler"},
    {2056, "UNLOAD_FAILED", "Extension unload failed"},
    {2057, "AUTH_WAIT", "Waithing for authentication"},
    {2058, "DOMAIN_DISABLED", "Domain is disabled"},
    {2059, "EXTENSION_CONNECT", "Connecting to extension failed"},
    {2060, "REMOTE_CONNECT", "Connecting to remote system failed"},
    {2061, "REMOTE_TIMEOUT", "Remote system not responding"},
    {4096, "SESSION", "Session error"},
    {4097, "INVALID_SESSION", "Invalid session"},
    {4098, "AUTH_USER_NOT_FOUND", "User not found"},
    {4099, "AUTH_FAILED", "Authentication failed"},
    {4100, "AUTH_GROUP_NOT_FOUND", "Group not found"},
    {4101, "INSUFFICIENT_ACCESS", "Insufficient access"},
    {4102, "CREATE_SESSION", "Create session"},
    {4103, "SESSION_NOT_FOUND", "Session not found"},
    {4104, "CERTIFICATE", "Certificate"},
    {4105, "NO_LOGIN_DATA", "No login data"},
    {4106, "ALREADY_LOGGED_IN", "Already logged in"},
    {4107, "SESSION_TIMEOUT", "Session timeout"},
    {4108, "TOO_MANY_CONNECTIONS", "Too many connections"},
    {4109, "DECRYPT", "Unable to decrypt"},
    {4110, "AUTH_DISABLED", "Authentication is disabled"},
    {4111, "CERTIFICATE_NOT_VALID", "Certificate not valid"},
    {4608, "CHECKSUM", "Invalid checksum"},
    {4609, "INVALID_CHECKSUM", "Invalid checksum"},
    {4610, "CHECKSUM_UNEXPECTED", "Checksum unexpected"},
    {4611, "CHECKSUM_MATCH", "Checksum mismatch"},
    {4612, "SIGNATURE", "Invalid signature"},
    {4613, "SIGNATURE_MISSING", "Signature missing"},
    {4614, "SIGNATURE_MISMATCH", "Signature mismatch"},
    {4615, "KEY_MISSING", "Security key missing"},
    {4616, "RESTART_REQUIRED", "Restart required"},
    {4617, "INITIALIZE_PASSWORD", "Password not initialized"},
};

// Checked at compile time because find_entry's binary search needs ascending codes. A row inserted
// out of order fails the build instead of making lookups miss. Equal codes still pass this check,
// and lower_bound would then find the first of them.
static_assert(std::is_sorted(std::begin(errorTable), std::end(errorTable),
                             [](const ErrorEntry& a, const ErrorEntry& b) { return a.code < b.code; }));

// Binary search over the sorted table. Returns null when the code has no row.
const ErrorEntry* find_entry(ErrorValue code)
{
    // lower_bound yields the first row whose code is not below the value. Example: 300 lies in the
    // gap between 298 and 512, so it points at the 512 row.
    const auto it = std::lower_bound(std::begin(errorTable), std::end(errorTable), static_cast<std::int32_t>(code),
                                     [](const ErrorEntry& entry, std::int32_t value) { return entry.code < value; });
    // The equality test turns a gap into null (300 against 512). So does a position past the end,
    // e.g. 5000, which is above 4617.
    return it != std::end(errorTable) && it->code == static_cast<std::int32_t>(code) ? it : nullptr;
}

} // namespace

// Never returns null. Known codes give their literal, any other code gives the literal "ERROR".
const char* error_identifier(ErrorValue code)
{
    const ErrorEntry* entry = find_entry(code);
    // An unknown code makes error_text(code, true) end in "(HMI_E_ERROR)".
    return entry != nullptr ? entry->identifier : "ERROR";
}

// The same identifier as error_identifier, wrapped in the host String type.
String error_name(ErrorValue code) { return String{error_identifier(code)}; }

// Looks the code up once for the text. With withName, error_identifier does a second lookup for
// the name.
std::string error_text(ErrorValue code, bool withName)
{
    const ErrorEntry* entry = find_entry(code);
    // An unknown code gives empty text rather than a placeholder.
    const std::string text = entry != nullptr ? entry->text : "";
    // Without the name, the bare text is returned, possibly empty.
    if (!withName) {
        return text;
    }
    std::ostringstream stream;
    // Example: 269 gives "Invalid parameter (HMI_E_INVALID_PARAMETER)". An unknown code gives "
    // (HMI_E_ERROR)", with the leading space kept.
    stream << text << " (HMI_E_" << error_identifier(code) << ")";
    return stream.str();
}

// Uses the text without the identifier. Example: 264 with "a/b" gives "File not found [Path:
// 'a/b']".
std::string error_text_with_path(ErrorValue code, const std::string& path)
{
    std::string text = error_text(code, false);
    // An empty path appends nothing. An unknown code with a path gives " [Path: '...']" with a
    // leading space.
    if (!path.empty()) {
        text.append(" [Path: '").append(path).append("']");
    }
    return text;
}

} // namespace ZuvoSrv
