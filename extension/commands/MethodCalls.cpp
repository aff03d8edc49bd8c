// Method calls: argument lookups, the parent object, conversion and the Call service.
#include "extension/commands/MethodCalls.h"

#include "connections/services/UaServiceHelper.h"
#include "mapping/methods/MethodArguments.h"
#include "mapping/results/ResultCodes.h"

namespace ZuvoOpcUa {

namespace {

// The one inverse hierarchical parent of the method whose browse name is `name`, else null.
UaNodeId parent_named(const UaSessionPtr& session, const UaNodeId& methodNode, const std::string& name)
{
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = UaServiceHelper::kShortCallTimeoutMs;
    UaClientSdk::BrowseContext context;
    context.browseDirection = UaStack::BrowseDirection::Inverse;
    UaByteString continuationPoint;
    UaReferenceDescriptions references;
    UaNodeId found;
    if (name.empty() || session->browse(settings, methodNode, context, continuationPoint, references).isNotGood()) {
        return found;
    }
    if (!continuationPoint.is_empty()) {
        session->browseNext(settings, true, continuationPoint, references);
    }
    int matches = 0;
    for (const auto& reference : references) {
        if (reference.browseName.name().to_utf8() == name) {
            found = reference.nodeId.node_id();
            ++matches;
        }
    }
    return matches == 1 ? found : UaNodeId();
}

} // namespace

ExtensionResult execute_method_call(const UaSessionPtr& session, const UaNodeId& methodNode, ZuvoSrv::Command& command,
                                    UaStatusCode& status, const std::string& pathParentName,
                                    const std::vector<std::string>& subElements)
{
    const UaServiceHelper helper;
    UaNodeId inputArguments;
    UaNodeId outputArguments;
    helper.find_input_arguments_node(session, methodNode, inputArguments);
    const UaStatus outputLookup = helper.find_output_arguments_node(session, methodNode, outputArguments);
    if (!subElements.empty()) {
        // A part of the outputs is asked for: a name that no output argument has (a typo in a
        // read) must not run the method.
        if (outputLookup.isBad()) {
            return status_result(outputLookup.statusCode());
        }
        if (const ExtensionResult selectable = check_output_selection(session, outputArguments, subElements);
            selectable != ExtensionResult::Success) {
            return selectable;
        }
    }

    UaNodeId parent;
    bool ambiguous = false;
    helper.browse_parent_node(session, methodNode, parent, ambiguous);
    if (ambiguous) {
        // Several owners: the one the symbol path went through.
        parent = parent_named(session, methodNode, pathParentName);
    }

    UaClientSdk::MethodCallRequest request;
    request.objectId = parent;
    request.methodId = methodNode;
    const ZuvoSrv::Value* input = command.write_value();
    const ExtensionResult converted = input_arguments_to_variants(
        session, inputArguments, input != nullptr ? *input : ZuvoSrv::Value::null_value(), request.inputArguments);
    if (converted != ExtensionResult::Success) {
        // A missing or unusable argument: nothing is sent.
        return converted;
    }

    UaClientSdk::MethodCallResult result;
    const UaStatus callStatus = helper.call_method(session, request, result);
    status = callStatus.isGood() ? result.callResult : callStatus.statusCode();
    if (!ua_is_good(status)) {
        return status_result(status);
    }
    output_arguments_to_value(session, outputArguments, *command.read_value(), result.outputArguments, true);
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
