// Helpers of the schema engine tests: compiling texts and reading exported values as JSON.
#pragma once

#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/references/SchemaRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoSrv::testing {

// Compiles the text under the URI and fails the test on an error.
inline SchemaPtr compile(const std::string& json, const std::string& uri = "test:default")
{
    JsonSchemaResult result = json_schema_from_text(uri, json, 0, "");
    EXPECT_EQ(result.result.result(), HMI_E_SUCCESS) << result.result.text() << "\n" << json;
    return result.schema;
}

// The compile failure of the text: code and message.
inline ResultPair compile_error(const std::string& json, const std::string& uri = "test:errors")
{
    JsonSchemaResult result = json_schema_from_text(uri, json, 0, "");
    EXPECT_FALSE(result.schema) << json;
    return result.result;
}

// A host value from JSON text.
inline Value json_value(const std::string& json)
{
    Value value;
    EXPECT_EQ(value_from_json_text(json, value).result(), HMI_E_SUCCESS) << json;
    return value;
}

// Compact JSON of a host value.
inline std::string json_text(const Value& value)
{
    std::string text;
    value_to_json_text(value, text, false);
    return text;
}

// The node written back with the options, as compact JSON.
inline std::string exported(const JsonSchema& node, unsigned options = 0)
{
    Value out;
    RecursionCheck check;
    node.to_json(out, options, check);
    return json_text(out);
}

} // namespace ZuvoSrv::testing
