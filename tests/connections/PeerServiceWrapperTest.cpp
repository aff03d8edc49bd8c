// The service wrappers end to end against the node-opcua test peer: the requests they send and
// the results and statuses callers rely on.
#include "connections/connection/UaHmiNamespaceConnection.h"
#include "connections/services/UaServiceHelper.h"
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoOpcUa {
namespace peer_service_wrapper_test {

using ZuvoTest::demo_node;

class PeerServiceWrapperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        startError = peer->start();
        if (startError.empty()) {
            session = ZuvoTest::observer_session(peer->url());
        }
    }
    static void TearDownTestSuite()
    {
        session.reset();
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        ASSERT_NE(session, nullptr);
    }

    static inline UaTest::PeerProcess* peer = nullptr;
    static inline std::string startError;
    static inline UaSessionPtr session;
    UaServiceHelper helper_;
};

// Each wrapper gets a null session and must return BadServerNotConnected without touching its
// outputs. The outputs start with values a write would change: one reference, a two-byte
// continuation point, node 7, Int32 5, two data values and node 9. The checks after the loop
// compare against exactly these.
TEST_F(PeerServiceWrapperTest, WithoutSessionNothingIsSentAndNothingLooksGood)
{
    UaReferenceDescriptions references(1);
    UaByteString continuationPoint(std::vector<std::uint8_t>{1, 2});
    UaNodeId parent(7);
    bool ambiguous = false;
    UaVariant value;
    value.set_int32(5);
    UaDataValues values(2);
    UaNodeId argumentsNode(9);
    const struct {
        const char* label;
        UaStatus status;
    } cases[] = {
        {"browse_node", helper_.browse_node(nullptr, UaNodeId(85), references, continuationPoint)},
        {"browse_next", helper_.browse_next(nullptr, UaNodeId(85), references, continuationPoint)},
        {"release", helper_.release_continuation_point(nullptr, references, continuationPoint)},
        {"browse_parent_node", helper_.browse_parent_node(nullptr, UaNodeId(85), parent, ambiguous)},
        {"read_attribute", helper_.read_attribute(nullptr, UaNodeId(85), values, 13, 1000)},
        {"read_value_attribute", helper_.read_value_attribute(nullptr, UaNodeId(85), value)},
        {"read_data_type", helper_.read_data_type(nullptr, UaNodeId(85), values)},
        {"write_value", helper_.write_value(nullptr, UaNodeId(85), value)},
        {"find_output_arguments_node", helper_.find_output_arguments_node(nullptr, UaNodeId(85), argumentsNode)},
        {"disconnect_session", helper_.disconnect_session(nullptr)},
        {"read_namespace_array", UaServiceHelper().read_namespace_array(nullptr)},
    };
    // The label names the failing wrapper, since all results share one expectation.
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.statusCode(), OpcUa_BadServerNotConnected) << c.label;
    }
    EXPECT_EQ(references.size(), 1u);
    EXPECT_EQ(continuationPoint.length(), 2u);
    EXPECT_EQ(parent, UaNodeId(7));
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(*value.scalar_if<OpcUaType_Int32>(), 5);
    EXPECT_EQ(argumentsNode, UaNodeId(9));
}

