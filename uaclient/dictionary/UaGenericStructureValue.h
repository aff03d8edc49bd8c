// UaGenericStructureValue: one instance of a structure whose type is known only at run time
// through its UaStructureDefinition: decoded from a binary ExtensionObject, its fields read and
// set by index or name, and encoded back into an ExtensionObject with the type's Default Binary
// encoding id.
#pragma once

#include "uaclient/codec/BinaryReader.h"
#include "uaclient/dictionary/GenericStructureCodec.h"
#include "uaclient/dictionary/UaDataTypeDefinitions.h"
#include "uaclient/types/UaExtensionObject.h"
#include "uaclient/types/UaVariant.h"

#include <string_view>

// A value object: copies are independent; not thread-safe. The definition is shared and
// immutable. Nested structures are looked up through the resolver given at construction.
//
//   UaGenericStructureValue sample(dictionary.find_structure_definition(type), dictionary.resolver());
//   if (sample.set_extension_object(variant.scalar_if<OpcUaType_ExtensionObject>()) ...
class UaGenericStructureValue {
public:
    UaGenericStructureValue() = default; // no definition: every operation answers BadStructureMissing
    explicit UaGenericStructureValue(UaStructureDefinitionPtr definition, UaStructureDefinitionResolver resolve = {},
                                     UaStack::DecodeLimits limits = {});

    // Replaces all fields by those decoded from `object` (a binary body or a decoded known
    // structure). The object's encoding id must be the definition's binary encoding id.
    // On failure the fields keep their values.
    [[nodiscard]] UaStatusCode set_extension_object(const UaExtensionObject& object);
    // Encodes the fields into a binary ExtensionObject with the definition's encoding id.
    [[nodiscard]] UaStatusCode to_extension_object(UaExtensionObject& out) const;

    [[nodiscard]] bool has_definition() const { return definition_ != nullptr; }
    [[nodiscard]] const UaStructureDefinition& definition() const;
    [[nodiscard]] const UaStructureDefinitionPtr& definition_ptr() const { return definition_; }
    [[nodiscard]] std::size_t field_count() const { return fields_.size(); }
    // Index of the first field of that name, or -1.
    [[nodiscard]] int field_index(std::string_view name) const;

    [[nodiscard]] bool is_field_set(std::size_t index) const;
    // The field's value; an empty variant when the field is not set or does not exist.
    [[nodiscard]] const UaVariant& value(std::size_t index) const;
    [[nodiscard]] const UaVariant& value(std::string_view name) const;

    // Sets a field after checking the value against its type (check_field_value). Setting a union
    // choice clears the other choices. BadNotFound for an unknown field.
    [[nodiscard]] UaStatusCode set_field(std::size_t index, UaVariant value);
    [[nodiscard]] UaStatusCode set_field(std::string_view name, UaVariant value);
    // Marks a field as not set (an absent optional field, a union choice not taken; a plain field
    // is then encoded as its type's null value).
    void clear_field(std::size_t index);
    // For unions: 1 + the index of the choice that is set; 0 when none is.
    [[nodiscard]] std::uint32_t switch_value() const;

    [[nodiscard]] const UaStack::StructureFieldValues& fields() const { return fields_; }

private:
    UaStructureDefinitionPtr definition_;
    UaStructureDefinitionResolver resolve_;
    UaStack::DecodeLimits limits_;
    UaStack::StructureFieldValues fields_;
};
