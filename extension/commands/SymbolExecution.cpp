// Execution of queued symbol commands: attribute maps, Variable reads and writes (structures
// included), object trees and object writes, and method calls.
#include "extension/commands/SymbolExecution.h"

#include "connections/services/UaServiceHelper.h"
#include "extension/commands/BatchedReads.h"
#include "extension/commands/MethodCalls.h"
#include "extension/commands/SubElementSelection.h"
#include "extension/commands/SymbolMapping.h"
#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/objects/ObjectTree.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/structures/StructureValues.h"
#include "mapping/values/BuiltinValueConversion.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

namespace ZuvoOpcUa {

namespace {

using UaStack::masked;

// The value of a one-node read into `value`: 0, or the masked status of the call or of the
// value itself.
ExtensionResult single_result(const UaStatus& status, UaDataValues& values, UaVariant& value)
{
    if (status.isBad()) {
        return status_result(status.statusCode());
    }
    if (values.empty()) {
        return status_result(OpcUa_BadUnknownResponse);
    }
    if (ua_is_bad(values.front().statusCode)) {
        return status_result(values.front().statusCode);
    }
    value = std::move(values.front().value);
    return ExtensionResult::Success;
}

// The node's Value attribute into `value`, as single_result answers.
ExtensionResult read_current_value(const UaSessionPtr& session, const UaNodeId& node, std::uint32_t readTimeoutMs,
                                   UaVariant& value)
{
    UaDataValues values;
    const UaStatus status =
        UaServiceHelper().read_attribute(session, node, values, UaStack::AttributeId_Value, readTimeoutMs);
    return single_result(status, values, value);
}

// A read of a node without CurrentRead in its AccessLevel.
constexpr ExtensionResult kResultNotReadable = status_result(OpcUa_BadNotReadable);

// The result string of a write to such a node.
constexpr const char* kWrittenNotReadable = "written; the value cannot be read back (BadNotReadable)";

bool has_write_value(const ZuvoSrv::Command& command)
{
    const ZuvoSrv::Value* value = command.write_value();
    return value != nullptr && value->type() != ZuvoSrv::ValueType::Null;
}

// The attribute map; when not one attribute could be read, the first failure.
ExtensionResult read_node_attributes(ZuvoSrv::Command& command, const UaSessionPtr& session, const UaNodeId& node)
{
    static constexpr std::pair<const char*, std::uint32_t> kAttributes[] = {
        {"NodeClass", UaStack::AttributeId_NodeClass},
        {"DisplayName", UaStack::AttributeId_DisplayName},
        {"Description", UaStack::AttributeId_Description},
        {"DataType", UaStack::AttributeId_DataType},
        {"AccessLevel", UaStack::AttributeId_AccessLevel}};
    ZuvoSrv::Value map(ZuvoSrv::ValueType::Struct);
    for (const char* name : {"DisplayName", "Description", "NodeClass", "DataType", "AccessLevel"}) {
        map.insert(name, ZuvoSrv::Value());
    }
    const UaServiceHelper helper;
    UaStatusCode firstFailure = OpcUa_Good;
    bool anyRead = false;
    for (const auto& [name, attribute] : kAttributes) {
        UaDataValues values;
        const UaStatus status =
            helper.read_attribute(session, node, values, attribute, UaServiceHelper::kRequestCallTimeoutMs);
        UaStatusCode failure = status.isBad() ? status.statusCode() : OpcUa_Good;
        if (failure == OpcUa_Good) {
            failure = values.empty() ? OpcUa_BadUnknownResponse
                                     : (ua_is_bad(values.front().statusCode) ? values.front().statusCode : OpcUa_Good);
        }
        if (failure == OpcUa_Good) {
            anyRead = true;
            if (ZuvoSrv::Value* member = map.find(std::string_view(name))) {
                variant_to_value(session, *member, values.front().value);
            }
        } else if (firstFailure == OpcUa_Good) {
            firstFailure = failure;
        }
    }
    command.set_read_value(map);
    return anyRead ? ExtensionResult::Success : status_result(firstFailure);
}

ExtensionResult execute_variable_command(PendingSymbolRead& record, ZuvoSrv::Command& command,
                                         const UaSessionPtr& session)
{
    // The batch's value is the record's own: worked on in place.
    UaVariant& working = record.value;
    if (has_write_value(command)) {
        const std::uint32_t readTimeoutMs = read_timeout_ms(*record.connection);
        const ExtensionResult result =
            write_variable_value(session, record.node(), *command.write_value(), readTimeoutMs, record.sub_elements());
        if (result != ExtensionResult::Success) {
            return result;
        }
        // The answer is what the server holds now; a read-back that fails answers its status
        // rather than the value from before the write. A node that cannot be read at all (no
        // CurrentRead) has been written, and the answer says that its value cannot be read back.
        ExtensionResult readBack = status_result(record.valueStatus);
        if (readBack != kResultNotReadable) {
            readBack = read_current_value(session, record.node(), readTimeoutMs, working);
        }
        if (readBack == kResultNotReadable) {
            command.set_result_string(kWrittenNotReadable);
            return ExtensionResult::Success;
        }
        if (readBack != ExtensionResult::Success) {
            return readBack;
        }
    }
    if (working.is_empty()) {
        return ExtensionResult::Success;
    }
    const ExtensionResult result = variant_to_value(session, *command.read_value(), working);
    if (result == ExtensionResult::Structure || result == ExtensionResult::StructureType) {
        // A structure: through its definition, or as the tree of the node's children.
        return read_node_tree(session, record.node(), *command.read_value(), record.node(),
                              record.connection->advanced_settings(), record.connection->shared_from_this(), false);
    }
    return result;
}

// The browse name before the method in the command's symbol path, unescaped.
std::string path_parent_name(const PendingSymbolRead& record, const ZuvoSrv::Command& command)
{
    const std::vector<std::string> tokens = symbol_text_tokens(symbol_text(command.mapping(), command.path()));
    const std::size_t used = tokens.size() - std::min(tokens.size(), record.sub_elements().size());
    if (used < 2) {
        return {};
    }
    std::string name = tokens[used - 2];
    unescape_name_segment(record.connection->advanced_settings(), name);
    return name;
}

ExtensionResult execute_object_command(PendingSymbolRead& record, ZuvoSrv::Command& command,
                                       const UaSessionPtr& session)
{
    const auto settings = record.connection->advanced_settings();
    if (has_write_value(command)) {
        const ExtensionResult written = write_object_members(session, record.node(), *command.write_value(), settings,
                                                             read_timeout_ms(*record.connection));
        if (written != ExtensionResult::Success) {
            return written;
        }
    }
    command.set_read_value(ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    return read_node_tree(session, record.node(), *command.read_value(), record.node(), settings,
                          record.connection->shared_from_this(), false);
}

ExtensionResult write_object_members_at(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                        const std::shared_ptr<const AdvancedSettings>& settings,
                                        std::uint32_t readTimeoutMs, int depth)
{
    if (depth > kMaxTreeDepth) {
        return ExtensionResult::Fail;
    }
    const UaServiceHelper helper;
    UaReferenceDescriptions references;
    UaByteString continuationPoint;
    const UaStatus browseStatus = helper.browse_node(session, node, references, continuationPoint);
    if (browseStatus.isBad()) {
        return status_result(browseStatus.statusCode());
    }
    for (int batch = 0; batch < kMaxBrowseBatches; ++batch) {
        UaDataValues nodeClass;
        const UaStatus classStatus =
            helper.read_attribute(session, node, nodeClass, UaStack::AttributeId_NodeClass, readTimeoutMs);
        if (classStatus.isGood() && !nodeClass.empty()) {
            for (const auto& reference : references) {
                const ZuvoSrv::Value* member = value.find(std::string_view(reference.browseName.name().to_utf8()));
                if (member == nullptr) {
                    continue;
                }
                const UaNodeId& child = reference.nodeId.node_id();
                ExtensionResult result = ExtensionResult::UnsupportedTypeId;
                if (reference.nodeClass == UaStack::NodeClass::Object) {
                    result = write_object_members_at(session, child, *member, settings, readTimeoutMs, depth + 1);
                } else if (reference.nodeClass == UaStack::NodeClass::Variable) {
                    result = write_variable_value(session, child, *member, readTimeoutMs);
                }
                if (result != ExtensionResult::Success) {
                    return result;
                }
            }
        }
        if (continuationPoint.is_empty()) {
            break;
        }
        references.clear();
        const UaStatus nextStatus = helper.browse_next(session, node, references, continuationPoint);
        if (masked(nextStatus.statusCode()) == OpcUa_BadContinuationPointInvalid) {
            helper.release_continuation_point(session, references, continuationPoint);
            references.clear();
            continuationPoint = UaByteString();
            if (helper.browse_node(session, node, references, continuationPoint).isBad()) {
                break;
            }
            if (!continuationPoint.is_empty()) {
                references.clear();
                helper.browse_next(session, node, references, continuationPoint);
            }
        } else if (nextStatus.isBad()) {
            break;
        }
    }
    return ExtensionResult::Success;
}

// The position in the flat element storage of the array or matrix element that the
// sub-elements name (one index per dimension, row-major), or false.
bool element_position(const UaVariant& target, const std::vector<std::string>& subElements, std::int64_t& position)
{
    if (!target.has_array_storage() || target.is_null_array()) {
        return false;
    }
    std::vector<std::int32_t> dimensions = target.array_dimensions();
    if (!target.is_matrix()) {
        dimensions = {target.array_size()};
    }
    if (subElements.size() != dimensions.size()) {
        return false;
    }
    position = 0;
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        std::int64_t index = 0;
        if (!parse_element_index(subElements[i], index) || index < 0 || index >= dimensions[i]) {
            return false;
        }
        position = position * dimensions[i] + index;
    }
    return true;
}

// Whether the node lets a whole-array write change its length: its ArrayDimensions is absent,
// empty or 0 (unbounded). 0 when it does, 269 when the length is fixed, or the masked status of
// a read that failed.
ExtensionResult open_length(const UaSessionPtr& session, const UaNodeId& node, std::uint32_t readTimeoutMs)
{
    UaDataValues values;
    const UaStatus status =
        UaServiceHelper().read_attribute(session, node, values, UaStack::AttributeId_ArrayDimensions, readTimeoutMs);
    if (status.isBad()) {
        return status_result(status.statusCode());
    }
    if (values.empty() || ua_is_bad(values.front().statusCode)) {
        return ExtensionResult::Success;
    }
    const auto* dimensions = values.front().value.array_if<OpcUaType_UInt32>();
    if (dimensions == nullptr || dimensions->empty() || dimensions->front() == 0) {
        return ExtensionResult::Success;
    }
    return ExtensionResult::InvalidParameter;
}

template <class T>
struct IsStoredElementList : std::false_type {
};
template <class T, class A>
struct IsStoredElementList<std::vector<T, A>> : std::true_type {
};

// The element that a write names, to be sent alone: its OPC UA index range ("3"; "1,2" in a
// matrix) and a copy of it as an array (a matrix) of one element.
struct WrittenElement {
    std::string indexRange;
    UaVariant value;
};

// The element at the given indices (one per dimension) of an array or matrix as an array of one
// element of its type.
WrittenElement element_write(const UaVariant& array, const std::vector<std::int64_t>& indices, std::int64_t position)
{
    WrittenElement element;
    for (const std::int64_t index : indices) {
        element.indexRange += (element.indexRange.empty() ? "" : ",") + std::to_string(index);
    }
    element.value = array;
    std::visit(
        [position](auto& stored) {
            using Stored = std::decay_t<decltype(stored)>;
            if constexpr (IsStoredElementList<Stored>::value) {
                typename Stored::value_type kept = stored[static_cast<std::size_t>(position)];
                stored.assign(1, kept);
            }
        },
        element.value.storage());
    element.value.set_array_dimensions(indices.size() > 1 ? std::vector<std::int32_t>(indices.size(), 1)
                                                          : std::vector<std::int32_t>{});
    return element;
}

// The element of the value to write (the node's array with the element changed) that the
// leading sub-elements name, one index per dimension; nothing when they name none (a whole
// write, or a member of a scalar structure).
std::optional<WrittenElement> named_element(const UaVariant& target, const std::vector<std::string>& subElements)
{
    if (subElements.empty() || !target.has_array_storage() || target.is_null_array()) {
        return std::nullopt;
    }
    const std::vector<std::int32_t> dimensions =
        target.is_matrix() ? target.array_dimensions() : std::vector<std::int32_t>{target.array_size()};
    if (subElements.size() < dimensions.size()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> indices;
    std::int64_t position = 0;
    for (std::size_t i = 0; i < dimensions.size(); ++i) {
        std::int64_t index = 0;
        if (!parse_element_index(subElements[i], index) || index < 0 || index >= dimensions[i]) {
            return std::nullopt;
        }
        indices.push_back(index);
        position = position * dimensions[i] + index;
    }
    return element_write(target, indices, position);
}

// The elements a value to write holds: an array's or matrix's count, 1 otherwise.
std::size_t written_element_count(const UaVariant& value)
{
    return value.has_array_storage() && !value.is_null_array() ? static_cast<std::size_t>(value.array_size()) : 1;
}

// The bytes of the longest String, ByteString or XmlElement a value to write holds (0 for
// other types).
std::size_t longest_written_text(const UaVariant& value)
{
    const auto length = [](const auto& text) -> std::size_t {
        using Text = std::decay_t<decltype(text)>;
        if constexpr (std::is_same_v<Text, UaString> || std::is_same_v<Text, UaByteString>) {
            return text.length();
        } else {
            return 0;
        }
    };
    return std::visit(
        [&length](const auto& stored) -> std::size_t {
            using Stored = std::decay_t<decltype(stored)>;
            if constexpr (IsStoredElementList<Stored>::value) {
                std::size_t longest = 0;
                for (const auto& element : stored) {
                    longest = std::max(longest, length(element));
                }
                return longest;
            } else {
                return length(stored);
            }
        },
        value.storage());
}

// The most dimensions a written matrix may have.
constexpr std::size_t kMaxWrittenDimensions = 32;

// A value of a built-in type for a node whose value cannot be read: the value's own shape stands
// in for the node's (a vector an array of its length, nested vectors a matrix), and the server
// checks it. An element (sub-elements: one index per dimension) is written alone, by its index
// range. 0 with `target` (and for an element `indexRange`) set, or 269.
ExtensionResult unreadable_to_variant(const UaSessionPtr& session, const ZuvoSrv::Value& value, int builtIn,
                                      const std::vector<std::string>& subElements, std::size_t maxElements,
                                      UaVariant& target, std::string& indexRange)
{
    std::vector<std::int32_t> dimensions;
    std::int64_t index = -1;
    if (!subElements.empty()) {
        std::vector<std::int64_t> indices;
        for (const std::string& part : subElements) {
            std::int64_t parsed = 0;
            if (!parse_element_index(part, parsed) || parsed < 0) {
                return ExtensionResult::InvalidParameter;
            }
            indices.push_back(parsed);
        }
        UaVariant one = resized_array(builtIn, 1, UaVariant()).value_or(UaVariant());
        WrittenElement element = element_write(one, indices, 0);
        target = std::move(element.value);
        indexRange = std::move(element.indexRange);
        index = 0;
    } else if (value.is(ZuvoSrv::ValueType::Vector)) {
        // Rows of rows: the lengths of the first elements, level by level.
        for (const ZuvoSrv::Value* level = &value; level != nullptr && level->is(ZuvoSrv::ValueType::Vector);
             level = level->find(std::size_t{0})) {
            if (level->size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
                dimensions.size() >= kMaxWrittenDimensions) {
                return ExtensionResult::InvalidParameter;
            }
            dimensions.push_back(static_cast<std::int32_t>(level->size()));
        }
        std::size_t count = 1;
        for (const std::int32_t dimension : dimensions) {
            if (dimension != 0 && count > maxElements / static_cast<std::size_t>(dimension)) {
                return ExtensionResult::InvalidParameter; // more elements than an array may have
            }
            count *= static_cast<std::size_t>(dimension);
        }
        target = resized_array(builtIn, count, UaVariant()).value_or(UaVariant());
        target.set_array_dimensions(dimensions.size() > 1 ? dimensions : std::vector<std::int32_t>{});
    }
    return value_to_variant(session, value, target, builtIn, index);
}

// A value of a built-in type into the node's current value: the element that the sub-elements
// name (the rest of the array as it is), or the whole value, whose shape must be the node's; a
// whole array of another length only where the node leaves the length open.
ExtensionResult builtin_to_variant(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                   UaVariant& target, int builtIn, const std::vector<std::string>& subElements,
                                   std::uint32_t readTimeoutMs)
{
    std::int64_t position = -1;
    if (!subElements.empty()) {
        if (!element_position(target, subElements, position)) {
            return ExtensionResult::InvalidParameter;
        }
    } else if (target.is_array() && value.is(ZuvoSrv::ValueType::Vector) &&
               (target.is_null_array() || value.size() != static_cast<std::size_t>(target.array_size()))) {
        if (const ExtensionResult open = open_length(session, node, readTimeoutMs); open != ExtensionResult::Success) {
            return open;
        }
        std::optional<UaVariant> layout = resized_array(builtIn, value.size(), target);
        if (!layout) {
            return ExtensionResult::NotImplemented;
        }
        target = std::move(*layout);
    }
    return value_to_variant(session, value, target, builtIn, position);
}

} // namespace

ExtensionResult write_object_members(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                     const std::shared_ptr<const AdvancedSettings>& settings,
                                     std::uint32_t readTimeoutMs)
{
    return write_object_members_at(session, node, value, settings, readTimeoutMs, 0);
}

ExtensionResult write_variable_value(const UaSessionPtr& session, const UaNodeId& node, const ZuvoSrv::Value& value,
                                     std::uint32_t readTimeoutMs, const std::vector<std::string>& subElements)
{
    const UaServiceHelper helper;
    UaVariant templateValue;
    const ExtensionResult read = read_current_value(session, node, readTimeoutMs, templateValue);
    // A node without CurrentRead is written all the same, without its current value.
    const bool readable = read != kResultNotReadable;
    if (read != ExtensionResult::Success && readable) {
        return read;
    }

    UaDataValues dataType;
    const UaStatus typeStatus = helper.read_data_type(session, node, dataType);
    UaVariant typeValue;
    if (const ExtensionResult typeRead = single_result(typeStatus, dataType, typeValue);
        typeRead != ExtensionResult::Success) {
        return typeRead;
    }
    const UaNodeId* typeId = typeValue.scalar_if<OpcUaType_NodeId>();
    if (typeId == nullptr) {
        return status_result(OpcUa_BadTypeMismatch);
    }
    // No array or text longer than the session's limit is sent: it could not be read back.
    const std::size_t maxElements = session->maxValueLength();
    if (value.is(ZuvoSrv::ValueType::Vector) && value.size() > maxElements) {
        return ExtensionResult::InvalidParameter;
    }
    const int builtIn = builtin_type_id(*typeId);
    ExtensionResult converted = ExtensionResult::Structure;
    std::string unreadableRange;
    // A Variant node (BaseDataType) goes with the derived types: its value picks the type.
    if (builtIn >= 0 && builtIn != OpcUaType_Variant) {
        converted = readable
                        ? builtin_to_variant(session, node, value, templateValue, builtIn, subElements, readTimeoutMs)
                        : unreadable_to_variant(session, value, builtIn, subElements, maxElements, templateValue,
                                                unreadableRange);
    }
    if (converted == ExtensionResult::Structure) {
        // Structures, enumerations and derived types, through the server's type definitions. A
        // whole array of another length, as for the built-in types, only where the node leaves
        // the length open.
        if (readable && subElements.empty() && templateValue.is_array() && value.is(ZuvoSrv::ValueType::Vector) &&
            (templateValue.is_null_array() || value.size() != static_cast<std::size_t>(templateValue.array_size()))) {
            if (const ExtensionResult open = open_length(session, node, readTimeoutMs);
                open != ExtensionResult::Success) {
                return open;
            }
        }
        converted = encode_structure_value(session, *typeId, value, node, templateValue, subElements);
    }
    if (converted != ExtensionResult::Success) {
        return converted;
    }
    if (written_element_count(templateValue) > maxElements || longest_written_text(templateValue) > maxElements) {
        return ExtensionResult::InvalidParameter;
    }
    if (!unreadableRange.empty()) {
        const UaStatus status =
            helper.write_value(session, node, templateValue, UaServiceHelper::kRequestCallTimeoutMs, unreadableRange);
        return status.isBad() ? status_result(status.statusCode()) : ExtensionResult::Success;
    }
    // An element is written alone, by its index range, so that a change another client makes to
    // another element meanwhile is kept. Only a server that refuses index ranges gets the whole
    // array: the value read above with the element changed.
    const std::optional<WrittenElement> element = readable ? named_element(templateValue, subElements) : std::nullopt;
    if (element) {
        const UaStatus status = helper.write_value(session, node, element->value,
                                                   UaServiceHelper::kRequestCallTimeoutMs, element->indexRange);
        const UaStatusCode code = masked(status.statusCode());
        if (code != OpcUa_BadIndexRangeInvalid && code != OpcUa_BadWriteNotSupported) {
            return status.isBad() ? status_result(code) : ExtensionResult::Success;
        }
    } else if (readable && !subElements.empty() && templateValue.has_array_storage()) {
        // The sub-elements name no element of the array read: the whole array must not be
        // written in its place.
        return ExtensionResult::InvalidParameter;
    }
    const UaStatus writeStatus = helper.write_value(session, node, templateValue);
    return writeStatus.isBad() ? status_result(writeStatus.statusCode()) : ExtensionResult::Success;
}

ExtensionResult execute_pending_read(PendingSymbolRead& record, const UaSessionPtr& session, bool connected,
                                     ZuvoSrv::Command& command)
{
    if (!session) {
        // Withdrawn by a configuration change since the path was resolved: the namespace's status,
        // as "Diagnostics" shows it.
        return record.connection != nullptr ? connection_status_result(*record.connection) : ExtensionResult::Fail;
    }
    if ((command.options() & kOptionAttributeMap) != 0) {
        return read_node_attributes(command, session, record.node());
    }
    if (!connected) {
        return status_result(OpcUa_BadCommunicationError);
    }
    if (!record.nodeClass) {
        return status_result(OpcUa_BadServerNotConnected); // the batch did not read it
    }
    static const std::string noNamespace;
    const StructureWriteNamespace logged(record.connection != nullptr ? record.connection->name : noNamespace);
    switch (*record.nodeClass) {
    case UaStack::NodeClass::Variable: return execute_variable_command(record, command, session);
    case UaStack::NodeClass::Object: return execute_object_command(record, command, session);
    case UaStack::NodeClass::Method: {
        UaStatusCode status = OpcUa_Good;
        return execute_method_call(session, record.node(), command, status, path_parent_name(record, command),
                                   record.sub_elements());
    }
    default:
        // Types, views and the like hold no value to read, write or call.
        return status_result(OpcUa_BadNodeClassInvalid);
    }
}

} // namespace ZuvoOpcUa