// Motor's children come back in one Browse, so no continuation point is left over.
TEST_F(PeerServiceWrapperTest, BrowsingChildrenAndParents)
{
    UaReferenceDescriptions references;
    UaByteString continuationPoint;
    ASSERT_TRUE(helper_.browse_node(session, demo_node("Motor"), references, continuationPoint).isGood());
    std::set<std::string> names;
    for (const auto& reference : references) {
        names.insert(reference.browseName.name().to_utf8());
    }
    EXPECT_TRUE(names.contains("Speed"));
    EXPECT_TRUE(names.contains("Bearing"));
    EXPECT_TRUE(continuationPoint.is_empty());

    // The array starts with three entries but must end with one per browse result. So browse_nodes
    // resizes it to the number of references browsed, whatever its size before.
    UaByteStringArray continuationPoints(3);
    UaBrowseResults results;
    ASSERT_TRUE(helper_.browse_nodes(session, continuationPoints, references, results).isGood());
    ASSERT_EQ(results.size(), references.size());
    EXPECT_EQ(continuationPoints.size(), results.size());
    for (const auto& result : results) {
        for (const auto& child : result.references) {
            EXPECT_TRUE(child.referenceTypeId.is_null()) << "result mask 60 leaves the reference type out";
        }
    }

    // With no nodes to browse, the array of two is emptied. The status is ignored because only
    // that clearing is checked.
    UaByteStringArray none(2);
    UaBrowseResults noResults;
    (void)helper_.browse_nodes(session, none, {}, noResults);
    EXPECT_TRUE(none.empty());

    // ambiguous starts true so that the check below proves the call wrote false.
    UaNodeId parent;
    bool ambiguous = true;
    ASSERT_TRUE(helper_.browse_parent_node(session, demo_node("Motor.Speed"), parent, ambiguous).isGood());
    EXPECT_EQ(parent, demo_node("Motor"));
    EXPECT_FALSE(ambiguous);

    // Node 1234 is only a marker: a Good browse of a node without a parent must leave the output
    // as it was.
    UaNodeId rootParent(1234);
    bool rootAmbiguous = false;
    ASSERT_TRUE(helper_.browse_parent_node(session, UaNodeId(84), rootParent, rootAmbiguous).isGood());
    EXPECT_EQ(rootParent, UaNodeId(1234)) << "the Root has no parent";
    EXPECT_FALSE(rootAmbiguous);
}

TEST_F(PeerServiceWrapperTest, ArgumentLookupsAndCall)
{
    UaNodeId input;
    UaNodeId output;
    // Both argument nodes are looked up on the same method, so they must differ from each other
    // and from a null node.
    ASSERT_TRUE(helper_.find_input_arguments_node(session, demo_node("Methods.Add"), input).isGood());
    ASSERT_TRUE(helper_.find_output_arguments_node(session, demo_node("Methods.Add"), output).isGood());
    EXPECT_FALSE(input.is_null());
    EXPECT_FALSE(output.is_null());
    EXPECT_NE(input, output);

    // Motor is no method and has no OutputArguments. The lookup still succeeds, and the output
    // keeps its null value.
    UaNodeId none;
    const UaStatus status = helper_.find_output_arguments_node(session, demo_node("Motor"), none);
    EXPECT_TRUE(status.isGood()) << std::hex << status.statusCode();
    EXPECT_TRUE(none.is_null()) << "no target leaves the node as it was";

    // 1.5 and 2 are exact in binary floating point, so the sum 3.5 can be compared with EXPECT_EQ.
    UaClientSdk::MethodCallRequest request;
    request.objectId = demo_node("Methods");
    request.methodId = demo_node("Methods.Add");
    request.inputArguments.resize(2);
    request.inputArguments[0].set_double(1.5);
    request.inputArguments[1].set_double(2);
    UaClientSdk::MethodCallResult result;
    ASSERT_TRUE(helper_.call_method(session, request, result).isGood());
    ASSERT_EQ(result.outputArguments.size(), 1u);
    double sum = 0;
    ASSERT_TRUE(result.outputArguments[0].to_double(sum));
    EXPECT_EQ(sum, 3.5);
}

