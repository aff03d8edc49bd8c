#include "jsonschema/schema/model/SchemaDocument.h"

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueStreamer.h"
#include "jsonschema/codec/JsonValueWriter.h"
#include "jsonschema/codec/JsonWriteDepth.h"

#include <cstdint>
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

namespace {

// A document's reader interface (the events a parse sends it) taken as a writer's: the document
// makes each object and array once its members are all there, with room for them alone, where a
// value that adds its members one by one takes room for 16 at its first (in a memory pool, room
// that is never given back: a list of 60,000 one-member objects took 30 MB more). Texts are
// copied into the document's allocator.
class DocumentFiller {
public:
    explicit DocumentFiller(JsonDocument& document) : document_(document) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned u) { return document_.Uint(u); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
    bool Double(double d) { return document_.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool = true)
    {
        return document_.RawNumber(text, length, true);
    }
    bool String(const char* text, rapidjson::SizeType length, bool = true)
    {
        return document_.String(text, length, true);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool = true) { return document_.Key(text, length, true); }
    bool StartObject() { return document_.StartObject(); }
    bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

private:
    JsonDocument& document_;
};

} // namespace

bool value_to_document(const Value& value, SchemaDocument& out, SchemaAllocator& allocator)
{
    bool written = false;
    {
        JsonWriteCheck check;
        JsonDocument document(&allocator);
        auto generate = [&](JsonDocument& handler) {
            DocumentFiller filler(handler);
            written = stream_json_value(value, filler) && !check.refused();
            return written;
        };
        document.Populate(generate);
        if (written) {
            out.Swap(document);
            return true;
        }
    }
    // Too deep: the tree writer writes the deeper levels as null.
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
