#include "extension/core/StatusCodeNames.h"

#include "mapping/results/ResultCodes.h"
#include "support/errors/ErrorCodes.h"
#include "uaclient/types/StatusCodes.h"

#include <cstring>

namespace ZuvoOpcUa {

namespace {

struct OwnResult {
    std::uint32_t code;
    const char* name;
};

// The results of this extension whose meaning differs from the host's name for the number, and
// the extension's own range.
constexpr OwnResult kOwnResults[] = {
    {kResultNoConnection, "NO_CONNECTION"},
    {kResultStructure, "STRUCTURE_VALUE"},
    {kResultStructureType, "STRUCTURE_TYPE"},
    {kResultNoSchemaFragment, "NO_SCHEMA_FRAGMENT"},
    {kResultNoStructureDefinition, "NO_STRUCTURE_DEFINITION"},
    {kResultSymbolListBusy, "SYMBOL_LIST_BUSY"},
    {kResultMemberMissing, "SUB_ELEMENT_NOT_FOUND"},
    {kResultPathNotResolved, "PATH_NOT_RESOLVED"},
    {static_cast<std::uint32_t>(kSchemaNoParticles), "SCHEMA_NO_PARTICLES"},
    {static_cast<std::uint32_t>(kSchemaFromBuiltin), "SCHEMA_FROM_BUILTIN"},
    {static_cast<std::uint32_t>(kSchemaNoChildren), "SCHEMA_NO_CHILDREN"},
    {kResultUnsupportedTypeId, "UNSUPPORTED_TYPE"},
};

// OPC UA statuses have a severity or a sub-code in the upper 16 bits; the host's codes and the
// extension's own codes stay below 0x00100000.
constexpr std::uint32_t kLowestStatusCode = 0x00100000;

} // namespace

std::string status_code_text(std::uint32_t code)
{
    if (code == 0) {
        return "Good";
    }
    for (const OwnResult& own : kOwnResults) {
        if (own.code == code) {
            return own.name;
        }
    }
    if (code >= kLowestStatusCode) {
        return UaStack::status_code_name(code);
    }
    const char* identifier = ZuvoSrv::error_identifier(static_cast<ZuvoSrv::ErrorValue>(code));
    return std::strcmp(identifier, "ERROR") != 0 ? std::string(identifier) : std::to_string(code);
}

} // namespace ZuvoOpcUa
