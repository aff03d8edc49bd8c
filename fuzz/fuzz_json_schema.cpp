// Fuzzes the schema compiler: any text either compiles or fails with an error result (never an
// exception out of the factory, never a crash); a compiled schema exports to JSON that compiles
// to a schema exporting the same members; validating a few values against it ends (its own
// exception family aside) without a crash.
#include "fuzz/FuzzSupport.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/model/JsonSchema.h"
#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void sort_members(rapidjson::Value& value)
{
    if (value.IsDouble()) {
        // Numbers are read at normal precision (one unit off in the last place at times):
        // compared at 15 digits.
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value.GetDouble());
        value.SetDouble(std::strtod(text, nullptr));
    } else if (value.IsObject()) {
        for (rapidjson::SizeType i = 0; i < value.MemberCount(); ++i) {
            sort_members((value.MemberBegin() + i)->value);
        }
        std::sort(value.MemberBegin(), value.MemberEnd(), [](const auto& a, const auto& b) {
            return std::string_view(a.name.GetString(), a.name.GetStringLength()) <
                   std::string_view(b.name.GetString(), b.name.GetStringLength());
        });
    } else if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
            sort_members(value[i]);
        }
    }
}

// The JSON text with every object's members sorted by name and numbers at 15 digits (nesting is bounded by the
// compiler's own depth limit).
std::string canonical(const std::string& text)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    if (document.HasParseError()) {
        return "unparsable: " + text;
    }
    sort_members(document);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

void validate_quietly(const ZuvoSrv::JsonSchema& schema, const char* json)
{
    ZuvoSrv::Value value = ZuvoSrv::parse_json_value(json);
    try {
        schema.validate(value, nullptr, ZuvoSrv::ValidationRepair);
    } catch (const std::exception&) {
        // Validation reports a refused value by throwing (by design).
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoSrv;
    const std::string text(ZuvoFuzz::as_text(data, size));
    const JsonSchemaResult compiled = json_schema_from_text("fuzz:schema", text, 0, "");
    if (!compiled.schema) {
        return 0;
    }
    const std::string exported = compiled.schema->to_json_text(0);
    const JsonSchemaResult again = json_schema_from_text("fuzz:again", exported, 0, "");
    ZuvoFuzz::require(again.schema != nullptr, "exported schema does not compile");
    // Member order is not part of a schema's meaning (attributes and keywords are written in
    // different orders): the exports are compared with their members sorted.
    const std::string first = canonical(exported);
    const std::string second = canonical(again.schema->to_json_text(0));
    if (first != second) {
        std::fprintf(stderr, "first:  %s\nsecond: %s\n", first.c_str(), second.c_str());
    }
    ZuvoFuzz::require(first == second, "schema export round trip changes the schema");
    for (const char* value : {"null", "1", "-2.5", "\"text\"", "[1,\"a\",null]", "{\"a\":1,\"b\":[true]}"}) {
        validate_quietly(*compiled.schema, value);
    }
    return 0;
}
