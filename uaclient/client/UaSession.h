// The OPC UA session as the extension uses it: connect with connect and security settings and
// a status callback, the synchronous services with their per-call settings, and disconnect. The
// session keeps itself connected (watchdog, automatic reconnect) until disconnect or release.
#pragma once

#include "uaclient/client/BrowseContext.h"
#include "uaclient/client/MethodCall.h"
#include "uaclient/client/ServiceSettings.h"
#include "uaclient/client/SessionConnectInfo.h"
#include "uaclient/client/SessionSecurityInfo.h"
#include "uaclient/client/UaSessionCallback.h"
#include "uaclient/client/UaStatus.h"
#include "uaclient/codec/services/BrowseService.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/codec/services/TranslateBrowsePathsService.h"
#include "uaclient/codec/services/WriteService.h"
#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace UaStack {
class ClientSession;
class Transport;
} // namespace UaStack
class UaDataTypeDictionary;

namespace UaClientSdk {

// Thread-safe: any number of threads may call the services at once; their requests share the
// session's secure channel and are answered independently. connect and disconnect are
// serialised. A service called while the session is not connected answers
// BadServerNotConnected without sending anything.
class UaSession : public std::enable_shared_from_this<UaSession> {
public:
    UaSession();
    // Disconnects (CloseSession with deleteSubscriptions, CloseSecureChannel) without calling
    // the callback any more.
    ~UaSession();
    UaSession(const UaSession&) = delete;
    UaSession& operator=(const UaSession&) = delete;

    // For tests: a session whose connections use the given transports instead of sockets.
    explicit UaSession(std::function<std::unique_ptr<UaStack::Transport>()> transportFactory);

    // Opens channel and session and activates it with the identity of `securityInfo`. Only
    // security mode None is available here (other modes: BadSecurityModeRejected). An initial
    // connect is not retried. The callback (may be null) is told Connected before this returns.
    UaStatus connect(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                     const SessionSecurityInfo& securityInfo, UaSessionCallback* callback);
    // The same without holding the calling thread: `done` gets the status exactly once, on a
    // thread of the client's network loop, never inside this call (after the callback has heard
    // Connected when it succeeded). disconnect() or shutdown() end it at once. `done` must not
    // block, nor destroy this session.
    void connectAsync(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                      const SessionSecurityInfo& securityInfo, UaSessionCallback* callback,
                      std::function<void(UaStatus)> done);
    UaStatus disconnect(ServiceSettings& serviceSettings, bool deleteSubscriptions);
    // Ends the session for good without waiting for the server (the owner is shutting down): a
    // connect under way and every call waiting for an answer end now (BadShutdown), the server
    // is sent CloseSession without its answer being awaited, and later connects answer
    // BadShutdown. The callback hears Disconnected when the session was connected.
    void shutdown();
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] std::uint32_t clientConnectionId() const { return clientConnectionId_; }

    // The number of nodes one Read may carry: the server's MaxNodesPerRead, or 65,536 when the
    // server sets no limit or a larger one (never 0).
    [[nodiscard]] std::uint32_t maxNodesPerRead() const;
    // The most elements one array, and the most bytes one String, ByteString or XmlElement may
    // have, in a write as in a response: as many as the smaller of the client's and the server's
    // message limits has bytes. A longer value could not be sent, or not be read back.
    [[nodiscard]] std::size_t maxValueLength() const;

    UaStatus read(ServiceSettings& serviceSettings, double maxAge, UaStack::TimestampsToReturn timestampsToReturn,
                  const UaReadValueIds& nodesToRead, UaDataValues& values, UaDiagnosticInfos& diagnosticInfos);
    UaStatus write(ServiceSettings& serviceSettings, const UaWriteValues& nodesToWrite, UaStatusCodeArray& results,
                   UaDiagnosticInfos& diagnosticInfos);
    // Browses one node; the continuation point is the server's (empty when complete).
    UaStatus browse(ServiceSettings& serviceSettings, const UaNodeId& nodeToBrowse, const BrowseContext& browseContext,
                    UaByteString& continuationPoint, UaReferenceDescriptions& referenceDescriptions);
    // Browses many nodes in one request (view and reference limit from browseContext).
    UaStatus browseList(ServiceSettings& serviceSettings, const BrowseContext& browseContext,
                        const UaBrowseDescriptions& nodesToBrowse, UaBrowseResults& results,
                        UaDiagnosticInfos& diagnosticInfos);
    // Continues (or, with releaseContinuationPoint, ends) one browse. The continuation point is
    // replaced by the server's next one.
    UaStatus browseNext(ServiceSettings& serviceSettings, bool releaseContinuationPoint,
                        UaByteString& continuationPoint, UaReferenceDescriptions& referenceDescriptions);
    UaStatus translateBrowsePathsToNodeIds(ServiceSettings& serviceSettings, const UaBrowsePaths& browsePaths,
                                           UaBrowsePathResults& results, UaDiagnosticInfos& diagnosticInfos);
    // Calls one method; the service status is returned, the method's own in callResult.
    UaStatus call(ServiceSettings& serviceSettings, const MethodCallRequest& request, MethodCallResult& result);

    // The server's data types as this session sees them (definition kinds, structure, enumeration
    // and option-set definitions), created on first use and loaded lazily by the dictionary
    // itself. Needs the session to be owned by a std::shared_ptr (the dictionary reads through
    // it weakly); otherwise null.
    [[nodiscard]] std::shared_ptr<UaDataTypeDictionary> dataTypeDictionary();

private:
    struct Prepared;
    UaStatusCode prepare_connect(const SessionConnectInfo& connectInfo, const SessionSecurityInfo& securityInfo,
                                 UaSessionCallback* callback, Prepared& prepared);

    std::shared_ptr<UaStack::ClientSession> session_;
    std::uint32_t clientConnectionId_;
    std::shared_ptr<std::atomic<UaSessionCallback*>> callback_;
    std::mutex dictionaryMutex_;
    std::shared_ptr<UaDataTypeDictionary> dictionary_;
};

} // namespace UaClientSdk
