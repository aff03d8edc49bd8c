// Method arguments: the host struct of a call's input arguments turned into the variants of the
// method's InputArguments property (in its order), and the call's output variants into a host
// struct named by the OutputArguments property. Both properties are read at each call.
//
// Runs on the host request thread; keeps no state.
#pragma once

#include "host/api/Value.h"
#include "mapping/values/BuiltinValueConversion.h"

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

} // namespace ZuvoOpcUa
