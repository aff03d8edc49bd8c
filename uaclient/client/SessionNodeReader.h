// SessionNodeReader: the data-type dictionary's reads and browses sent through a UaSession, with
// one call time-out for every request.
#pragma once

#include "uaclient/client/UaSession.h"
#include "uaclient/dictionary/DataTypeNodeReader.h"

#include <memory>

namespace UaStack {

// Thread-safe as the session is. Holds the session weakly, so that the session's owner may own
// the dictionary too; once the session is gone every call answers BadServerNotConnected.
class SessionNodeReader final : public DataTypeNodeReader {
public:
    explicit SessionNodeReader(const std::shared_ptr<UaClientSdk::UaSession>& session,
                               std::uint32_t callTimeoutMs = 20000);

    [[nodiscard]] UaStatusCode read(const UaReadValueIds& nodesToRead, UaDataValues& values) override;
    // Follows at most maxBrowsePages continuation points, then releases the last one and answers
    // BadNoContinuationPoints; a hierarchy that pages without end cannot hold the caller.
    [[nodiscard]] UaStatusCode browse(const UaNodeId& node, BrowseDirection direction, const UaNodeId& referenceTypeId,
                                      bool includeSubtypes, UaReferenceDescriptions& references) override;

    static constexpr int maxBrowsePages = 1000;

private:
    std::weak_ptr<UaClientSdk::UaSession> session_;
    std::uint32_t callTimeoutMs_;
};

} // namespace UaStack
