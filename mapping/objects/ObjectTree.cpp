// Object trees built from browse results, depth-first, with the depth bounded and loops cut.
#include "mapping/objects/ObjectTree.h"

#include "connections/services/UaServiceHelper.h"
#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/structures/StructureValues.h"
#include "support/log/Log.h"

#include <algorithm>
#include <vector>

namespace ZuvoOpcUa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// The nodes from the start node down to the one being read (a child found on it closes a loop),
// the children taken so far, and whether a bound has stopped the read.
struct TreeWalk {
    std::vector<UaNodeId> path;
    std::size_t nodes = 0;
    bool tooLarge = false;
};

struct TreeContext {
    UaSessionPtr session;
    std::shared_ptr<const AdvancedSettings> settings;
    std::shared_ptr<UaHmiNamespaceConnection> connection;
    std::uint32_t readTimeoutMs = UaServiceHelper::kRequestCallTimeoutMs;
    UaServiceHelper helper;
};

void log_cut(const char* name, const UaNodeId& node)
{
    ZuvoSrv::Log(ZuvoSrv::Severity::Warning, name, "ZuvoOpcUa").add_parameter(node.to_string());
}

// One attribute of one node; null when the read or its result is not good.
const UaVariant* read_one(TreeContext& context, const UaNodeId& node, std::uint32_t attribute, UaDataValues& values)
{
    const UaStatus status =
        context.helper.read_attribute(context.session, node, values, attribute, context.readTimeoutMs);
    if (status.isNotGood() || values.empty() || ua_is_bad(values.front().statusCode)) {
        return nullptr;
    }
    return &values.front().value;
}

const UaNodeId* data_type_of(TreeContext& context, const UaNodeId& node, UaDataValues& values)
{
    const UaVariant* type = read_one(context, node, UaStack::AttributeId_DataType, values);
    return type != nullptr ? type->scalar_if<OpcUaType_NodeId>() : nullptr;
}

ExtensionResult read_tree(TreeWalk& walk, TreeContext& context, const UaNodeId& attributeNode, Value& out,
                          const UaNodeId& browseNode, bool forceChildren);

void read_child_tree(TreeWalk& walk, TreeContext& context, const UaNodeId& child, Value& member, bool forceChildren)
{
    member = Value(ValueType::Struct);
    read_tree(walk, context, child, member, child, forceChildren);
}

// A child Variable: its value, a structure through its definition, or its own children. False
// when there is no value to give: it cannot be read (a write-only variable, a Bad status), or
// it holds none (an empty value or a null structure, which no schema of its data type describes).
bool read_variable_child(TreeWalk& walk, TreeContext& context, const UaNodeId& child, Value& member)
{
    UaDataValues values;
    const UaVariant* value = read_one(context, child, UaStack::AttributeId_Value, values);
    if (value == nullptr || value->is_empty() || is_null_structure(*value)) {
        return false;
    }
    if (variant_to_value(context.session, member, *value) != ExtensionResult::Structure) {
        return true;
    }
    UaDataValues typeValues;
    const UaNodeId* dataType = data_type_of(context, child, typeValues);
    if (dataType == nullptr) {
        return true;
    }
    const ExtensionResult code = structure_to_value(context.session, *dataType, *value, {}, member, context.settings);
    if (code == ExtensionResult::NoStructureDefinition) {
        read_child_tree(walk, context, child, member, true);
    } else if (code == ExtensionResult::Structure) {
        member = Value(ValueType::Struct);
        read_tree(walk, context, *dataType, member, child, false);
    }
    return true;
}

// The node itself is a Variable. True when its structure cannot be decoded and its children
// are to be read instead.
bool read_variable_into_value(TreeContext& context, const UaNodeId& node, Value& out, bool hasChildren)
{
    UaVariant value;
    context.helper.read_value_attribute(context.session, node, value);
    if (variant_to_value(context.session, out, value) != ExtensionResult::Structure) {
        return false;
    }
    UaDataValues typeValues;
    const UaNodeId* dataType = data_type_of(context, node, typeValues);
    if (dataType == nullptr) {
        return false;
    }
    const ExtensionResult code = structure_to_value(context.session, *dataType, value, {}, out, context.settings);
    return code == ExtensionResult::NoStructureDefinition && hasChildren;
}

// Stops the read at a bound: logged with the node where it stopped.
void stop_too_large(TreeWalk& walk, const char* name, const UaNodeId& node)
{
    walk.tooLarge = true;
    log_cut(name, node);
}

void insert_browse_results(TreeWalk& walk, TreeContext& context, const UaReferenceDescriptions& references, Value& out,
                           const UaNodeId& parent)
{
    for (const auto& reference : references) {
        if (walk.tooLarge) {
            return;
        }
        if (++walk.nodes > kMaxTreeNodes) {
            stop_too_large(walk, "OPCUA_TREE_SIZE_CUT", parent);
            return;
        }
        if (!out.is(ValueType::Struct) && !out.is(ValueType::Map)) {
            out = Value(ValueType::Struct);
        }
        std::string name = reference.browseName.name().to_utf8();
        escape_browse_name(context.settings, name);
        const bool fresh = out.find(name) == nullptr;
        Value& member = out.insert(name, Value());
        member = Value();
        const UaNodeId& child = reference.nodeId.node_id();
        switch (reference.nodeClass) {
        case UaStack::NodeClass::Object: read_child_tree(walk, context, child, member, false); break;
        case UaStack::NodeClass::Variable:
            // A variable without a value is left out rather than given as null, which its schema
            // (that of its data type) would refuse.
            if (!read_variable_child(walk, context, child, member) && fresh) {
                out.remove(name);
            }
            break;
        default: break;
        }
    }
}

