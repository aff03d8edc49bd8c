// Validation of an answered value against the schema "GetSchema" answered for its path: one
// document holding the answer's definitions and the general ones, every reference made local.
#pragma once

#include "host/api/Value.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/JsonSchema.h"

#include <string>

namespace ZuvoTest {

// Every occurrence of `from` in `text` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::string::size_type at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Empty when `value` validates against `document` (a "GetSchema" answer) with the members of
// `generalDefinitions` beside its own definitions, else why not and the schema's text. `schemaId`
// names the compiled document (unique per compile: the schema registry is shared).
inline std::string schema_validation_failure(ZuvoSrv::Value document, const ZuvoSrv::Value& generalDefinitions,
                                             ZuvoSrv::Value value, const std::string& schemaId)
{
    ZuvoSrv::Value& definitions = document.insert("definitions", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    for (auto it = generalDefinitions.begin(); it != generalDefinitions.end(); ++it) {
        definitions.insert(it.name_string(), *it);
    }
    const std::string text =
        replaced(replaced(ZuvoSrv::to_json_text(document), "zuvo:server#", "#"), "zuvo:general#", "#");
    const ZuvoSrv::JsonSchemaResult compiled = ZuvoSrv::json_schema_from_text(schemaId, text, 0, "");
    if (!compiled.schema) {
        return std::string("the schema does not compile: ") + compiled.result.text() + "\n" + text;
    }
    try {
        compiled.schema->validate(value, &value, 0);
        return {};
    } catch (const general_exception& e) {
        return e.message + "\nschema: " + text;
    }
}

} // namespace ZuvoTest
