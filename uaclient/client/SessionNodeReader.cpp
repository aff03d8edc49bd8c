/*
 * Reads and browses nodes through a session held only weakly, so each call first takes the session
 * and returns BadServerNotConnected once it is gone. Both calls use the stored call timeout, and
 * the output argument is only set on success. Browse follows continuation points until a page
 * brings none, or gives up after maxBrowsePages follow-up pages.
 */
#include "uaclient/client/SessionNodeReader.h"

namespace UaStack {

SessionNodeReader::SessionNodeReader(const std::shared_ptr<UaClientSdk::UaSession>& session,
                                     std::uint32_t callTimeoutMs)
    : session_(session), callTimeoutMs_(callTimeoutMs)
{
}

UaStatusCode SessionNodeReader::read(const UaReadValueIds& nodesToRead, UaDataValues& values)
{
    const auto session = session_.lock();
    if (!session) {
        return OpcUa_BadServerNotConnected;
    }
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = callTimeoutMs_;
    UaDiagnosticInfos diagnostics;
    UaDataValues results;
    const UaStatus status = session->read(settings, 0, TimestampsToReturn::Neither, nodesToRead, results, diagnostics);
    if (status.isBad()) {
        return status.statusCode();
    }
    // Callers pair each result with its request by index, so a response with a different count is
    // refused rather than passed on.
    if (results.size() != nodesToRead.size()) {
        return OpcUa_BadUnknownResponse;
    }
    values = std::move(results);
    return OpcUa_Good;
}

UaStatusCode SessionNodeReader::browse(const UaNodeId& node, BrowseDirection direction, const UaNodeId& referenceTypeId,
                                       bool includeSubtypes, UaReferenceDescriptions& references)
{
    const auto session = session_.lock();
    if (!session) {
        return OpcUa_BadServerNotConnected;
    }
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = callTimeoutMs_;
    UaClientSdk::BrowseContext context;
    context.browseDirection = direction;
    context.referenceTypeId = referenceTypeId;
    context.includeSubtype = includeSubtypes;
    UaByteString continuationPoint;
    UaReferenceDescriptions all;
    UaStatus status = session->browse(settings, node, context, continuationPoint, all);
    for (int page = 0; status.isGood() && !continuationPoint.is_null() && !continuationPoint.is_empty(); ++page) {
        // Past the page limit the server's continuation point is released (release flag true) and
        // everything gathered so far is dropped.
        if (page >= maxBrowsePages) {
            UaReferenceDescriptions ignored;
            (void)session->browseNext(settings, true, continuationPoint, ignored);
            return OpcUa_BadNoContinuationPoints;
        }
        UaReferenceDescriptions more;
        status = session->browseNext(settings, false, continuationPoint, more);
        all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // A failed first call or any failed browseNext leaves `references` untouched, even if earlier
    // pages arrived.
    if (status.isNotGood()) {
        return status.statusCode();
    }
    references = std::move(all);
    return OpcUa_Good;
}

} // namespace UaStack
