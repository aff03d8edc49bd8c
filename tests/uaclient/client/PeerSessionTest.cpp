// The session facade end to end against the node-opcua test peer over loopback, security None:
// discovery, anonymous and user-name logins, every service with the results the callers rely
// on, operation limits, and a disconnect that leaves no session behind.
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/client/UaSession.h"

#include "tests/uaclient/client/PeerSuite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace peer_session_test {

using namespace UaClientSdk;

// Builds a string NodeId in namespace 1 by prefixing "Demo." to the path, so demo("Scalars.Int32")
// names "Demo.Scalars.Int32".
UaNodeId demo(const std::string& path) { return UaNodeId(UaString("Demo." + path), 1); }

SessionConnectInfo connect_info()
{
    SessionConnectInfo info;
    info.sApplicationName = "ZuvoTestClient";
    info.sApplicationUri = "urn:localhost:Zuvo:ZuvoTestClient";
    info.sProductUri = "urn:Zuvo:ZuvoTestClient";
    info.nConnectTimeout = 10000;
    return info;
}

// Reads the Value attribute of one node and reports the service-level result through status, which
// is overwritten on every call. The per-node result is left in the returned value's statusCode for
// the caller to check.
UaDataValue read_value(UaSession& session, const UaNodeId& node, UaStatus& status)
{
    ServiceSettings settings;
    UaReadValueIds ids(1);
    ids[0].nodeId = node;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    status = session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    // If the service call fails and returns no values, the caller gets a default UaDataValue
    // rather than an out-of-range index, so status has to be checked before the value is trusted.
    return values.empty() ? UaDataValue{} : values[0];
}

// Counts sessions through a separate, already connected session, so the count always includes that
// observer itself.
std::int64_t session_count(UaSession& observer)
{
    UaStatus status;
    const UaDataValue value = read_value(observer, UaNodeId(2277), status); // CurrentSessionCount
    std::int64_t count = -1;
    // Gives -1 when the read fails or the value won't convert, which never equals a real count; a
    // broken observer therefore fails the comparisons instead of passing them.
    return status.isGood() && value.value.to_int64(count) ? count : -1;
}

class PeerSession : public UaTest::PeerSuite {
protected:
    // Hides PeerSuite::SetUpTestSuite, so the one peer shared by this suite's tests is started
    // with these arguments instead of none.
    static void SetUpTestSuite() { start_peer({"--scale", "10000"}); }
    // peer is only started once the suite is set up, and it is only usable in tests that
    // PeerSuite::SetUp did not skip or fail.
    static UaString url() { return UaString(peer->url()); }
};

TEST_F(PeerSession, DiscoveryAndLogins)
{
    ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    ASSERT_TRUE(UaDiscovery().getEndpoints(settings, url(), SessionSecurityInfo(), endpoints).isGood());
    // Takes the first endpoint offered with message security mode None; later None endpoints are
    // ignored.
    const auto none = std::find_if(endpoints.begin(), endpoints.end(), [](const auto& endpoint) {
        return endpoint.securityMode == UaStack::MessageSecurityMode::None;
    });
    ASSERT_NE(none, endpoints.end());
    EXPECT_EQ(none->securityPolicyUri.to_utf8(), "http://opcfoundation.org/UA/SecurityPolicy#None");
    // Even the unsecured endpoint has to carry the server's certificate.
    EXPECT_FALSE(none->serverCertificate.is_empty());

    UaSession observer;
    // The observer stays connected for the whole test, so every session count below is relative to
    // a baseline that already includes it.
    ASSERT_TRUE(observer.connect(url(), connect_info(), SessionSecurityInfo(), nullptr).isGood());
    const std::int64_t baseline = session_count(observer);
    // At least 1, because the observer itself is one of the sessions.
    ASSERT_GE(baseline, 1);

    const struct {
        const char* label;
        const char* user;
        const char* password;
        bool isGood;
    } logins[] = {
        {"anonymous", nullptr, nullptr, true},
        {"user name", "user1", "password1", true},
        {"wrong password", "user1", "wrong", false},
        {"unknown user", "nobody", "password1", false},
    };
    // Every login, good or bad, must leave the count back at baseline. For a rejected login this
    // shows the failed connect left no half-open session on the server.
    for (const auto& login : logins) {
        SessionSecurityInfo security;
        // A null user leaves the identity at its default, which is the anonymous case.
        if (login.user != nullptr) {
            security.setUserPasswordUserIdentity(login.user, login.password);
        }
        UaSession session;
        const UaStatus status = session.connect(url(), connect_info(), security, nullptr);
        // Prints the status code in hex next to the label, so a failure shows which login broke
        // and with what code.
        EXPECT_EQ(status.isGood(), login.isGood) << login.label << " " << std::hex << status.statusCode();
        EXPECT_EQ(session.isConnected(), login.isGood) << login.label;
        if (login.isGood) {
            EXPECT_EQ(session_count(observer), baseline + 1) << login.label;
            ServiceSettings disconnectSettings;
            EXPECT_TRUE(session.disconnect(disconnectSettings, true).isGood()) << login.label;
            EXPECT_FALSE(session.isConnected()) << login.label;
        }
        EXPECT_EQ(session_count(observer), baseline) << login.label;
    }
    // A released session closes itself on the server.
    {
        // The session is connected but never disconnected. Leaving the block destroys it, and the
        // count dropping back to baseline at the end shows the destructor closed it on the server.
        UaSession released;
        ASSERT_TRUE(released.connect(url(), connect_info(), SessionSecurityInfo(), nullptr).isGood());
        EXPECT_EQ(session_count(observer), baseline + 1);
    }
    EXPECT_EQ(session_count(observer), baseline);
}

