#include "jsonschema/schema/model/SchemaDocument.h"

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueWriter.h"
#include "jsonschema/codec/JsonWriteDepth.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace ZuvoSrv {

static_assert(std::is_same_v<SchemaDocument, JsonValue>, "schema documents are the codec's JSON values");

ResultPair document_to_value(const SchemaDocument& json, Value& out, unsigned flags)
{
    ResultPair result;
    json_to_value(result, json, out, static_cast<std::uint16_t>(flags), std::string());
    return result;
}

bool value_to_document(const Value& value, SchemaDocument& out, SchemaAllocator& allocator)
{
    JsonWriteCheck check;
    value_to_json(value, out, allocator, 0);
    return !check.refused();
}

ResultPair value_to_compact_json(const Value& value, std::string& out) { return value_to_json_text(value, out, false); }

ResultPair value_from_json(const std::string& json, Value& out)
{
    return value_from_json_text(json, out, std::string());
}

bool document_depth_exceeds(const SchemaDocument& json, std::size_t limit)
{
    // Depth-first over containers with an explicit stack of (value, depth).
    std::vector<std::pair<const SchemaDocument*, std::size_t>> pending;
    pending.emplace_back(&json, 0);
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->IsArray()) {
            if (depth + 1 > limit) {
                return true;
            }
            for (const auto& element : value->GetArray()) {
                if (element.IsArray() || element.IsObject()) {
                    pending.emplace_back(&element, depth + 1);
                }
            }
        } else if (value->IsObject()) {
            if (depth + 1 > limit) {
                return true;
            }
            for (const auto& member : value->GetObject()) {
                if (member.value.IsArray() || member.value.IsObject()) {
                    pending.emplace_back(&member.value, depth + 1);
                }
            }
        }
    }
    return false;
}

} // namespace ZuvoSrv
