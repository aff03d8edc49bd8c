// Input and output arguments of method calls.
#include "mapping/methods/MethodArguments.h"

#include "connections/services/UaServiceHelper.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/structures/StructureValues.h"
#include "uaclient/codec/ExtensionObjectCodec.h"
#include "uaclient/codec/services/DataTypeDefinitions.h"

#include <limits>
#include <optional>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

constexpr std::int32_t kValueRankScalar = -1;
constexpr std::int32_t kValueRankOneOrMoreDimensions = 0;

// The Arguments of a property's Value (an array of them or a single one) into `out`: Good, or
// why they could not be read: the status of the read, BadTypeMismatch for a value that holds no
// ExtensionObject, BadDecodingError for one that is no Argument. A null node id (no such
// property) gives Good and no arguments.
UaStatusCode read_arguments(const UaSessionPtr& session, const UaNodeId& node, std::vector<UaStack::Argument>& out)
{
    if (node.is_null()) {
        return OpcUa_Good;
    }
    UaDataValues values;
    const UaStatus status = UaServiceHelper().read_attribute(session, node, values, UaStack::AttributeId_Value,
                                                             UaServiceHelper::kRequestCallTimeoutMs);
    if (status.isNotGood()) {
        return status.isBad() ? status.statusCode() : OpcUa_BadUnknownResponse;
    }
    if (values.empty()) {
        return OpcUa_BadUnknownResponse;
    }
    if (ua_is_bad(values.front().statusCode)) {
        return values.front().statusCode;
    }
    const UaVariant& value = values.front().value;
    std::vector<UaExtensionObject> objects;
    if (const auto* array = value.array_if<OpcUaType_ExtensionObject>()) {
        objects = *array;
    } else if (const auto* single = value.scalar_if<OpcUaType_ExtensionObject>()) {
        objects.push_back(*single);
    } else {
        return OpcUa_BadTypeMismatch;
    }
    for (const UaExtensionObject& object : objects) {
        UaStack::Argument argument;
        if (!UaStack::extension_object_to(object, argument)) {
            return OpcUa_BadDecodingError;
        }
        out.push_back(std::move(argument));
    }
    return OpcUa_Good;
}

int argument_builtin_type(const UaStack::Argument& argument)
{
    const UaNodeId& type = argument.dataType;
    if (type.identifier_type() != UaNodeIdType::Numeric || type.numeric() >= 25) {
        return -1;
    }
    return static_cast<int>(type.numeric());
}