TEST_F(PeerSession, ReadsBuiltInTypesArraysAndTenThousandNodes)
{
    UaSession session;
    ASSERT_TRUE(session.connect(url(), connect_info(), SessionSecurityInfo(), nullptr).isGood());
    // The operation limit the session reports. The 10000-node read below sits exactly on it, and
    // adding one more node at the end exceeds it.
    EXPECT_EQ(session.maxNodesPerRead(), 10000u);

    const char* scalars[] = {"Boolean",    "SByte",         "Byte",         "Int16",      "UInt16", "Int32",
                             "UInt32",     "Int64",         "UInt64",       "Float",      "Double", "String",
                             "DateTime",   "Guid",          "ByteString",   "XmlElement", "NodeId", "ExpandedNodeId",
                             "StatusCode", "QualifiedName", "LocalizedText"};
    UaReadValueIds ids;
    // The ids are appended in the order of scalars, so values[i] answers scalars[i].
    for (const char* name : scalars) {
        ids.emplace_back().nodeId = demo(std::string("Scalars.") + name);
    }
    ServiceSettings settings;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    ASSERT_TRUE(session.read(settings, 0, UaStack::TimestampsToReturn::Both, ids, values, diagnostics).isGood());
    ASSERT_EQ(values.size(), std::size(scalars));
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].statusCode, OpcUa_Good) << scalars[i];
        EXPECT_TRUE(values[i].value.is_scalar()) << scalars[i];
        // Position and type id differ by one: for i = 5, "Int32", the expected built-in type is 6.
        EXPECT_EQ(static_cast<int>(values[i].value.type()), static_cast<int>(i) + 1)
            << scalars[i]; // built-in ids 1..21
        // Both timestamps were requested, so at least one of them has to be set.
        EXPECT_FALSE(values[i].sourceTimestamp.is_null() && values[i].serverTimestamp.is_null()) << scalars[i];
    }
    std::int64_t integer = 0;
    // Index 5 is Int32 and index 7 is Int64; both are read through to_int64.
    EXPECT_TRUE(values[5].value.to_int64(integer) && integer == -123456);
    EXPECT_TRUE(values[7].value.to_int64(integer) && integer == -10);
    UaString text;
    // Index 11 is String.
    EXPECT_TRUE(values[11].value.to_string(text) && text.to_utf8() == "Hello Zuvo");

    UaStatus status;
    const UaDataValue matrix = read_value(session, demo("Arrays.MatrixInt32"), status);
    ASSERT_TRUE(status.isGood());
    EXPECT_TRUE(matrix.value.is_matrix());
    EXPECT_EQ(matrix.value.array_dimensions(), (std::vector<std::int32_t>{2, 3}));
    const UaDataValue empty = read_value(session, demo("Arrays.EmptyInt32"), status);
    EXPECT_TRUE(empty.value.is_array());
    EXPECT_EQ(empty.value.array_size(), 0);
    const UaDataValue missing = read_value(session, demo("NoSuchNode"), status);
    // An unknown node doesn't fail the service; only that value's own statusCode reports it.
    EXPECT_TRUE(status.isGood());
    EXPECT_EQ(missing.statusCode, OpcUa_BadNodeIdUnknown);

    UaReadValueIds many;
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Scale.Var%06d", i);
        many.emplace_back().nodeId = demo(name);
    }
    // The 10000-node read gets a longer timeout than the default settings used above.
    settings.callTimeout = 30000;
    // This reuses the values list left by the first read; the size check that follows shows the
    // list was resized to the new answer.
    ASSERT_TRUE(session.read(settings, 0, UaStack::TimestampsToReturn::Neither, many, values, diagnostics).isGood());
    ASSERT_EQ(values.size(), 10000u);
    for (int i = 0; i < 10000; ++i) {
        double value = -1;
        // Each Scale.VarNNNNNN is expected to hold its own index as a number, so value i at
        // position i also proves that the results came back in request order.
        ASSERT_TRUE(values[i].value.to_double(value) && value == i) << i;
    }
    // This makes 10001 nodes, one over maxNodesPerRead. The whole service call is refused with
    // BadTooManyOperations, rather than the server returning per-node errors.
    many.emplace_back().nodeId = demo("Scale.Var000000");
    EXPECT_EQ(session.read(settings, 0, UaStack::TimestampsToReturn::Neither, many, values, diagnostics).statusCode(),
              OpcUa_BadTooManyOperations);
}

