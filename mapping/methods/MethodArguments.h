// Method arguments: the host struct of a call's input arguments turned into the variants of the
// method's InputArguments property (in its order), and the call's output variants into a host
// struct named by the OutputArguments property. Both properties are read at each call.
//
// Runs on the host request thread; keeps no state.
#pragma once

#include "host/api/Value.h"
#include "mapping/values/BuiltinValueConversion.h"

#include <string>
#include <vector>

namespace ZuvoOpcUa {

// Fills `variants` with one entry per declared argument, each converted from the input member
// of the same name (members naming no argument are ignored). Returns 0 (also for a null node id:
// no arguments); when the property cannot be read as a list of Arguments, the reason as a masked
// status: the read's status, BadTypeMismatch for a value without ExtensionObjects,
// BadDecodingError for one that is no Argument; 269 when the input
// is not a struct or map, an argument is missing from it, its member does not convert, an array
// argument (ValueRank 0 or more) is given a single value, or an array member's length differs
// from the argument's fixed ArrayDimensions; 272 for
// an argument whose DataType is not a built-in type the conversion handles. On any failure the
// call must not be made.
ExtensionResult input_arguments_to_variants(UaSessionPtr session, const UaNodeId& inputArgumentsNode,
                                            const ZuvoSrv::Value& input, std::vector<UaVariant>& variants);

// Makes `output` a struct with one member per declared output argument, in declaration order:
// with `hasOutputs` the converted output variant (null when the server sent fewer, or for a
// structure), else a placeholder of the argument's type. A null, unknown or unreadable property
// leaves `output` as it was. Returns 0.
ExtensionResult output_arguments_to_value(UaSessionPtr session, const UaNodeId& outputArgumentsNode,
                                          ZuvoSrv::Value& output, const std::vector<UaVariant>& outputs,
                                          bool hasOutputs);

// Whether `subElements` can select a part of the struct of a call's outputs, judged by the
// method's OutputArguments property before the call: the first part must name an output argument.
// Below an argument the declaration settles the parts that follow where it can: an array of
// ValueRank n (1 or more) takes n indices (not negative, below a fixed ArrayDimensions entry),
// and a single value (or element) of a built-in type that reads as a plain host value (a number,
// text, time, Guid, binary) takes no part at all. Parts below other types (Variant, structures,
// NodeId, LocalizedText, ..., a server's own types) and other ValueRanks are left to the selection
// after the call. Returns 0 when the selection may hold; ExtensionResult::MemberMissing when it
// cannot (also for a null node id: no outputs); when the property cannot be read as a list of
// Arguments, the reason as input_arguments_to_variants gives it.
ExtensionResult check_output_selection(UaSessionPtr session, const UaNodeId& outputArgumentsNode,
                                       const std::vector<std::string>& subElements);

} // namespace ZuvoOpcUa
