// UaDiagnosticInfo: vendor-specific diagnostics of an operation (OPC UA Part 4, 7.12); the
// string fields are indexes into the response header's string table. Each field may be absent.
#pragma once

#include "uaclient/types/Box.h"
#include "uaclient/types/StatusCodes.h"
#include "uaclient/types/UaString.h"

#include <cstdint>
#include <optional>
#include <vector>

class UaDiagnosticInfo {
public:
    std::optional<std::int32_t> symbolicId;
    std::optional<std::int32_t> namespaceUri;
    std::optional<std::int32_t> localizedText;
    std::optional<std::int32_t> locale;
    std::optional<UaString> additionalInfo;
    std::optional<UaStatusCode> innerStatusCode;
    std::optional<UaStack::Box<UaDiagnosticInfo>> innerDiagnosticInfo;

    [[nodiscard]] bool is_empty() const
    {
        return !symbolicId && !namespaceUri && !localizedText && !locale && !additionalInfo && !innerStatusCode &&
               !innerDiagnosticInfo;
    }

    friend bool operator==(const UaDiagnosticInfo&, const UaDiagnosticInfo&) = default;
};

using UaDiagnosticInfos = std::vector<UaDiagnosticInfo>;
