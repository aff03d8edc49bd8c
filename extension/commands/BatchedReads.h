// The batched reads of a command group: the Value attribute of every queued node and the
// NodeClass of those whose class the path cache does not know yet: one Read call per server
// connection for cached paths, two when a class is read (more when the server limits the nodes
// per call).
#pragma once

#include "extension/commands/PendingSymbolRead.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZuvoOpcUa {

// Whether a failed call's status says that the server did not answer it (a time-out, a channel
// or session that closed under it, a shutdown), as opposed to one it refused (an unknown node).
bool is_unanswered_call(UaStatusCode status);

// The call time-out of the batched reads and of a write's re-reads: the connection's
// "readTimeout", or the request time-out when it has none.
std::uint32_t read_timeout_ms(const UaHmiNamespaceConnection& connection);

// Reads and fills every record. Records of a connection without a connected session stay
// unread, and so do records that hold a bad `nodeClassStatus` already (answered without a
// read). A record's NodeClass is read when its path cache entry does not know the class, or
// when the Value result does not fit the known class (a node that has gone or changed);
// otherwise the known class is taken, with a Good status. A Read that fails at service level,
// or that answers with the wrong number of results, gives its status (BadUnknownResponse for a
// wrong count) to every record of the call: a failed NodeClass read to `nodeClassStatus`, a
// failed Value read to `valueStatus`. A server limit of 0 nodes per call counts as no limit. A Read that the server did not answer
// (is_unanswered_call) ends the connection's reads for the group: its status goes to both
// statuses of the records of that call and of the connection's later chunks, and nothing more is
// sent to it, so a silent server holds the group for one Read with its retry (readTimeout, then
// readTimeout + 10 s). Returns the service status of the last Read.
UaStatus read_pending_symbols(std::vector<PendingSymbolRead>& records);

// The bytes of node identifiers that the calling thread keeps in its read lists for its next
// group (bounded, like the number of list entries).
std::size_t kept_read_identifier_bytes();

} // namespace ZuvoOpcUa
