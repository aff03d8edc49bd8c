// What a Browse call asks for besides its starting node: view, reference limit, direction,
// reference type, node classes and result fields.
#pragma once

#include "uaclient/codec/services/BrowseService.h"

#include <cstdint>

namespace UaClientSdk {

struct BrowseContext {
    UaStack::ViewDescription view;
    std::uint32_t maxReferencesToReturn = 0; // 0: no limit
    UaStack::BrowseDirection browseDirection = UaStack::BrowseDirection::Forward;
    UaNodeId referenceTypeId = UaNodeId(33); // HierarchicalReferences
    bool includeSubtype = true;
    std::uint32_t nodeClassMask = 0;
    std::uint32_t resultMask = UaStack::BrowseResultMask_All;
};

} // namespace UaClientSdk
