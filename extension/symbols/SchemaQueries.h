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
}

namespace ZuvoOpcUa {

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
// (out is then unspecified, and `why`, when given, says which).
ExtensionResult build_symbol_schema(const ZuvoSrv::Value& symbolList, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why = nullptr);

// The symbol list compiled once, for many answers; null when it does not compile (`why`, when
// given, then holds the schema engine's message).
std::shared_ptr<ZuvoSrv::JsonSchema> compile_symbol_list(const ZuvoSrv::Value& symbolList, std::string* why = nullptr);
// The same as above from the list compiled by compile_symbol_list.
ExtensionResult build_symbol_schema(const ZuvoSrv::JsonSchema& compiled, const ZuvoSrv::Value& symbolList,
                                    const std::string& path, ZuvoSrv::Value& out, std::string* why = nullptr);

// A symbol list with its compiled schema, as "GetSchema" answers from it. Made once, by
// compile_for_answers, and then only read: any number of answers may use it at once.
struct CompiledSymbolList {
    std::shared_ptr<const ZuvoSrv::Value> list;
    std::shared_ptr<const ZuvoSrv::JsonSchema> schema; // null when the list does not compile
    std::string failure;                               // then: why not
};
// Compiles the list (its cost grows with the list's size; a pass makes it when it publishes a
// namespace's part, so that no answer compiles). Throws only for lack of memory.
std::shared_ptr<const CompiledSymbolList> compile_for_answers(std::shared_ptr<const ZuvoSrv::Value> list);
// The same as above from a compiled list; a list that did not compile answers GetSchemaFailed.
ExtensionResult build_symbol_schema(const CompiledSymbolList& compiled, const std::string& path, ZuvoSrv::Value& out,
                                    std::string* why = nullptr);

} // namespace ZuvoOpcUa
