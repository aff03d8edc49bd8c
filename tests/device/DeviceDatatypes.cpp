#include "tests/device/DeviceDatatypes.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

namespace ZuvoOxa::testing {

namespace {

using rapidjson::Value;

std::string text(const Value& object, const char* key, const std::string& fallback = {})
{
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString()) : fallback;
}

template <class T>
T number(const Value& object, const char* key, T fallback = 0)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return fallback;
    if (it->value.IsInt64()) return static_cast<T>(it->value.GetInt64());
    if (it->value.IsUint64()) return static_cast<T>(it->value.GetUint64());
    return fallback;
}

bool flag(const Value& object, const char* key)
{
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

SymbolAttributes attributes(const Value& object)
{
    SymbolAttributes result;
    const auto it = object.FindMember("attributes");
    if (it == object.MemberEnd() || !it->value.IsObject()) return result;
    for (auto a = it->value.MemberBegin(); a != it->value.MemberEnd(); ++a)
        result.add(a->name.GetString(), a->value.IsString() ? a->value.GetString() : "");
    return result;
}

const Value* list(const Value& object, const char* key)
{
    const auto it = object.FindMember(key);
    return it != object.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

DatatypeEntry read_datatype(const Value& d)
{
    DatatypeEntry e;
    e.name = text(d, "name");
    e.typeText = text(d, "typeText", e.name);
    e.size = number<std::uint32_t>(d, "size");
    e.kind = number<OxaValueKind>(d, "kind");
    e.id = number<OxaDatatypeId>(d, "id");
    e.entryFlags = number<std::uint32_t>(d, "entryFlags", EntryFlag::New);
    e.attributes = attributes(d);
    if (const Value* items = list(d, "subItems"))
        for (const Value& m : items->GetArray())
            e.subItems.push_back({text(m, "name"), text(m, "type"), number<std::int32_t>(m, "offset"),
                                  number<std::int32_t>(m, "size"), 0, attributes(m)});
    if (const Value* methods = list(d, "methods"))
        for (const Value& m : methods->GetArray()) {
            MethodInfo method;
            method.name = text(m, "name");
            method.returnType = text(m, "returnType");
            if (const Value* parameters = list(m, "parameters"))
                for (const Value& p : parameters->GetArray())
                    method.parameters.push_back(
                        {text(p, "name"), text(p, "type"), number<std::uint32_t>(p, "flags"), 0, {}});
            e.methods.push_back(std::move(method));
        }
    if (const Value* properties = list(d, "properties"))
        for (const Value& p : properties->GetArray()) {
            PropertyInfo property;
            property.name = text(p, "name");
            property.typeText = text(p, "type");
            property.hasGetter = flag(p, "getter");
            property.hasSetter = flag(p, "setter");
            e.properties.push_back(std::move(property));
        }
    if (const Value* values = list(d, "enumValues"))
        for (const Value& v : values->GetArray())
            e.enumValues.push_back({number<std::int64_t>(v, "value"), text(v, "name")});
    if (const Value* dimensions = list(d, "dimensions"))
        for (const Value& dim : dimensions->GetArray())
            if (dim.IsArray() && dim.Size() == 2) e.array.dimensions.push_back({dim[0].GetInt(), dim[1].GetUint64()});
    e.array.baseType = text(d, "baseType");
    e.array.compute_element_count();
    return e;
}

} // namespace

bool load_description_types(const std::string& path, DeviceDescriptionTypes& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    rapidjson::Document document;
    document.Parse(content.str().c_str());
    if (document.HasParseError() || !document.IsObject()) {
        error = path + ": not a JSON object";
        return false;
    }
    out = {};
    if (const Value* types = list(document, "datatypes"))
        for (const Value& d : types->GetArray()) {
            if (!d.IsObject() || text(d, "name").empty()) {
                error = path + ": a datatype without a name";
                return false;
            }
            out.datatypes.push_back(read_datatype(d));
        }
    if (const Value* symbols = list(document, "symbols"))
        for (const Value& s : symbols->GetArray())
            out.symbolNames.push_back(text(s, "name"));
    return true;
}

void store_datatypes(OxaSymbolProvider& provider, RuntimeConfig& runtime, const std::vector<DatatypeEntry>& types)
{
    for (const DatatypeEntry& e : types)
        provider.insert_or_assign_datatype(runtime, e, true);
}

} // namespace ZuvoOxa::testing
