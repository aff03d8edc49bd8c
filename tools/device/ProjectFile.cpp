#include "tools/device/ProjectFile.h"

#include "device/symbols/types/DatatypeIds.h"
#include "jsonschema/codec/JsonText.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace ZuvoOxa::tools {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

bool is_object(const Value& value)
{
    return value.is(ValueType::Struct) || value.is(ValueType::Map);
}

bool text_member(const Value& object, const char* name, std::string& out)
{
    const Value* member = object.find(name);
    if (member == nullptr)
        return true;
    if (!member->is(ValueType::String))
        return false;
    out = member->as_string();
    return true;
}

// Reads a number member into out when present; false when present but not a number in range.
bool bounded_member(const Value& object, const char* name, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    if (object.find(name) == nullptr)
        return true;
    std::int64_t number = 0;
    if (!number_member(object, name, number) || number < low || number > high)
        return false;
    out = number;
    return true;
}

class Reader {
public:
    Reader(std::string where, std::string& error) : where_(std::move(where)), error_(error) {}

    bool fail(const std::string& place, const std::string& problem)
    {
        error_ = where_ + ": " + place + ": " + problem;
        return false;
    }

    bool read_member(const Value& item, const std::string& place, SubItem& member)
    {
        if (!is_object(item))
            return fail(place, "must be an object");
        if (!text_member(item, "name", member.name) || member.name.empty())
            return fail(place + ".name", "must be a non-empty text");
        if (!text_member(item, "type", member.typeName) || member.typeName.empty())
            return fail(place + ".type", "must be a non-empty text");
        std::int64_t offset = 0;
        std::int64_t size = 0;
        if (!bounded_member(item, "offset", 0, std::numeric_limits<std::int32_t>::max(), offset))
            return fail(place + ".offset", "must be a number from 0 to 2147483647");
        if (!bounded_member(item, "size", 0, std::numeric_limits<std::int32_t>::max(), size))
            return fail(place + ".size", "must be a number from 0 to 2147483647");
        member.offset = static_cast<std::int32_t>(offset);
        member.size = static_cast<std::int32_t>(size);
        return read_attributes(item, place, member.attributes);
    }

    bool read_attributes(const Value& item, const std::string& place, SymbolAttributes& attributes)
    {
        const Value* list = item.find("attributes");
        if (list == nullptr)
            return true;
        if (!is_object(*list))
            return fail(place + ".attributes", "must be an object of texts");
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (!(*it).is(ValueType::String))
                return fail(place + ".attributes." + it.name(), "must be a text");
            attributes.add(it.name(), (*it).as_string());
        }
        return true;
    }

    bool read_datatype(const Value& item, const std::string& place, DatatypeEntry& entry)
    {
        if (!is_object(item))
            return fail(place, "must be an object");
        if (!text_member(item, "name", entry.name) || entry.name.empty())
            return fail(place + ".name", "must be a non-empty text");
        entry.typeText = entry.name;
        std::int64_t size = 0;
        if (!bounded_member(item, "size", 1, std::numeric_limits<std::int32_t>::max(), size) || size == 0)
            return fail(place + ".size", "must be a number from 1 to 2147483647");
        entry.size = static_cast<std::uint32_t>(size);
        entry.complete = true;
        if (!read_attributes(item, place, entry.attributes))
            return false;

        const Value* members = item.find("members");
        const Value* values = item.find("enum");
        const Value* dimensions = item.find("dimensions");
        if ((members != nullptr) + (values != nullptr) + (dimensions != nullptr) != 1)
            return fail(place, "needs exactly one of members, enum and dimensions");

        if (members != nullptr) {
            if (!members->is(ValueType::Vector))
                return fail(place + ".members", "must be a list");
            entry.id = DatatypeIdValue::BigType;
            entry.kind = ValueKind::Struct;
            const Value* isUnion = item.find("union");
            if (isUnion != nullptr && isUnion->is(ValueType::Bool) && isUnion->as_bool())
                entry.entryFlags |= EntryFlag::Union;
            std::size_t i = 0;
            for (auto it = members->begin_vector(); it != members->end_vector(); ++it, ++i) {
                SubItem member;
                if (!read_member(*it, place + ".members[" + std::to_string(i) + "]", member))
                    return false;
                entry.subItems.push_back(std::move(member));
            }
            return true;
        }
        if (values != nullptr) {
            // An enumeration over a base type ("type", INT when not given).
            std::string base = "INT";
            if (!text_member(item, "type", base))
                return fail(place + ".type", "must be a text");
            OxaValueKind kind = 0;
            OxaDatatypeId id = 0;
            if (datatype_id_from_name(static_cast<std::int32_t>(entry.size), base.c_str(), kind, id) != 0 || id == 0)
                return fail(place + ".type", "must be an integer base type of the datatype's size");
            entry.typeText = base;
            entry.id = id;
            entry.kind = kind;
            if (!is_object(*values))
                return fail(place + ".enum", "must be an object of names and numbers");
            for (auto it = values->begin(); it != values->end(); ++it) {
                if (!(*it).is(ValueType::Int) && !(*it).is(ValueType::Int64))
                    return fail(place + ".enum." + it.name(), "must be an integer");
                entry.enumValues.push_back({(*it).as_int64(), it.name()});
            }
            return true;
        }
        // An array: "dimensions" [[lower bound, element count], ...] of "elementType".
        if (!text_member(item, "elementType", entry.array.baseType) || entry.array.baseType.empty())
            return fail(place + ".elementType", "must be a non-empty text");
        if (!dimensions->is(ValueType::Vector) || dimensions->empty())
            return fail(place + ".dimensions", "must be a list of [lower bound, element count] pairs");
        for (auto it = dimensions->begin_vector(); it != dimensions->end_vector(); ++it) {
            const Value& pair = *it;
            if (!pair.is(ValueType::Vector) || pair.size() != 2 || !pair[0].is(ValueType::Int) ||
                !pair[1].is(ValueType::Int) || pair[1].as_int() <= 0)
                return fail(place + ".dimensions", "must be a list of [lower bound, element count] pairs");
            entry.array.dimensions.push_back({pair[0].as_int(), static_cast<std::uint64_t>(pair[1].as_int())});
        }
        entry.array.compute_element_count();
        entry.kind = ValueKind::Vector;
        OxaValueKind elementKind = 0;
        OxaDatatypeId elementId = 0;
        datatype_id_from_name(-1, entry.array.baseType.c_str(), elementKind, elementId);
        entry.id = elementId != 0 ? elementId : DatatypeIdValue::BigType;
        return true;
    }