TEST_F(PeerSession, BrowsesWithPagingAndRelease)
{
    UaSession session;
    ASSERT_TRUE(session.connect(url(), connect_info(), SessionSecurityInfo(), nullptr).isGood());
    ServiceSettings settings;
    BrowseContext context;
    // 250 children read 100 at a time come back as pages of 100, 100 and 50, so the first browse
    // leaves a continuation point and browseNext runs twice.
    context.maxReferencesToReturn = 100;
    UaByteString continuationPoint;
    UaReferenceDescriptions references;
    ASSERT_TRUE(session.browse(settings, demo("Many"), context, continuationPoint, references).isGood());
    // The names are gathered in a set: 250 distinct names across all pages shows that no page
    // repeated or dropped references.
    std::set<std::string> names;
    for (const auto& reference : references) {
        names.insert(reference.browseName.name().to_utf8());
    }
    EXPECT_EQ(references.size(), 100u);
    ASSERT_FALSE(continuationPoint.is_empty());
    // An empty continuation point marks the last page; each browseNext replaces both the point and
    // the reference list.
    while (!continuationPoint.is_empty()) {
        ASSERT_TRUE(session.browseNext(settings, false, continuationPoint, references).isGood());
        for (const auto& reference : references) {
            names.insert(reference.browseName.name().to_utf8());
        }
    }
    EXPECT_EQ(names.size(), 250u);
    // The set is ordered, so its first element is the smallest name; this shows the first page
    // began with the first child.
    EXPECT_EQ(*names.begin(), "Item000");

    ASSERT_TRUE(session.browse(settings, demo("Many"), context, continuationPoint, references).isGood());
    // The copy keeps the point as it was, because browseNext is given continuationPoint and may
    // change it.
    UaByteString released = continuationPoint;
    // Passing true releases the point instead of fetching the next page, so no references come
    // back.
    EXPECT_TRUE(session.browseNext(settings, true, continuationPoint, references).isGood());
    EXPECT_TRUE(references.empty());
    // Once released on the server, the old point is no longer accepted.
    EXPECT_EQ(session.browseNext(settings, false, released, references).statusCode(),
              OpcUa_BadContinuationPointInvalid);

    UaBrowseDescriptions descriptions(2);
    descriptions[0].nodeId = demo("Motor");
    descriptions[1].nodeId = demo("NoSuchNode");
    for (auto& description : descriptions) {
        description.referenceTypeId = UaNodeId(33);
    }
    UaBrowseResults results;
    UaDiagnosticInfos diagnostics;
    // One good node and one unknown node in a single call: the service succeeds and each result
    // carries its own status.
    ASSERT_TRUE(session.browseList(settings, BrowseContext(), descriptions, results, diagnostics).isGood());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].statusCode, OpcUa_Good);
    // Uses at least, not exactly, so extra references on Motor don't fail the test.
    EXPECT_GE(results[0].references.size(), 4u); // Speed, Running, SerialNumber, Bearing
    EXPECT_EQ(results[1].statusCode, OpcUa_BadNodeIdUnknown);
}

