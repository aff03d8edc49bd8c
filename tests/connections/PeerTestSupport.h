// Connection tests against the node-opcua test peer: a configuration pointing at peers, an
// observer session that counts the peer's sessions, and a directly connected session.
#pragma once

#include "tests/connections/ConnectionTestSupport.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "uaclient/client/UaSession.h"

#include <memory>
#include <string>

namespace ZuvoTest {

inline UaNodeId demo_node(const std::string& path) { return UaNodeId(UaString("Demo." + path), 1); }

// A session of its own to the peer, for looking at the peer from outside.
inline std::shared_ptr<UaClientSdk::UaSession> observer_session(const std::string& url)
{
    auto session = std::make_shared<UaClientSdk::UaSession>();
    UaClientSdk::SessionConnectInfo info;
    info.sApplicationName = "ZuvoTestObserver";
    info.nConnectTimeout = 10000;
    UaClientSdk::SessionSecurityInfo security;
    const UaStatus status = session->connect(UaString(url), info, security, nullptr);
    return status.isGood() ? session : nullptr;
}

// An integer variable of the peer read through the observer, or -1 when it cannot be read.
inline std::int64_t read_peer_count(UaClientSdk::UaSession& observer, const UaNodeId& node)
{
    UaClientSdk::ServiceSettings settings;
    UaReadValueIds ids(1);
    ids[0].nodeId = node;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    const UaStatus status = observer.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    std::int64_t count = -1;
    return status.isGood() && !values.empty() && values[0].value.to_int64(count) ? count : -1;
}

// The peer's CurrentSessionCount, or -1 when it cannot be read.
inline std::int64_t session_count(UaClientSdk::UaSession& observer)
{
    return read_peer_count(observer, UaNodeId(2277));
}

// The peer's CumulatedSessionCount (every session it has created), or -1.
inline std::int64_t cumulated_session_count(UaClientSdk::UaSession& observer)
{
    return read_peer_count(observer, UaNodeId(2278));
}

// The peer's count of Browse and BrowseNext requests (of every session), or -1.
inline std::int64_t browse_request_count(UaClientSdk::UaSession& observer)
{
    return read_peer_count(observer, demo_node("Diagnostics.BrowseRequests"));
}

} // namespace ZuvoTest
