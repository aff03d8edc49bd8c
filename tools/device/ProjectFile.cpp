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

bool is_object(const Value& value) { return value.is(ValueType::Struct) || value.is(ValueType::Map); }

bool text_member(const Value& object, const char* name, std::string& out)
{
    const Value* member = object.find(name);
    if (member == nullptr) return true;
    if (!member->is(ValueType::String)) return false;
    out = member->as_string();
    return true;
}

// Reads a number member into out when present; false when present but not a number in range.
bool bounded_member(const Value& object, const char* name, std::int64_t low, std::int64_t high, std::int64_t& out)
{
    if (object.find(name) == nullptr) return true;
    std::int64_t number = 0;
    if (!number_member(object, name, number) || number < low || number > high) return false;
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
        if (!is_object(item)) return fail(place, "must be an object");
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
        if (list == nullptr) return true;
        if (!is_object(*list)) return fail(place + ".attributes", "must be an object of texts");
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (!(*it).is(ValueType::String)) return fail(place + ".attributes." + it.name(), "must be a text");
            attributes.add(it.name(), (*it).as_string());
        }
        return true;
    }

    // A list member: null when absent; false (with the message) when present but no list.
    bool list_member(const Value& item, const char* name, const std::string& place, const Value*& list)
    {
        list = item.find(name);
        if (list != nullptr && !list->is(ValueType::Vector)) return fail(place + "." + name, "must be a list");
        return true;
    }

    bool read_method(const Value& item, const std::string& place, MethodInfo& method)
    {
        if (!is_object(item) || !text_member(item, "name", method.name) || method.name.empty())
            return fail(place + ".name", "must be a non-empty text");
        if (!text_member(item, "returnType", method.returnType)) return fail(place + ".returnType", "must be a text");
        const Value* parameters = nullptr;
        if (!list_member(item, "parameters", place, parameters)) return false;
        for (std::size_t i = 0; parameters && i < parameters->size(); ++i) {
            const Value& item = *parameters->find(i);
            const std::string where = place + ".parameters[" + std::to_string(i) + "]";
            MethodParameter parameter;
            std::int64_t flags = 0;
            if (!is_object(item) || !text_member(item, "name", parameter.name) ||
                !text_member(item, "type", parameter.typeText) || parameter.name.empty() || parameter.typeText.empty())
                return fail(where, "needs a name and a type");
            if (!bounded_member(item, "flags", 0, 3, flags))
                return fail(where + ".flags", "must be 1 (input), 2 (output) or 3 (in-out)");
            parameter.flags = static_cast<std::uint32_t>(flags);
            method.parameters.push_back(std::move(parameter));
        }
        return true;
    }

    bool read_property(const Value& item, const std::string& place, PropertyInfo& property)
    {
        if (!is_object(item) || !text_member(item, "name", property.name) || property.name.empty() ||
            !text_member(item, "type", property.typeText) || property.typeText.empty())
            return fail(place, "needs a name and a type");
        property.hasGetter = item["getter"].is(ValueType::Bool) && item["getter"].as_bool();
        property.hasSetter = item["setter"].is(ValueType::Bool) && item["setter"].as_bool();
        return read_attributes(item, place, property.attributes);
    }

    // The datatype form of the device description (docs/device-description.md, "Datatypes").
    bool read_datatype(const Value& item, const std::string& place, DatatypeEntry& entry)
    {
        if (!is_object(item)) return fail(place, "must be an object");
        if (!text_member(item, "name", entry.name) || entry.name.empty())
            return fail(place + ".name", "must be a non-empty text");
        entry.typeText = entry.name;
        if (!text_member(item, "typeText", entry.typeText)) return fail(place + ".typeText", "must be a text");
        std::int64_t size = 0;
        std::int64_t kind = 0;
        std::int64_t id = 0;
        std::int64_t flags = EntryFlag::New;
        if (!bounded_member(item, "size", 0, std::numeric_limits<std::int32_t>::max(), size))
            return fail(place + ".size", "must be a number from 0 to 2147483647");
        if (!bounded_member(item, "kind", 0, 256, kind))
            return fail(place + ".kind", "must be a host value type number");
        if (!bounded_member(item, "id", 0, 0xFFFFFFFFll, id)) return fail(place + ".id", "must be a datatype id");
        if (!bounded_member(item, "entryFlags", 0, 0xFFFFFFFFll, flags))
            return fail(place + ".entryFlags", "must be a number");
        entry.size = static_cast<std::uint32_t>(size);
        entry.kind = static_cast<OxaValueKind>(kind);
        entry.id = static_cast<OxaDatatypeId>(id);
        entry.entryFlags = static_cast<std::uint32_t>(flags);
        if (!read_attributes(item, place, entry.attributes)) return false;

        const Value* list = nullptr;
        if (!list_member(item, "subItems", place, list)) return false;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            SubItem member;
            if (!read_member(*list->find(i), place + ".subItems[" + std::to_string(i) + "]", member)) return false;
            entry.subItems.push_back(std::move(member));
        }
        if (!list_member(item, "methods", place, list)) return false;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            MethodInfo method;
            if (!read_method(*list->find(i), place + ".methods[" + std::to_string(i) + "]", method)) return false;
            entry.methods.push_back(std::move(method));
        }
        if (!list_member(item, "properties", place, list)) return false;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            PropertyInfo property;
            if (!read_property(*list->find(i), place + ".properties[" + std::to_string(i) + "]", property))
                return false;
            entry.properties.push_back(std::move(property));
        }
        if (!list_member(item, "enumValues", place, list)) return false;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            const Value& value = *list->find(i);
            EnumValue item;
            std::int64_t number = 0;
            if (!is_object(value) || !text_member(value, "name", item.name) || item.name.empty() ||
                !number_member(value, "value", number))
                return fail(place + ".enumValues[" + std::to_string(i) + "]", "needs a name and an integer value");
            item.value = number;
            entry.enumValues.push_back(std::move(item));
        }
        if (!list_member(item, "dimensions", place, list)) return false;
        for (std::size_t i = 0; list && i < list->size(); ++i) {
            const Value& pair = *list->find(i);
            if (!pair.is(ValueType::Vector) || pair.size() != 2 || !pair[0].is(ValueType::Int) ||
                !pair[1].is(ValueType::Int) || pair[1].as_int() < 0)
                return fail(place + ".dimensions", "must be a list of [lower bound, element count] pairs");
            entry.array.dimensions.push_back({pair[0].as_int(), static_cast<std::uint64_t>(pair[1].as_int())});
        }
        if (!text_member(item, "baseType", entry.array.baseType)) return fail(place + ".baseType", "must be a text");
        entry.array.compute_element_count();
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
    if (member == nullptr) return false;
    if (member->is(ValueType::Int) || member->is(ValueType::Int64)) {
        out = member->as_int64();
        return true;
    }
    if (!member->is(ValueType::String)) return false;
    const std::string text = member->as_string();
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 16) return false;
    std::int64_t value = 0;
    std::size_t used = 0;
    try {
        value = static_cast<std::int64_t>(std::stoull(digits, &used, hex ? 16 : 10));
    } catch (const std::exception&) {
        return false;
    }
    if (used != digits.size() || digits[0] == '-' || digits[0] == '+') return false;
    out = value;
    return true;
}

