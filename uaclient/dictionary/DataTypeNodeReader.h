// What the data-type dictionary needs from a session: attribute reads and complete browses of
// one node. SessionNodeReader (uaclient/client) implements it over UaClientSdk::UaSession.
#pragma once

#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/types/UaDataValue.h"

namespace UaStack {

class DataTypeNodeReader {
public:
    virtual ~DataTypeNodeReader() = default;

    // Reads the attributes; on Good, `values` holds one DataValue per item in order.
    [[nodiscard]] virtual UaStatusCode read(const UaReadValueIds& nodesToRead, UaDataValues& values) = 0;
    // All references of one node in one direction of a reference type (and its subtypes),
    // following continuation points; the browse result's status when it is not Good.
    [[nodiscard]] virtual UaStatusCode browse(const UaNodeId& node, BrowseDirection direction,
                                              const UaNodeId& referenceTypeId, bool includeSubtypes,
                                              UaReferenceDescriptions& references) = 0;
};

} // namespace UaStack
