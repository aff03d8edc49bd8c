// Encoding of the nodes of a Read request in one pass over a buffer sized up front: the path of
// large batched reads, where writing each field through the general encoder costs more than
// the rest of the request.
#pragma once

#include "uaclient/codec/services/ReadService.h"

namespace UaStack {

// Writes the ReadValueId array (length first) exactly as encode(w, ids) does. Nodes with
// numeric or string ids take the fast path; a list with others, or with a text too long for
// the encoding, goes through the general encoder (which reports the fault in w.status()).
void encode_read_value_ids(BinaryWriter& w, const std::vector<ReadValueId>& ids);

} // namespace UaStack