TEST_F(PeerServiceWrapperTest, ReadsAndWrites)
{
    UaVariant value;
    value.set_int32(4711);
    // The write and the read-back go to one node, so 4711 coming back shows both wrappers reached
    // the peer.
    ASSERT_TRUE(helper_.write_value(session, demo_node("Scalars.Int32"), value).isGood());
    UaVariant back;
    ASSERT_TRUE(helper_.read_value_attribute(session, demo_node("Scalars.Int32"), back).isGood());
    ASSERT_NE(back.scalar_if<OpcUaType_Int32>(), nullptr);
    EXPECT_EQ(*back.scalar_if<OpcUaType_Int32>(), 4711);

    UaVariant text;
    text.set_string(UaString("not a number"));
    // The mask drops the low sixteen bits, where OPC UA keeps info bits, so only the code itself
    // is compared.
    EXPECT_EQ(helper_.write_value(session, demo_node("Scalars.Int32"), text).statusCode() & 0xCFFF0000,
              OpcUa_BadTypeMismatch)
        << "the node's own result, not the Good service status";

    // The variant holds 1 beforehand. An emptied variant then shows the bad per-node result was
    // applied, while the service status stays Good.
    UaVariant untouched;
    untouched.set_int32(1);
    const UaStatus unknown = helper_.read_value_attribute(session, demo_node("NoSuchNode"), untouched);
    EXPECT_TRUE(unknown.isGood());
    EXPECT_TRUE(untouched.is_empty()) << "a bad value gives an empty variant";

    // One DataValue comes back per node, in the order the nodes were given.
    UaDataValues values;
    ASSERT_TRUE(helper_
                    .read_attribute_of_nodes(session, {demo_node("Scalars.Int32"), demo_node("Scalars.Double")}, values,
                                             UaStack::AttributeId_DataType)
                    .isGood());
    ASSERT_EQ(values.size(), 2u);
    UaDataValues dataType;
    ASSERT_TRUE(helper_.read_data_type(session, demo_node("Scalars.Double"), dataType).isGood());
    ASSERT_EQ(dataType.size(), 1u);
    ASSERT_NE(dataType[0].value.scalar_if<OpcUaType_NodeId>(), nullptr);
    // The standard namespace's Double data type has node id 11, and that is the node
    // Scalars.Double must report.
    EXPECT_EQ(*dataType[0].value.scalar_if<OpcUaType_NodeId>(), UaNodeId(11));
}

TEST_F(PeerServiceWrapperTest, NamespaceTable)
{
    // A fresh helper with its own table, so nothing read by helper_ in other tests affects the
    // counts here.
    UaServiceHelper table;
    const UaStatus read = table.read_namespace_array(session);
    ASSERT_TRUE(read.isGood()) << std::hex << read.statusCode();
    std::uint32_t count = 0;
    EXPECT_TRUE(table.namespace_table_size(count));
    ASSERT_GE(count, 2u);
    std::string uri;
    ASSERT_TRUE(table.find_namespace_uri(0, uri));
    EXPECT_EQ(uri, "http://opcfoundation.org/UA/");
    std::string kept = "kept";
    // Index count is one past the last entry, so the lookup fails, and the string must keep its
    // earlier value.
    EXPECT_FALSE(table.find_namespace_uri(static_cast<std::int32_t>(count), kept));
    EXPECT_EQ(kept, "kept");
    UaNodeId objects;
    table.objects_folder_node_id(objects);
    EXPECT_EQ(objects, UaNodeId(85));
}

TEST_F(PeerServiceWrapperTest, DisconnectClosesTheSessionOnTheServer)
{
    // A session of its own is closed, so the shared session stays connected to read the peer's
    // count.
    auto own = ZuvoTest::observer_session(peer->url());
    ASSERT_NE(own, nullptr);
    const std::int64_t before = ZuvoTest::session_count(*session);
    ASSERT_TRUE(helper_.disconnect_session(own).isGood());
    // The peer may lower its session count only after the close returns, so the count is polled
    // rather than read once.
    EXPECT_TRUE(ZuvoTest::eventually([&] { return ZuvoTest::session_count(*session) == before - 1; }));
    EXPECT_FALSE(own->isConnected());
}

} // namespace peer_service_wrapper_test
} // namespace ZuvoOpcUa