// The element count an argument with ArrayDimensions fixes: the product of its dimensions, or
// nothing when none are declared or one of them is 0 (a length left open).
std::optional<std::uint64_t> fixed_element_count(const UaStack::Argument& argument)
{
    if (argument.arrayDimensions.empty()) {
        return std::nullopt;
    }
    std::uint64_t count = 1;
    for (const std::uint32_t dimension : argument.arrayDimensions) {
        if (dimension == 0) {
            return std::nullopt;
        }
        count *= dimension;
        if (count > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return count;
}

// An array variant for an argument of fixed ArrayDimensions must hold exactly that many
// elements: the server relies on the declared length when it reads the input.
bool fits_array_dimensions(const UaStack::Argument& argument, const UaVariant& variant)
{
    const std::optional<std::uint64_t> expected = fixed_element_count(argument);
    if (!expected || !(variant.is_array() || variant.is_matrix())) {
        return true;
    }
    const std::int32_t size = variant.array_size();
    return size >= 0 && static_cast<std::uint64_t>(size) == *expected;
}

// Whether a value of the built-in type reads as a plain host value, which has no parts: a
// number, text, time, Guid, binary or status (not a struct such as a NodeId or LocalizedText,
// and not a Variant, which may hold anything).
bool reads_as_plain_value(int builtInType)
{
    switch (builtInType) {
    case OpcUaType_Boolean:
    case OpcUaType_SByte:
    case OpcUaType_Byte:
    case OpcUaType_Int16:
    case OpcUaType_UInt16:
    case OpcUaType_Int32:
    case OpcUaType_UInt32:
    case OpcUaType_Int64:
    case OpcUaType_UInt64:
    case OpcUaType_Float:
    case OpcUaType_Double:
    case OpcUaType_String:
    case OpcUaType_DateTime:
    case OpcUaType_Guid:
    case OpcUaType_ByteString:
    case OpcUaType_StatusCode: return true;
    default: return false;
    }
}

// Whether the parts below an output argument (`parts`, after its name) can select something of
// the value it declares; true where the declaration does not settle it.
bool declared_output_holds(const UaStack::Argument& argument, const std::string* parts, std::size_t count)
{
    std::size_t used = 0;
    if (argument.valueRank >= 1) {
        const auto dimensions = static_cast<std::size_t>(argument.valueRank);
        for (; used < count && used < dimensions; ++used) {
            std::int64_t index = 0;
            if (!parse_array_index(parts[used], index) || index < 0) {
                return false;
            }
            if (used < argument.arrayDimensions.size() && argument.arrayDimensions[used] != 0 &&
                index >= static_cast<std::int64_t>(argument.arrayDimensions[used])) {
                return false;
            }
        }
        if (used < dimensions) {
            return true; // a row of a matrix
        }
    } else if (argument.valueRank != kValueRankScalar) {
        return true; // a shape the declaration leaves open
    }
    return used == count || !reads_as_plain_value(builtin_type_id(argument.dataType));
}

} // namespace

ExtensionResult input_arguments_to_variants(UaSessionPtr session, const UaNodeId& inputArgumentsNode,
                                            const Value& input, std::vector<UaVariant>& variants)
{
    std::vector<UaStack::Argument> arguments;
    if (const UaStatusCode read = read_arguments(session, inputArgumentsNode, arguments); read != OpcUa_Good) {
        return status_result(read);
    }
    if (inputArgumentsNode.is_null()) {
        return ExtensionResult::Success; // no input arguments
    }
    if (!input.is(ValueType::Struct) && !input.is(ValueType::Map)) {
        return ExtensionResult::InvalidParameter;
    }
    std::vector<UaVariant> converted(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const UaStack::Argument& argument = arguments[i];
        const Value* member = input.find(std::string_view(argument.name.to_utf8()));
        if (member == nullptr) {
            return ExtensionResult::InvalidParameter;
        }
        const int builtIn = argument_builtin_type(argument);
        if (builtIn < 1) {
            return ExtensionResult::NotImplemented;
        }
        // An array argument (one or more dimensions) takes a vector: a single value is not sent,
        // as it is not written to an array variable.
        if (argument.valueRank >= kValueRankOneOrMoreDimensions && !member->is(ValueType::Vector)) {
            return ExtensionResult::InvalidParameter;
        }
        UaVariant& variant = converted[i];
        if (member->is(ValueType::Vector) && argument.valueRank != kValueRankScalar) {
            std::optional<UaVariant> layout = resized_array(builtIn, member->size(), UaVariant());
            if (!layout) {
                return ExtensionResult::NotImplemented;
            }
            variant = std::move(*layout);
        }
        const ExtensionResult code = value_to_variant(session, *member, variant, builtIn, -1);
        if (code == ExtensionResult::NotImplemented || code == ExtensionResult::Structure) {
            return ExtensionResult::NotImplemented;
        }
        if (code != ExtensionResult::Success || !fits_array_dimensions(argument, variant)) {
            return ExtensionResult::InvalidParameter;
        }
    }
    variants = std::move(converted);
    return ExtensionResult::Success;
}

ExtensionResult output_arguments_to_value(UaSessionPtr session, const UaNodeId& outputArgumentsNode, Value& output,
                                          const std::vector<UaVariant>& outputs, bool hasOutputs)
{
    std::vector<UaStack::Argument> arguments;
    if (outputArgumentsNode.is_null() || read_arguments(session, outputArgumentsNode, arguments) != OpcUa_Good) {
        return ExtensionResult::Success;
    }
    if (!output.is(ValueType::Struct)) {
        output = Value(ValueType::Struct);
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Value& member = output.insert_or_update(arguments[i].name.to_utf8(), Value());
        if (hasOutputs) {
            if (i < outputs.size()) {
                variant_to_value(session, member, outputs[i]);
            }
        } else {
            const int builtIn = argument_builtin_type(arguments[i]);
            member.set_type(builtin_type_value_type(session, builtIn < 0 ? 0 : builtIn));
        }
    }
    return ExtensionResult::Success;
}

ExtensionResult check_output_selection(UaSessionPtr session, const UaNodeId& outputArgumentsNode,
                                       const std::vector<std::string>& subElements)
{
    if (subElements.empty()) {
        return ExtensionResult::Success; // the outputs whole
    }
    std::vector<UaStack::Argument> arguments;
    if (const UaStatusCode read = read_arguments(session, outputArgumentsNode, arguments); read != OpcUa_Good) {
        return status_result(read);
    }
    // The outputs' struct keeps the last of several arguments of one name.
    const UaStack::Argument* named = nullptr;
    for (const UaStack::Argument& argument : arguments) {
        if (argument.name.to_utf8() == subElements.front()) {
            named = &argument;
        }
    }
    if (named == nullptr || !declared_output_holds(*named, subElements.data() + 1, subElements.size() - 1)) {
        return ExtensionResult::MemberMissing;
    }
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