// The next batch of a browse; a continuation point the server no longer knows is released and
// the browse started again once. False when there is no further batch.
bool next_batch(TreeContext& context, const UaNodeId& node, UaReferenceDescriptions& references,
                UaByteString& continuationPoint)
{
    references.clear();
    UaStatus status = context.helper.browse_next(context.session, node, references, continuationPoint);
    if (UaStack::masked(status.statusCode()) == OpcUa_BadContinuationPointInvalid) {
        context.helper.release_continuation_point(context.session, references, continuationPoint);
        references.clear();
        continuationPoint = UaByteString();
        status = context.helper.browse_node(context.session, node, references, continuationPoint);
        if (status.isBad()) {
            return false;
        }
        if (!continuationPoint.is_empty()) {
            references.clear();
            status = context.helper.browse_next(context.session, node, references, continuationPoint);
        }
    }
    return status.isGood();
}

ExtensionResult read_tree(TreeWalk& walk, TreeContext& context, const UaNodeId& attributeNode, Value& out,
                          const UaNodeId& browseNode, bool forceChildren)
{
    if (std::find(walk.path.begin(), walk.path.end(), browseNode) != walk.path.end()) {
        log_cut("OPCUA_TREE_LOOP_CUT", browseNode);
        return ExtensionResult::Success;
    }
    if (walk.tooLarge) {
        return ExtensionResult::Success;
    }
    if (walk.path.size() > static_cast<std::size_t>(kMaxTreeDepth)) {
        stop_too_large(walk, "OPCUA_TREE_DEPTH_CUT", browseNode);
        return ExtensionResult::Success;
    }
    UaReferenceDescriptions references;
    UaByteString continuationPoint;
    const UaStatus browseStatus =
        context.helper.browse_node(context.session, browseNode, references, continuationPoint);
    if (browseStatus.isBad()) {
        return status_result(browseStatus.statusCode());
    }

    UaDataValues loops;
    const UaStatus loopStatus = context.helper.read_attribute(
        context.session, attributeNode, loops, UaStack::AttributeId_ContainsNoLoops, context.readTimeoutMs);
    if (loopStatus.isBad()) {
        return status_result(loopStatus.statusCode());
    }
    if (loops.empty() || loops.front().statusCode != OpcUa_BadAttributeIdInvalid) {
        return ExtensionResult::Fail;
    }
    std::int64_t nodeClass = 0;
    UaDataValues classValues;
    const UaVariant* classValue = read_one(context, attributeNode, UaStack::AttributeId_NodeClass, classValues);
    if (classValue == nullptr || !classValue->to_int64(nodeClass)) {
        nodeClass = 0;
    }

    bool readChildren = forceChildren || nodeClass == static_cast<std::int64_t>(UaStack::NodeClass::Object) ||
                        (context.settings && context.settings->browseValueSubelements);
    if (!readChildren && nodeClass == static_cast<std::int64_t>(UaStack::NodeClass::Variable)) {
        readChildren = read_variable_into_value(context, attributeNode, out, !references.empty());
        if (readChildren) {
            out = Value(ValueType::Struct);
        }
    }
    if (!readChildren) {
        if (!continuationPoint.is_empty()) {
            context.helper.release_continuation_point(context.session, references, continuationPoint);
        }
        return ExtensionResult::Success;
    }
    walk.path.push_back(browseNode);
    for (int batch = 0;; ++batch) {
        insert_browse_results(walk, context, references, out, browseNode);
        if (continuationPoint.is_empty()) {
            break;
        }
        if (walk.tooLarge || batch + 1 >= kMaxBrowseBatches) {
            if (!walk.tooLarge) {
                stop_too_large(walk, "OPCUA_TREE_BATCH_CUT", browseNode);
            }
            context.helper.release_continuation_point(context.session, references, continuationPoint);
            break;
        }
        if (!next_batch(context, browseNode, references, continuationPoint)) {
            break;
        }
    }
    walk.path.pop_back();
    return ExtensionResult::Success;
}

} // namespace

ExtensionResult read_node_tree(UaSessionPtr session, const UaNodeId& attributeNode, Value& out,
                               const UaNodeId& browseNode, const std::shared_ptr<const AdvancedSettings>& settings,
                               const std::shared_ptr<UaHmiNamespaceConnection>& connection, bool forceChildren)
{
    TreeContext context;
    context.session = std::move(session);
    context.settings = settings;
    context.connection = connection;
    if (connection) {
        if (const auto connectionSettings = connection->connection_settings();
            connectionSettings && connectionSettings->readTimeout > 0) {
            context.readTimeoutMs = static_cast<std::uint32_t>(connectionSettings->readTimeout);
        }
    }
    TreeWalk walk;
    const ExtensionResult result = read_tree(walk, context, attributeNode, out, browseNode, forceChildren);
    if (walk.tooLarge) {
        out = Value(); // no part of a tree beside the failure
        return kTreeTooLarge;
    }
    return result;
}

} // namespace ZuvoOpcUa
