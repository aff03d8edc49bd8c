#include "extension/symbols/SymbolListShape.h"

namespace ZuvoOpcUa {

namespace {

ZuvoSrv::Value& struct_member(ZuvoSrv::Value& parent, const char* name)
{
    ZuvoSrv::Value& member = parent.insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    if (!member.is(ZuvoSrv::ValueType::Struct) && !member.is(ZuvoSrv::ValueType::Map)) {
        member = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    return member;
}

} // namespace

ZuvoSrv::Value& ensure_property_object(const std::string& name, ZuvoSrv::Value& schema)
{
    if (!schema.is(ZuvoSrv::ValueType::Struct)) {
        ZuvoSrv::Value converted(ZuvoSrv::ValueType::Struct);
        // A map keeps its members (the pass's read value starts as one).
        for (auto it = schema.begin(); it != schema.end(); ++it) {
            converted.insert(it.name(), *it);
        }
        schema = std::move(converted);
    }
    ZuvoSrv::Value& properties = struct_member(schema, "properties");
    ZuvoSrv::Value& property = struct_member(properties, name.c_str());
    property.insert("allowMapping", ZuvoSrv::Value(false));
    return struct_member(property, "properties");
}

ZuvoSrv::Value namespace_property(const std::string& definitionName)
{
    ZuvoSrv::Value noMapping(ZuvoSrv::ValueType::Struct);
    noMapping.insert("allowMapping", ZuvoSrv::Value(false));
    ZuvoSrv::Value reference(ZuvoSrv::ValueType::Struct);
    reference.insert("$ref", ZuvoSrv::Value("#/definitions/" + definitionName));
    ZuvoSrv::Value allOf(ZuvoSrv::ValueType::Vector);
    allOf << std::move(noMapping);
    allOf << std::move(reference);
    ZuvoSrv::Value property(ZuvoSrv::ValueType::Struct);
    property.insert("allOf", std::move(allOf));
    return property;
}

} // namespace ZuvoOpcUa
