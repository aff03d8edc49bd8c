// Hand-built definitions of the structure test types (tests/peer/make-structure-vectors.js,
// namespace 1) and the node-opcua vectors encoded under them.
#pragma once

#include "uaclient/dictionary/UaDataTypeDefinitions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace UaDictionaryTest {

using Bytes = std::vector<std::uint8_t>;

UaStructureField builtin_field(std::string name, OpcUa_BuiltInType type, bool isArray = false, bool isOptional = false);
UaStructureField structure_field(std::string name, UaNodeId dataType, bool isArray = false, bool isOptional = false);

// The types by DataType NodeId, with a resolver over them.
class TypeTable {
public:
    TypeTable(); // PointType, RouteType, OptionalType, ChoiceType, MixedType
    void add(UaStructureDefinition definition);
    [[nodiscard]] UaStructureDefinitionPtr get(const std::string& name) const;
    [[nodiscard]] UaStructureDefinitionResolver resolver() const;

private:
    std::shared_ptr<std::map<UaNodeId, UaStructureDefinitionPtr>> byId_ =
        std::make_shared<std::map<UaNodeId, UaStructureDefinitionPtr>>();
    std::map<std::string, UaStructureDefinitionPtr> byName_;
};

// DataType i=<id>, Default Binary i=<id + 1>, both in namespace 1.
UaStructureDefinition make_definition(std::string name, std::uint32_t id, UaStack::StructureType type,
                                      std::vector<UaStructureField> fields);

struct StructureVector {
    std::string type;
    std::string name;
    Bytes bytes; // a whole binary ExtensionObject
};
// tests/uaclient/dictionary/data/structure-vectors.txt; fails the calling test when unreadable.
const std::vector<StructureVector>& structure_vectors();
const StructureVector& structure_vector(const std::string& type, const std::string& name);

Bytes from_hex(const std::string& hex);
std::string to_hex(std::span<const std::uint8_t> bytes);

} // namespace UaDictionaryTest