bool read_project(const Value& root, const std::string& where, ProjectFile& project, std::string& error)
{
    Reader reader(where, error);
    if (!is_object(root)) return reader.fail("the file", "must hold a JSON object");
    if (!text_member(root, "name", project.runtimeName)) return reader.fail("name", "must be a text");
    std::int64_t port = project.runtimePort;
    if (!bounded_member(root, "runtimePort", 1, 65535, port))
        return reader.fail("runtimePort", "must be a number from 1 to 65535");
    project.runtimePort = static_cast<std::uint16_t>(port);

    if (const Value* symbols = root.find("symbols")) {
        if (!symbols->is(ValueType::Vector)) return reader.fail("symbols", "must be a list");
        std::size_t i = 0;
        for (auto it = symbols->begin_vector(); it != symbols->end_vector(); ++it, ++i) {
            std::string name;
            if (!is_object(*it) || !text_member(*it, "name", name) || name.empty())
                return reader.fail("symbols[" + std::to_string(i) + "].name", "must be a non-empty text");
            project.symbols.push_back(std::move(name));
        }
    }
    if (const Value* datatypes = root.find("datatypes")) {
        if (!datatypes->is(ValueType::Vector)) return reader.fail("datatypes", "must be a list");
        std::size_t i = 0;
        for (auto it = datatypes->begin_vector(); it != datatypes->end_vector(); ++it, ++i) {
            DatatypeEntry entry;
            if (!reader.read_datatype(*it, "datatypes[" + std::to_string(i) + "]", entry)) return false;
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
