// UaDataValue: a value with its status and timestamps (OPC UA Part 4, 7.11). A field holding its
// default (empty value, Good, null timestamp, 0 picoseconds) is left out of the encoding.
#pragma once

#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaDateTime.h"
#include "uaclient/types/UaVariant.h"

#include <cstdint>
#include <vector>

class UaDataValue {
public:
    // Ordered for size (a result list holds one per node read).
    UaVariant value;
    UaDateTime sourceTimestamp;
    UaDateTime serverTimestamp;
    UaStatusCode statusCode = OpcUa_Good;
    std::uint16_t sourcePicoseconds = 0;
    std::uint16_t serverPicoseconds = 0;

    friend bool operator==(const UaDataValue&, const UaDataValue&) = default;
};

using UaDataValues = std::vector<UaDataValue>;
