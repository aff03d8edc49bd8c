/*
 * Holds one run-time-typed structure as a vector of optional field values sized to its
 * definition's field list, so slot i always stands for definition field i. An incoming
 * ExtensionObject is checked against the definition's binary encoding id, unwrapped to its body
 * and decoded by decode_structure_body straight into that vector. Outgoing values go through
 * encode_structure_body into a BinaryWriter and are wrapped again with the same encoding id.
 * set_field checks each value with check_field_value and keeps at most one union choice set, which
 * switch_value turns into its 1-based selector. A missing definition or index falls back to shared
 * empty constants or status codes, never an exception.
 */
#include "uaclient/dictionary/UaGenericStructureValue.h"

#include "uaclient/codec/BinaryWriter.h"

namespace {
// value() returns this by reference for absent fields, so it needs static lifetime; a
// namespace-scope const gives it that.
const UaVariant emptyVariant;
const UaStructureDefinition emptyDefinition;
} // namespace

UaGenericStructureValue::UaGenericStructureValue(UaStructureDefinitionPtr definition,
                                                 UaStructureDefinitionResolver resolve, UaStack::DecodeLimits limits)
    : definition_(std::move(definition)), resolve_(std::move(resolve)), limits_(limits)
{
    if (definition_) {
        // One unset slot per declared field. Without a definition fields_ stays empty, so
        // field_count is 0 and every index check fails.
        fields_.resize(definition_->fields.size());
    }
}

const UaStructureDefinition& UaGenericStructureValue::definition() const
{
    return definition_ ? *definition_ : emptyDefinition;
}

int UaGenericStructureValue::field_index(std::string_view name) const
{
    return definition_ ? definition_->field_index(name) : -1;
}

UaStatusCode UaGenericStructureValue::set_extension_object(const UaExtensionObject& object)
{
    if (!definition_) {
        return OpcUa_BadStructureMissing;
    }
    // A null binaryEncodingId skips this check and accepts any encoding id.
    if (!definition_->binaryEncodingId.is_null() && object.encoding_type_id() != definition_->binaryEncodingId) {
        return OpcUa_BadTypeMismatch;
    }
    std::vector<std::uint8_t> body;
    if (const UaStatusCode status = UaStack::extension_object_body(object, body); !ua_is_good(status)) {
        return status;
    }
    // Decodes under the limits given at construction, resolving nested structure types through
    // resolve_.
    return UaStack::decode_structure_body(body, *definition_, resolve_, limits_, fields_);
}

UaStatusCode UaGenericStructureValue::to_extension_object(UaExtensionObject& out) const
{
    if (!definition_) {
        return OpcUa_BadStructureMissing;
    }
    UaStack::BinaryWriter writer;
    // Only maxNestingDepth of the stored limits applies when encoding.
    const UaStatusCode status =
        UaStack::encode_structure_body(writer, *definition_, resolve_, fields_, limits_.maxNestingDepth);
    if (!ua_is_good(status)) {
        return status;
    }
    out = UaExtensionObject::from_binary(definition_->binaryEncodingId, UaByteString(writer.take()));
    return OpcUa_Good;
}

bool UaGenericStructureValue::is_field_set(std::size_t index) const
{
    return index < fields_.size() && fields_[index].has_value();
}

const UaVariant& UaGenericStructureValue::value(std::size_t index) const
{
    return is_field_set(index) ? *fields_[index] : emptyVariant;
}

const UaVariant& UaGenericStructureValue::value(std::string_view name) const
{
    const int index = field_index(name);
    // The sign is tested before the cast, because casting -1 to size_t would give a huge index.
    return index < 0 ? emptyVariant : value(static_cast<std::size_t>(index));
}

UaStatusCode UaGenericStructureValue::set_field(std::size_t index, UaVariant value)
{
    if (!definition_) {
        return OpcUa_BadStructureMissing;
    }
    if (index >= fields_.size()) {
        return OpcUa_BadNotFound;
    }
    if (const UaStatusCode status = UaStack::check_field_value(definition_->fields[index], value, resolve_, limits_);
        !ua_is_good(status)) {
        return status;
    }
    // The type check has already run, so a rejected value leaves the current union choice in
    // place; only an accepted one clears every choice before it is stored.
    if (definition_->is_union()) {
        for (auto& field : fields_) {
            field.reset();
        }
    }
    fields_[index] = std::move(value);
    return OpcUa_Good;
}

UaStatusCode UaGenericStructureValue::set_field(std::string_view name, UaVariant value)
{
    if (!definition_) {
        return OpcUa_BadStructureMissing;
    }
    const int index = field_index(name);
    return index < 0 ? OpcUa_BadNotFound : set_field(static_cast<std::size_t>(index), std::move(value));
}

void UaGenericStructureValue::clear_field(std::size_t index)
{
    if (index < fields_.size()) {
        fields_[index].reset();
    }
}

std::uint32_t UaGenericStructureValue::switch_value() const
{
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].has_value()) {
            // Example: with only field 2 set in a three-choice union this returns 3. If several
            // fields are set, the lowest index wins.
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    return 0;
}