private:
    std::string where_;
    std::string& error_;
};

} // namespace

bool number_member(const Value& object, const char* name, std::int64_t& out)
{
    const Value* member = object.find(name);
    if (member == nullptr)
        return false;
    if (member->is(ValueType::Int) || member->is(ValueType::Int64)) {
        out = member->as_int64();
        return true;
    }
    if (!member->is(ValueType::String))
        return false;
    const std::string text = member->as_string();
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 16)
        return false;
    std::int64_t value = 0;
    std::size_t used = 0;
    try {
        value = static_cast<std::int64_t>(std::stoull(digits, &used, hex ? 16 : 10));
    } catch (const std::exception&) {
        return false;
    }
    if (used != digits.size() || digits[0] == '-' || digits[0] == '+')
        return false;
    out = value;
    return true;
}

bool read_project(const Value& root, const std::string& where, ProjectFile& project, std::string& error)
{
    Reader reader(where, error);
    if (!is_object(root))
        return reader.fail("the file", "must hold a JSON object");
    if (!text_member(root, "name", project.runtimeName))
        return reader.fail("name", "must be a text");
    std::int64_t port = project.runtimePort;
    if (!bounded_member(root, "runtimePort", 1, 65535, port))
        return reader.fail("runtimePort", "must be a number from 1 to 65535");
    project.runtimePort = static_cast<std::uint16_t>(port);

    if (const Value* symbols = root.find("symbols")) {
        if (!symbols->is(ValueType::Vector))
            return reader.fail("symbols", "must be a list");
        std::size_t i = 0;
        for (auto it = symbols->begin_vector(); it != symbols->end_vector(); ++it, ++i) {
            std::string name;
            if (!is_object(*it) || !text_member(*it, "name", name) || name.empty())
                return reader.fail("symbols[" + std::to_string(i) + "].name", "must be a non-empty text");
            project.symbols.push_back(std::move(name));
        }
    }
    if (const Value* datatypes = root.find("datatypes")) {
        if (!datatypes->is(ValueType::Vector))
            return reader.fail("datatypes", "must be a list");
        std::size_t i = 0;
        for (auto it = datatypes->begin_vector(); it != datatypes->end_vector(); ++it, ++i) {
            DatatypeEntry entry;
            if (!reader.read_datatype(*it, "datatypes[" + std::to_string(i) + "]", entry))
                return false;
            project.datatypes.push_back(std::move(entry));
        }
    }
    return true;
}

bool read_project_file(const std::string& fileName, ProjectFile& project, std::string& error)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        error = fileName + ": cannot be read";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Value root;
    const ZuvoSrv::ResultPair parsed = ZuvoSrv::value_from_json_text(text.str(), root, fileName);
    if (parsed.result() != 0) {
        error = parsed.text();
        return false;
    }
    return read_project(root, fileName, project, error);
}

} // namespace ZuvoOxa::tools
