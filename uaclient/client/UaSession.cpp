// The session facade over the session layer.
#include "uaclient/client/UaSession.h"

#include "uaclient/client/SessionNodeReader.h"
#include "uaclient/codec/ReadRequestEncoder.h"
#include "uaclient/codec/ReadResponseDecoder.h"
#include "uaclient/codec/services/CallService.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"
#include "uaclient/session/ClientSession.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/TcpTransport.h"

namespace UaClientSdk {
namespace {

using std::chrono::milliseconds;

// Process-wide counter starting at 1. Each UaSession takes the next value as its
// clientConnectionId_, which is passed to connectionStatusChanged so that one callback shared by
// several sessions can tell them apart.
std::atomic<std::uint32_t> nextConnectionId{1};

// Upper bound that maxNodesPerRead() reports when the server gives no limit or a larger one.
constexpr std::uint32_t kMaxNodesPerReadCap = 65536;

// Turns the client's ServiceSettings into the session layer's CallSettings. A callTimeout of 0
// becomes 10000 ms; other values pass through as milliseconds.
UaStack::CallSettings call_settings(const ServiceSettings& settings)
{
    UaStack::CallSettings call;
    call.timeout = milliseconds(settings.callTimeout == 0 ? 10000 : settings.callTimeout);
    call.returnDiagnostics = settings.returnDiagnostics;
    call.auditEntryId = settings.auditEntryId;
    return call;
}

// Only the per-node fields come from the context. View and maxReferencesToReturn belong to the
// request itself and are set by browse().
UaStack::BrowseDescription browse_description(const UaNodeId& node, const BrowseContext& context)
{
    UaStack::BrowseDescription description;
    description.nodeId = node;
    description.browseDirection = context.browseDirection;
    description.referenceTypeId = context.referenceTypeId;
    description.includeSubtypes = context.includeSubtype;
    description.nodeClassMask = context.nodeClassMask;
    description.resultMask = context.resultMask;
    return description;
}

// The one result of a single-node Browse or BrowseNext: its references, its continuation point
// and its status, which becomes the call's status when the service itself succeeded.
UaStatusCode take_single_browse_result(UaStatusCode serviceStatus, std::vector<UaStack::BrowseResult>& results,
                                       UaByteString& continuationPoint, UaReferenceDescriptions& references)
{
    // A failed service passes its status through and leaves references and continuation point
    // untouched.
    if (ua_is_bad(serviceStatus)) {
        return serviceStatus;
    }
    // A single-node request must be answered with exactly one result. Any other count gives
    // BadUnknownResponse, with the outputs untouched.
    if (results.size() != 1) {
        return OpcUa_BadUnknownResponse;
    }
    references = std::move(results[0].references);
    continuationPoint = std::move(results[0].continuationPoint);
    // The node's own status becomes the call's status. With service Good and a node result of
    // BadNodeIdUnknown, BadNodeIdUnknown is returned after the (usually empty) references and
    // continuation point were already moved out.
    return results[0].statusCode;
}

// A first guess at the bytes of an encoded ReadRequest (header and a short string NodeId per
// node) without a pass over the list: encode_read_value_ids() sizes the node list exactly
// itself, and a request buffer kept from an earlier read is usually large enough anyway.
std::size_t read_request_size_hint(const UaReadValueIds& nodesToRead) { return 64 + nodesToRead.size() * 48; }

// The channel security of a connect from the security record. A secured mode needs the
// client's certificate and key (BadConfigurationError) and the endpoint's server certificate
// (BadCertificateInvalid), and with validation on the server certificate must pass the PKI
// store's checks (their status ends the connect); there is no fallback to None.
UaStatusCode channel_security(const SessionSecurityInfo& securityInfo, UaStack::ChannelSecurity& security)
{
    // An empty policy string is treated as the None policy URI.
    security.policyUri = securityInfo.sSecurityPolicy.is_empty() ? std::string(UaStack::kPolicyUriNone)
                                                                 : securityInfo.sSecurityPolicy.to_utf8();
    const UaStack::SecurityPolicy* policy = UaStack::find_security_policy(security.policyUri);
    // An unknown policy URI is rejected before the mode is even looked at.
    if (policy == nullptr) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    // Mode None is accepted only together with policy None. Mode None with a secured policy gives
    // BadSecurityModeRejected, and no credentials are checked.
    switch (securityInfo.messageSecurityMode) {
    case MessageSecurityMode::None:
        security.mode = UaStack::MessageSecurityMode::None;
        return policy->is_none() ? OpcUa_Good : OpcUa_BadSecurityModeRejected;
    case MessageSecurityMode::Sign: security.mode = UaStack::MessageSecurityMode::Sign; break;
    case MessageSecurityMode::SignAndEncrypt: security.mode = UaStack::MessageSecurityMode::SignAndEncrypt; break;
    // Invalid, or any value outside the enum, is rejected.
    default: return OpcUa_BadSecurityModeRejected;
    }
    // Sign or SignAndEncrypt over policy None is refused as a policy error, not a mode error.
    if (policy->is_none()) {
        return OpcUa_BadSecurityPolicyRejected;
    }
    // A complete credential set alone is not enough; the DER client certificate must also be
    // non-empty.
    if (!securityInfo.clientCredentials.is_complete() || securityInfo.clientCredentials.certificateDer.empty()) {
        return OpcUa_BadConfigurationError;
    }
    const auto serverCertificate = securityInfo.serverCertificate.bytes();
    if (serverCertificate.empty()) {
        return OpcUa_BadCertificateInvalid;
    }
    // With validation off, the server certificate is used as sent; it only has to be non-empty.
    if (securityInfo.doServerCertificateVerify) {
        // Without a PKI provider nothing is trusted.
        const UaStack::PkiStore unconfigured;
        const UaStack::PkiStore& store = securityInfo.pkiProvider ? *securityInfo.pkiProvider : unconfigured;
        const UaStack::CertificateCheckResult result = store.validate(serverCertificate, securityInfo.checks, {});
        if (result.status != OpcUa_Good) {
            return result.status;
        }
    }
    // Credentials and server certificate are copied in only after every check passed. An earlier
    // return may leave policyUri and mode already set in the output.
    security.credentials = securityInfo.clientCredentials;
    security.serverCertificateDer.assign(serverCertificate.begin(), serverCertificate.end());
    return OpcUa_Good;
}

} // namespace

// What a connect is opened with, made from the connect and security records.
struct UaSession::Prepared {
    // Filled by prepare_connect and consumed by one connect; the listener is moved out, so a
    // Prepared is not reused.
    UaStack::SessionOptions options;
    UaStack::UserIdentity identity;
    UaStack::ClientSession::StatusListener listener;
};

// The default session connects through a fresh TcpTransport each time the session layer asks the
// factory.
UaSession::UaSession() : UaSession([] { return std::make_unique<UaStack::TcpTransport>(); }) {}

// The callback slot is a heap-allocated atomic shared with every listener lambda. A listener that
// fires after this UaSession is gone still finds the slot and reads null from it.
UaSession::UaSession(std::function<std::unique_ptr<UaStack::Transport>()> transportFactory)
    : session_(std::make_shared<UaStack::ClientSession>(std::move(transportFactory))),
      clientConnectionId_(nextConnectionId.fetch_add(1)),
      callback_(std::make_shared<std::atomic<UaSessionCallback*>>(nullptr))
{
}

UaSession::~UaSession()
{
    // Clearing the slot first means that status changes raised by the disconnect below reach no
    // callback.
    callback_->store(nullptr);
    // Closes session and channel (no callback any more) and ends the session's task, which holds
    // the session until then.
    (void)session_->disconnect(true, milliseconds(5000));
    session_.reset();
}

// Synchronous connect. A security or preparation failure returns before any network activity.
UaStatus UaSession::connect(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                            const SessionSecurityInfo& securityInfo, UaSessionCallback* callback)
{
    Prepared prepared;
    if (const UaStatusCode status = prepare_connect(connectInfo, securityInfo, callback, prepared);
        status != OpcUa_Good) {
        return status;
    }
    return session_->connect(endpointUrl.to_utf8(), prepared.options, prepared.identity, std::move(prepared.listener));
}

// Asynchronous counterpart of connect(); done always runs on the network loop, never inside this
// call.
void UaSession::connectAsync(const UaString& endpointUrl, const SessionConnectInfo& connectInfo,
                             const SessionSecurityInfo& securityInfo, UaSessionCallback* callback,
                             std::function<void(UaStatus)> done)
{
    Prepared prepared;
    if (const UaStatusCode status = prepare_connect(connectInfo, securityInfo, callback, prepared);
        status != OpcUa_Good) {
        // Never inside this call, as every other outcome.
        UaStack::NetworkLoop::post([done = std::move(done), status] { done(status); });
        return;
    }
    session_->connect_async(endpointUrl.to_utf8(), prepared.options, prepared.identity, std::move(prepared.listener),
                            [done = std::move(done)](UaStatusCode status) { done(status); });
}

// Checks the channel security before anything else, then copies the connect record into session
// options. The callback is stored only once security has passed, and it replaces any earlier
// callback even if the connect then fails.
UaStatusCode UaSession::prepare_connect(const SessionConnectInfo& connectInfo, const SessionSecurityInfo& securityInfo,
                                        UaSessionCallback* callback, Prepared& prepared)
{
    UaStack::SessionOptions& options = prepared.options;
    if (const UaStatusCode status = channel_security(securityInfo, options.security); status != OpcUa_Good) {
        return status;
    }
    options.applicationName = connectInfo.sApplicationName.to_utf8();
    options.applicationUri = connectInfo.sApplicationUri.to_utf8();
    options.productUri = connectInfo.sProductUri.to_utf8();
    options.sessionName = connectInfo.sSessionName.to_utf8();
    options.localeId = connectInfo.sLocaleId.to_utf8();
    // Session timeout and channel lifetime pass through unchanged, 0 included; their meaning is
    // left to the session layer.
    options.sessionTimeout = connectInfo.nSessionTimeout;
    options.channelLifetime = connectInfo.nSecureChannelLifetime;
    // A connect timeout of 0 or below becomes 5000 ms.
    options.connectTimeout = milliseconds(connectInfo.nConnectTimeout > 0 ? connectInfo.nConnectTimeout : 5000);
    // The watchdog time passes through as given. The watchdog timeout has its own default: 0
    // becomes 5000 ms.
    options.watchdogTime = milliseconds(connectInfo.nWatchdogTime);
    options.watchdogTimeout = milliseconds(connectInfo.nWatchdogTimeout == 0 ? 5000 : connectInfo.nWatchdogTimeout);
    options.automaticReconnect = connectInfo.bAutomaticReconnect;

    UaStack::UserIdentity& identity = prepared.identity;
    // Any identity other than UserName leaves identity as default-constructed.
    if (securityInfo.userIdentityType() == UserIdentityType::UserName) {
        identity.kind = UaStack::UserIdentityKind::UserName;
        identity.userName = securityInfo.userName.to_utf8();
        identity.password = securityInfo.password.to_utf8();
    }

    // The callback is stored before the connect starts, so status changes raised during the
    // connect are already reported.
    callback_->store(callback);
    // The listener captures the shared slot and the id, not this, so it stays usable after the
    // UaSession is destroyed. The cast relies on SessionStatus and ServerStatus using the same
    // numbering.
    prepared.listener = [callbackSlot = callback_, id = clientConnectionId_](UaStack::SessionStatus status) {
        if (UaSessionCallback* target = callbackSlot->load()) {
            target->connectionStatusChanged(id, static_cast<UaClient::ServerStatus>(status));
        }
    };
    return OpcUa_Good;
}

// The call time-out (0 becomes 10000 ms) is the time the session layer gets for closing.
UaStatus UaSession::disconnect(ServiceSettings& serviceSettings, bool deleteSubscriptions)
{
    return session_->disconnect(deleteSubscriptions, call_settings(serviceSettings).timeout);
}

void UaSession::shutdown() { session_->shutdown(); }

bool UaSession::isConnected() const { return session_->is_connected(); }

std::uint32_t UaSession::maxNodesPerRead() const
{
    const std::uint32_t limit = session_->operation_limits().maxNodesPerRead;
    // A server limit of 0 means no limit. For example, 1000 gives 1000, while 0 or 100000 gives
    // 65536.
    return limit == 0 || limit > kMaxNodesPerReadCap ? kMaxNodesPerReadCap : limit;
}

std::size_t UaSession::maxValueLength() const { return session_->max_value_length(); }

// The read request is encoded directly into the writer, and the response is decoded into a reused
// value buffer.
UaStatus UaSession::read(ServiceSettings& serviceSettings, double maxAge,
                         UaStack::TimestampsToReturn timestampsToReturn, const UaReadValueIds& nodesToRead,
                         UaDataValues& values, UaDiagnosticInfos& diagnosticInfos)
{
    // The results are decoded into a list kept from an earlier read; the caller's old list goes
    // back in its place. The caller's list changes only when the read succeeds.
    std::vector<UaDataValue> results = session_->take_value_buffer();
    // Diagnostics go into a local first, so the caller's list changes only on success, like the
    // values.
    UaDiagnosticInfos decodedDiagnostics;
    const UaStatusCode status = session_->invoke_decoding(
        UaStack::StructureInfo<UaStack::ReadRequest>::binaryEncodingId, read_request_size_hint(nodesToRead),
        [&](UaStack::BinaryWriter& writer, const UaStack::RequestHeader& header) {
            // The order must match the ReadRequest layout: header, maxAge, timestampsToReturn,
            // then the node list.
            encode(writer, header);
            encode(writer, maxAge);
            encode(writer, timestampsToReturn);
            UaStack::encode_read_value_ids(writer, nodesToRead);
        },
        [&](std::span<const std::uint8_t> body, const UaStack::DecodeLimits& limits) -> UaStatusCode {
            UaStack::ResponseHeader header;
            if (const UaStatusCode decoded =
                    UaStack::decode_read_response_into(body, header, results, decodedDiagnostics, limits);
                decoded != OpcUa_Good) {
                return decoded;
            }
            // Once decoding succeeded, the response header's service result becomes the call's
            // status.
            return header.serviceResult;
        },
        call_settings(serviceSettings));
    // A count that differs from the request gives BadUnknownResponse. Either way the buffer goes
    // back to the session for the next read.
    if (ua_is_bad(status) || results.size() != nodesToRead.size()) {
        session_->recycle_value_buffer(std::move(results));
        return ua_is_bad(status) ? status : OpcUa_BadUnknownResponse;
    }
    // swap hands the new values to the caller and puts the caller's old vector into results, which
    // is recycled as the next read's buffer.
    values.swap(results);
    session_->recycle_value_buffer(std::move(results));
    diagnosticInfos = std::move(decodedDiagnostics);
    return status;
}

// Write, browseList and translateBrowsePathsToNodeIds share one pattern: encode straight into the
// writer, then require one result per input before moving results and diagnostics out.
UaStatus UaSession::write(ServiceSettings& serviceSettings, const UaWriteValues& nodesToWrite,
                          UaStatusCodeArray& results, UaDiagnosticInfos& diagnosticInfos)
{
    UaStack::WriteResponse response;
    const UaStatusCode status = session_->invoke_with(
        UaStack::StructureInfo<UaStack::WriteRequest>::binaryEncodingId, 64 + nodesToWrite.size() * 24,
        [&](UaStack::BinaryWriter& writer, const UaStack::RequestHeader& header) {
            encode(writer, header);
            encode(writer, nodesToWrite);
        },
        response, call_settings(serviceSettings));
    if (ua_is_bad(status)) {
        return status;
    }
    // Results and diagnostics stay untouched when the count is wrong.
    if (response.results.size() != nodesToWrite.size()) {
        return OpcUa_BadUnknownResponse;
    }
    results = std::move(response.results);
    diagnosticInfos = std::move(response.diagnosticInfos);
    return status;
}

// Browse for one node. View and maxReferencesToReturn come from the context and go into the
// request itself.
UaStatus UaSession::browse(ServiceSettings& serviceSettings, const UaNodeId& nodeToBrowse,
                           const BrowseContext& browseContext, UaByteString& continuationPoint,
                           UaReferenceDescriptions& referenceDescriptions)
{
    UaStack::BrowseRequest request;
    request.view = browseContext.view;
    request.requestedMaxReferencesPerNode = browseContext.maxReferencesToReturn;
    request.nodesToBrowse.push_back(browse_description(nodeToBrowse, browseContext));
    UaStack::BrowseResponse response;
    // The per-node outcome comes from take_single_browse_result, so a good service with a bad node
    // status returns the node's status.
    const UaStatusCode status = session_->invoke(request, response, call_settings(serviceSettings));
    return take_single_browse_result(status, response.results, continuationPoint, referenceDescriptions);
}

UaStatus UaSession::browseList(ServiceSettings& serviceSettings, const BrowseContext& browseContext,
                               const UaBrowseDescriptions& nodesToBrowse, UaBrowseResults& results,
                               UaDiagnosticInfos& diagnosticInfos)
{
    UaStack::BrowseResponse response;
    const UaStatusCode status = session_->invoke_with(
        UaStack::StructureInfo<UaStack::BrowseRequest>::binaryEncodingId, 64 + nodesToBrowse.size() * 24,
        [&](UaStack::BinaryWriter& writer, const UaStack::RequestHeader& header) {
            encode(writer, header);
            encode(writer, browseContext.view);
            encode(writer, browseContext.maxReferencesToReturn);
            // The context supplies only view and maxReferencesToReturn; the direction, reference
            // type and masks come from each entry of nodesToBrowse.
            encode(writer, nodesToBrowse);
        },
        response, call_settings(serviceSettings));
    if (ua_is_bad(status)) {
        return status;
    }
    if (response.results.size() != nodesToBrowse.size()) {
        return OpcUa_BadUnknownResponse;
    }
    results = std::move(response.results);
    diagnosticInfos = std::move(response.diagnosticInfos);
    return status;
}

// Asks for the next page of one continuation point, or releases it when releaseContinuationPoint
// is set.
UaStatus UaSession::browseNext(ServiceSettings& serviceSettings, bool releaseContinuationPoint,
                               UaByteString& continuationPoint, UaReferenceDescriptions& referenceDescriptions)
{
    UaStack::BrowseNextRequest request;
    request.releaseContinuationPoints = releaseContinuationPoint;
    request.continuationPoints.push_back(continuationPoint);
    UaStack::BrowseNextResponse response;
    const UaStatusCode status = session_->invoke(request, response, call_settings(serviceSettings));
    // When releasing, a good service with one result clears the outputs instead of taking them
    // from the response. Any other count or a bad status falls through to
    // take_single_browse_result.
    if (releaseContinuationPoint && ua_is_good(status) && response.results.size() == 1) {
        // A released point has no successor; the server sends no references.
        referenceDescriptions.clear();
        continuationPoint = UaByteString();
        // The release reports the node's own status, so a released point the server no longer knew
        // gives that node's bad status.
        return response.results[0].statusCode;
    }
    return take_single_browse_result(status, response.results, continuationPoint, referenceDescriptions);
}

UaStatus UaSession::translateBrowsePathsToNodeIds(ServiceSettings& serviceSettings, const UaBrowsePaths& browsePaths,
                                                  UaBrowsePathResults& results, UaDiagnosticInfos& diagnosticInfos)
{
    UaStack::TranslateBrowsePathsToNodeIdsResponse response;
    const UaStatusCode status = session_->invoke_with(
        UaStack::StructureInfo<UaStack::TranslateBrowsePathsToNodeIdsRequest>::binaryEncodingId,
        64 + browsePaths.size() * 32,
        [&](UaStack::BinaryWriter& writer, const UaStack::RequestHeader& header) {
            encode(writer, header);
            encode(writer, browsePaths);
        },
        response, call_settings(serviceSettings));
    if (ua_is_bad(status)) {
        return status;
    }
    if (response.results.size() != browsePaths.size()) {
        return OpcUa_BadUnknownResponse;
    }
    results = std::move(response.results);
    diagnosticInfos = std::move(response.diagnosticInfos);
    return status;
}

// Calls one method per request and maps its one result into MethodCallResult.
UaStatus UaSession::call(ServiceSettings& serviceSettings, const MethodCallRequest& request, MethodCallResult& result)
{
    UaStack::CallRequest callRequest;
    UaStack::CallMethodRequest& method = callRequest.methodsToCall.emplace_back();
    method.objectId = request.objectId;
    method.methodId = request.methodId;
    method.inputArguments = request.inputArguments;
    UaStack::CallResponse response;
    const UaStatusCode status = session_->invoke(callRequest, response, call_settings(serviceSettings));
    if (ua_is_bad(status)) {
        return status;
    }
    if (response.results.size() != 1) {
        return OpcUa_BadUnknownResponse;
    }
    UaStack::CallMethodResult& methodResult = response.results[0];
    // The returned status is the service's, while the method's own outcome goes into callResult. A
    // good return can therefore carry a bad callResult, and the caller must check both.
    result.callResult = methodResult.statusCode;
    result.inputArgumentResults = std::move(methodResult.inputArgumentResults);
    result.inputArgumentDiagnosticInfos = std::move(methodResult.inputArgumentDiagnosticInfos);
    result.outputArguments = std::move(methodResult.outputArguments);
    return status;
}

} // namespace UaClientSdk

namespace UaClientSdk {

// Creates the dictionary on first use, under the mutex, so concurrent first calls still make
// exactly one.
std::shared_ptr<UaDataTypeDictionary> UaSession::dataTypeDictionary()
{
    std::lock_guard lock(dictionaryMutex_);
    if (!dictionary_) {
        auto self = weak_from_this().lock();
        // weak_from_this only works when this session is owned by a shared_ptr. Otherwise an empty
        // pointer is returned and nothing is cached, so a later call can try again.
        if (!self) {
            return {};
        }
        dictionary_ = std::make_shared<UaDataTypeDictionary>(std::make_shared<UaStack::SessionNodeReader>(self));
    }
    return dictionary_;
}

} // namespace UaClientSdk
