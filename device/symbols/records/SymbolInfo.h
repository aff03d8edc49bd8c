// SymbolInfo: the shared, immutable record a runtime keeps per symbol path (handle, upload
// status, type name, attributes, and the access record that resolution stores).
#pragma once

#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/types/SymbolAttributes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ZuvoOxa {

// Status of the last upload of a path.
enum SymbolStatus : std::uint32_t {
    SymbolStatusNone = 0,
    SymbolStatusValid = 2,
    SymbolStatusHandleFailed = 3,
    SymbolStatusInfoFailed = 4,
    SymbolStatusEntryTruncated = 5,
};

// How a path reaches its value.
struct SymbolAccess {
    enum Step : std::int32_t { None = 0, Member = 1, Method = 2, Property = 3, ArrayIndex = 4, Dereference = 5 };

    bool throughProperty = false;
    bool throughMethod = false;
    std::int32_t lastStep = None;
    UniqueOxaPath devicePath;
};

struct SymbolInfo {
    std::uint32_t handle = 0;
    std::uint32_t status = SymbolStatusNone;
    std::uint32_t statusValue = 0;
    std::string typeName;
    std::string propertyName;
    std::string methodName;
    std::string spareText;
    SymbolAttributes attributes;
    std::uint32_t spareNumber = 0;
    bool established = false;
    bool spareFlag = false;
    std::optional<SymbolAccess> access;

    bool is_valid() const { return status == SymbolStatusValid && handle != 0; }
};

using SymbolInfoPtr = std::shared_ptr<const SymbolInfo>;

} // namespace ZuvoOxa
