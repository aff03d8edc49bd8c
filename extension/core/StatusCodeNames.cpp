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
// the extension's own range (with the schema generator's codes that have no result of their own).
constexpr OwnResult kOwnResults[] = {
    {result_number(ExtensionResult::NoConnection), "NO_CONNECTION"},
    {result_number(ExtensionResult::Structure), "STRUCTURE_VALUE"},
    {result_number(ExtensionResult::StructureType), "STRUCTURE_TYPE"},
    {result_number(ExtensionResult::NoSchemaFragment), "NO_SCHEMA_FRAGMENT"},
    {result_number(ExtensionResult::NoStructureDefinition), "NO_STRUCTURE_DEFINITION"},
    {result_number(ExtensionResult::SymbolListBusy), "SYMBOL_LIST_BUSY"},
    {result_number(ExtensionResult::MemberMissing), "SUB_ELEMENT_NOT_FOUND"},
    {result_number(ExtensionResult::PathNotResolved), "PATH_NOT_RESOLVED"},
    {result_number(SchemaResult::NoParticles), "SCHEMA_NO_PARTICLES"},
    {result_number(SchemaResult::FromBuiltin), "SCHEMA_FROM_BUILTIN"},
    {result_number(SchemaResult::NoChildren), "SCHEMA_NO_CHILDREN"},
    {result_number(ExtensionResult::UnsupportedTypeId), "UNSUPPORTED_TYPE"},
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
