// Object trees: a node read as a host struct of its children, one member per child reference
// (named by the escaped browse name): Variables as their values (structures through their
// definitions), Objects as their own trees, other node classes as null members.
//
// Runs on the host request thread, one synchronous service call at a time; keeps no state.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "host/api/Value.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/values/BuiltinValueConversion.h"
#include "uaclient/types/StatusCodes.h"

#include <cstddef>
#include <memory>

namespace ZuvoOpcUa {

// Levels below the start node that a tree read follows.
constexpr int kMaxTreeDepth = 32;
// Children (members of every level together) that one tree read takes.
constexpr std::size_t kMaxTreeNodes = 10'000;
// Continuation batches read for one node's children.
constexpr int kMaxBrowseBatches = 1000;
// The answer of a tree that is deeper, larger, or has more batches than the bounds above:
// BadResponseTooLarge, masked.
constexpr ExtensionResult kTreeTooLarge = status_result(OpcUa_BadResponseTooLarge);

// Reads the tree of `browseNode` into `out`, with the attributes (ContainsNoLoops, NodeClass)
// taken from `attributeNode`. An Object (or, with "browseValueSubelements" or `forceChildren`,
// any node with children) becomes a struct of its children; a Variable its value, or the struct
// of its children when its structure has no definition. A child already on the path from the
// start node is not followed (logged). Returns 0, a failed browse or attribute read of the start
// node masked with 0xCFFF0000, 257 for a node that has the ContainsNoLoops attribute (a View), or
// kTreeTooLarge (logged with the node where the read stopped) for a tree beyond kMaxTreeDepth
// levels, kMaxTreeNodes children or kMaxBrowseBatches batches of one node; the read stops there
// and `out` becomes a null value.
ExtensionResult read_node_tree(UaSessionPtr session, const UaNodeId& attributeNode, ZuvoSrv::Value& out,
                               const UaNodeId& browseNode, const std::shared_ptr<const AdvancedSettings>& settings,
                               const std::shared_ptr<UaHmiNamespaceConnection>& connection, bool forceChildren);

} // namespace ZuvoOpcUa