TEST_F(PeerSession, WritesTranslatesAndCalls)
{
    UaSession session;
    ASSERT_TRUE(session.connect(url(), connect_info(), SessionSecurityInfo(), nullptr).isGood());
    ServiceSettings settings;

    // Folds both levels into one code. If the service succeeds with exactly one result, that
    // per-write status is returned; otherwise the service status is returned. A single comparison
    // therefore covers both.
    const auto writeOne = [&](const UaNodeId& node, const UaVariant& value) {
        UaWriteValues writes(1);
        writes[0].nodeId = node;
        writes[0].value.value = value;
        UaStatusCodeArray results;
        UaDiagnosticInfos diagnostics;
        const UaStatus status = session.write(settings, writes, results, diagnostics);
        return status.isGood() && results.size() == 1 ? results[0] : status.statusCode();
    };
    UaVariant number;
    number.set_int32(77);
    UaVariant text;
    text.set_string(UaString("not a number"));
    EXPECT_EQ(writeOne(demo("Scalars.Int32"), number), OpcUa_Good);
    UaStatus status;
    std::int64_t readBack = 0;
    // Reading back 77 shows the write reached the node, not just that the server returned Good.
    EXPECT_TRUE(read_value(session, demo("Scalars.Int32"), status).value.to_int64(readBack) && readBack == 77);
    EXPECT_EQ(writeOne(demo("Scalars.ReadOnlyInt32"), number), OpcUa_BadNotWritable);
    EXPECT_EQ(writeOne(demo("Scalars.Int32"), text), OpcUa_BadTypeMismatch);

    UaBrowsePaths paths;
    // Target names with colons and brackets. Each of the first four must resolve to
    // SpecialNames.<index>, so "A::B" at index 0 resolves to Demo.SpecialNames.0.
    const char* names[] = {"A::B", "Arr[0]", "Close]", "Open[", "Missing"};
    for (const char* name : names) {
        UaStack::BrowsePath& path = paths.emplace_back();
        path.startingNode = demo("SpecialNames");
        UaStack::RelativePathElement& element = path.relativePath.elements.emplace_back();
        element.referenceTypeId = UaNodeId(33);
        element.includeSubtypes = true;
        element.targetName = UaQualifiedName(UaString(name), 1);
    }
    UaBrowsePathResults pathResults;
    UaDiagnosticInfos diagnostics;
    ASSERT_TRUE(session.translateBrowsePathsToNodeIds(settings, paths, pathResults, diagnostics).isGood());
    ASSERT_EQ(pathResults.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(pathResults[i].targets.size(), 1u) << names[i];
        EXPECT_EQ(pathResults[i].targets[0].targetId.node_id(), demo("SpecialNames." + std::to_string(i))) << names[i];
    }
    // "Missing" at index 4 has no target, so only that path gets BadNoMatch.
    EXPECT_EQ(pathResults[4].statusCode, OpcUa_BadNoMatch);

    MethodCallRequest call;
    call.objectId = demo("Methods");
    call.methodId = demo("Methods.Add");
    call.inputArguments.resize(2);
    call.inputArguments[0].set_double(2.5);
    call.inputArguments[1].set_double(4);
    MethodCallResult result;
    ASSERT_TRUE(session.call(settings, call, result).isGood());
    EXPECT_EQ(result.callResult, OpcUa_Good);
    ASSERT_EQ(result.outputArguments.size(), 1u);
    double sum = 0;
    // Add of 2.5 and 4 gives exactly 6.5 in doubles, so an exact comparison is used.
    EXPECT_TRUE(result.outputArguments[0].to_double(sum) && sum == 6.5);

    // Bad arguments: the service succeeds, the method's own status says why it did not run.
    call.inputArguments[1] = text;
    ASSERT_TRUE(session.call(settings, call, result).isGood());
    EXPECT_EQ(result.callResult, OpcUa_BadTypeMismatch);
    ASSERT_EQ(result.inputArgumentResults.size(), 2u);
    EXPECT_EQ(result.inputArgumentResults[0], OpcUa_Good);
    EXPECT_EQ(result.inputArgumentResults[1], OpcUa_BadTypeMismatch);
    EXPECT_TRUE(result.outputArguments.empty());
    // Dropping the second argument leaves only one input, so the method isn't run.
    call.inputArguments.resize(1);
    ASSERT_TRUE(session.call(settings, call, result).isGood());
    EXPECT_EQ(result.callResult, OpcUa_BadArgumentsMissing);
    // The call goes to the Motor node instead of the Add method, while the object is still
    // Methods.
    call.methodId = demo("Motor");
    EXPECT_TRUE(session.call(settings, call, result).isGood());
    // Only the upper 16 bits are compared, so flags the server may set in the low half don't
    // affect the result.
    EXPECT_EQ(result.callResult & 0xFFFF0000u, OpcUa_BadMethodInvalid);
}

} // namespace peer_session_test
