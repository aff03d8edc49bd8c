// Fuzzes the schema compiler: any text either compiles or fails with an error result (never an
// exception out of the factory, never a crash); a compiled schema exports to JSON that compiles
// to a schema exporting the same text; validating a few values against it ends (its own
// exception family aside) without a crash.
#include "fuzz/FuzzSupport.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/schema/JsonSchema.h"
#include "jsonschema/schema/SchemaExceptions.h"

#include <string>

namespace {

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
    ZuvoFuzz::require(again.schema->to_json_text(0) == exported, "schema export round trip changes the text");
    for (const char* value : {"null", "1", "-2.5", "\"text\"", "[1,\"a\",null]", "{\"a\":1,\"b\":[true]}"}) {
        validate_quietly(*compiled.schema, value);
    }
    return 0;
}
