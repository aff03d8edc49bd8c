#include "jsonschema/codec/JsonValueBuilder.h"

#include "jsonschema/codec/JsonDepthGuard.h"

#include <rapidjson/reader.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvoSrv {

namespace {

// Working memory of one parse, kept per thread between parses so that short texts (commands)
// allocate nothing but their values. What a very large text left behind is given back.
struct BuilderScratch {
    // Finished values whose container is still open, in document order.
    std::vector<Value> values;
    // Member names of the open objects, end to end, and where each one ends.
    std::string names;
    std::vector<std::size_t> nameEnds;

    static constexpr std::size_t keptValues = 4096;
    static constexpr std::size_t keptNameBytes = 64 * 1024;

    void clear()
    {
        values.clear();
        names.clear();
        nameEnds.clear();
    }

    void trim()
    {
        clear();
        if (values.capacity() > keptValues) {
            std::vector<Value>().swap(values);
        }
        if (names.capacity() > keptNameBytes) {
            std::string().swap(names);
            std::vector<std::size_t>().swap(nameEnds);
        }
    }
};

// The SAX handler: scalars go onto the value stack; the end of a container takes its children
// (and member names) off the stack into a container of exactly their number, which then goes
// onto the stack itself. No event fails.
class ValueBuilder {
public:
    using Ch = char;

    explicit ValueBuilder(BuilderScratch& scratch) : values(scratch.values), names(scratch.names), nameEnds(scratch.nameEnds) {}

    bool Null()
    {
        values.emplace_back();
        return true;
    }
    bool Bool(bool b)
    {
        values.emplace_back(b);
        return true;
    }
    bool Int(int i)
    {
        values.emplace_back(i);
        return true;
    }
    bool Uint(unsigned u)
    {
        // 2^31 to 2^32-1: no int32 holds it, and a double keeps it exactly.
        if (u <= static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())) {
            values.emplace_back(static_cast<int>(u));
        } else {
            values.emplace_back(static_cast<double>(u));
        }
        return true;
    }
    bool Int64(std::int64_t i)
    {
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
            values.emplace_back(static_cast<int>(i));
        } else {
            values.emplace_back(i);
        }
        return true;
    }
    bool Uint64(std::uint64_t u)
    {
        if (u <= std::numeric_limits<std::uint32_t>::max()) {
            return Uint(static_cast<unsigned>(u));
        }
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            values.emplace_back(static_cast<std::int64_t>(u));
        } else {
            // Beyond int64: the nearest double, never the bits read as a negative number.
            values.emplace_back(static_cast<double>(u));
        }
        return true;
    }
    bool Double(double d)
    {
        values.emplace_back(d);
        return true;
    }
    bool String(const Ch* s, rapidjson::SizeType n, bool)
    {
        values.emplace_back(std::string_view(s, n));
        return true;
    }
    bool Key(const Ch* s, rapidjson::SizeType n, bool)
    {
        names.append(s, n);
        nameEnds.push_back(names.size());
        return true;
    }
    bool StartObject() { return true; }
    bool EndObject(rapidjson::SizeType count)
    {
        const std::size_t first = values.size() - count;
        const std::size_t firstName = nameEnds.size() - count;
        std::size_t nameStart = firstName == 0 ? 0 : nameEnds[firstName - 1];
        Value object(ValueType::Struct);
        Map<Value>& members = object.as_map();
        members.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t nameEnd = nameEnds[firstName + i];
            std::string_view name(names.data() + nameStart, nameEnd - nameStart);
            nameStart = nameEnd;
            Value& value = values[first + i];
            auto [slot, added] = members.emplace(name, std::move(value));
            if (!added) {
                // A repeated name keeps its first position and takes the later value.
                slot.swap(value);
            }
        }
        names.resize(firstName == 0 ? 0 : nameEnds[firstName - 1]);
        nameEnds.resize(firstName);
        close(first, std::move(object));
        return true;
    }
    bool StartArray() { return true; }
    bool EndArray(rapidjson::SizeType count)
    {
        const std::size_t first = values.size() - count;
        Value array(ValueType::Vector);
        std::vector<Value>& items = array.as_vector().items();
        items.reserve(count);
        for (std::size_t i = first; i < values.size(); ++i) {
            items.emplace_back(std::move(values[i]));
        }
        close(first, std::move(array));
        return true;
    }

private:
    // Replaces the children from first on by their finished container.
    void close(std::size_t first, Value&& container)
    {
        values.resize(first);
        values.emplace_back(std::move(container));
    }

    std::vector<Value>& values;
    std::string& names;
    std::vector<std::size_t>& nameEnds;
};

} // namespace

JsonParseOutcome build_value_from_json(const std::string& text, Value& out)
{
    thread_local BuilderScratch scratch;
    scratch.clear();
    const std::size_t bom = json_bom_length(text);
    rapidjson::StringStream stream(text.c_str() + bom);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> reader;
    ValueBuilder builder(scratch);
    JsonDepthGuard<ValueBuilder> guard(builder, stream);
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, guard);
    if (result.IsError()) {
        scratch.trim();
        return json_parse_failure(text, bom, result, guard.too_deep());
    }
    out.swap(scratch.values.front());
    scratch.trim();
    JsonParseOutcome outcome;
    outcome.ok = true;
    return outcome;
}

} // namespace ZuvoSrv
