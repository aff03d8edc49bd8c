// Symbol texts (mapping + "::" + path) turned into OPC UA nodes: the split into namespace,
// identifier and browse segments, the node id of the Numeric, String, GUID and ByteString forms,
// and the resolution of browse segments by browsing level by level from the start node.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "extension/commands/GroupBrowseCache.h"
#include "host/api/Context.h"
#include "mapping/results/ResultCodes.h"
#include "uaclient/types/UaNodeId.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoOpcUa {

struct ParsedSymbol {
    std::string namespaceName;
    std::shared_ptr<UaHmiNamespaceConnection> connection; // empty when the namespace has none
    UaNodeId node;                                        // start of the browse segments
    UaExpandedNodeId target;
    std::vector<std::string> segments;
};

// The symbol text of a command: its mapping, joined with "::" to its path when it has one (an
// empty path means the node the mapping names).
std::string symbol_text(const char* mapping, const char* path);
// The same into `text`, whose memory it reuses.
void symbol_text_into(std::string& text, std::string_view mapping, std::string_view path);
// Whether `text` is the symbol text of the mapping and path (compared without building it).
bool is_symbol_text(std::string_view text, std::string_view mapping, std::string_view path);

// The status a command answers when its connection cannot serve it: 257 without a session
// before any attempt ended, otherwise the connection's status (the outcome of its last connect,
// of its loss, or of a configuration change that withdrew its session) or BadServerNotConnected,
// masked (UaStack::masked).
ExtensionResult connection_status_result(const UaHmiNamespaceConnection& connection);

// The status of a call to the namespace's server that failed with `status`. A call that the
// session's shutdown ended (BadShutdown) shows the connection's status after it, as the
// namespace's commands answer then: BadShutdown only when the extension itself stops (its stop
// moves every connection's state before it shuts the sessions down); after a change of the
// namespace's entries withdrew the session, the status the change left, or BadServerNotConnected
// once the namespace has connected again (the call was not answered by either session). Any other
// status stands.
std::uint32_t ended_call_status(const UaHmiNamespaceConnection& connection, std::uint32_t status);

// The tokens of a symbol text: names as they stand, array indices as their decimal text. An
// index that is not a plain decimal number keeps its text, so that it can only select nothing;
// a ']' that closes no index stays in its name ("Int32]" names no Int32), so that it can only
// match a browse name that holds it. A text the tokenizer rejects gives no tokens.
std::vector<std::string> symbol_text_tokens(const std::string& text);

// Splits the text and builds its start node. Returns InvalidSymbol (293) when the text has fewer
// than two tokens, PathNotResolved when its identifier does not form a node id (a numeric
// identifier that is not a decimal UInt32, a GUID or base64 text that does not read), else
// Success. Without a connection for the namespace, node and target stay null. A namespace without
// a configured start point starts at the Objects folder (ns=0;i=85).
ExtensionResult parse_symbol_mapping(const std::string& text, const MultiConnectionHelper* connections,
                                     ParsedSymbol& out);

// Matches the segments, one per level, against the browse names of the children of `target`
// (unescaped with the connection's settings), or against the escaped names that object trees and
// the symbol list give the children (as written). Matched segments are removed and node and target
// move to the matched child; the first segment that no child carries ends the walk with 0, and it
// and the following ones stay as sub-elements. Returns 0 or a failed browse status, masked
// (UaStack::masked). A continuation point the server keeps declaring invalid is retried, then the
// session is reconnected and the status returned.
// With `groupChildren`, complete child listings that the group browsed are matched instead of
// browsing again: a listing is kept when a browse happens to list every child, and a parent that
// a second path of the group needs is listed completely (when that fails, the level is browsed as
// above). The answer is the same either way.
ExtensionResult resolve_browse_path(const std::shared_ptr<UaHmiNamespaceConnection>& connection,
                                    const ZuvoSrv::Context& context, UaNodeId& node, UaExpandedNodeId& target,
                                    std::vector<std::string>& segments, GroupBrowseCache* groupChildren = nullptr);

} // namespace ZuvoOpcUa
