// "GetSchema": one symbol's schema out of the cached symbol list, with every definition it
// refers to, directly or through other definitions.
#pragma once

#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoSrv {
class JsonSchema;
class SchemaRegistryHold;
} // namespace ZuvoSrv

namespace ZuvoOpcUa {

class SymbolListPart;

// The base URI under which the cached symbol list is compiled.
inline constexpr const char* kServerSchemaUri = "zuvo:server";

// The parts of a symbol path: names as written, array indices as their decimal text.
// An unusable path (an empty "::" part) has no parts.
std::vector<std::string> symbol_path_parts(const std::string& path);

// The namespace a symbol path names: the second part after "Root"; for the identifier
// mappings ("Numeric", "String", ...) the second part when an identifier follows; else "".
std::string symbol_path_namespace(const std::vector<std::string>& parts);

// Builds the schema of the symbol at `path` from `symbolList` into `out`, with a member
// "definitions" holding each referenced definition when there are any. Success; GetSchemaFailed
// when the list does not compile, the path leads nowhere, or a referenced definition is missing
// (out is then unspecified, and `why`, when given, says which). The list is compiled for this
// answer alone (its definitions leave the schema registry with it); throws only for lack of memory.
ExtensionResult build_symbol_schema(const ZuvoSrv::Value& symbolList, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why = nullptr);

// The symbol list compiled once, for many answers; null when it does not compile (`why`, when
// given, then holds the schema engine's message). Its definitions are registered with the schema
// engine under `registrations` when one is given (they go with it), else for the life of the
// process. Throws only for lack of memory.
std::shared_ptr<ZuvoSrv::JsonSchema> compile_symbol_list(const ZuvoSrv::Value& symbolList, std::string* why = nullptr,
                                                         ZuvoSrv::SchemaRegistryHold* registrations = nullptr);
// The same as above from the list compiled by compile_symbol_list.
ExtensionResult build_symbol_schema(const ZuvoSrv::JsonSchema& compiled, const ZuvoSrv::Value& symbolList,
                                    const std::string& path, ZuvoSrv::Value& out, std::string* why = nullptr);
// The same as above from a namespace's part, once compiled (SymbolListPart.h); a part not compiled,
// or whose list did not compile, answers GetSchemaFailed.
ExtensionResult build_symbol_schema(const SymbolListPart& part, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why = nullptr);

} // namespace ZuvoOpcUa
