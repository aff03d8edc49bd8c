// Built-in values read from the node-opcua peer through the main object, with the exact host
// values each type gives; the identifier mapping forms; and the Read calls one group costs.
#include "tests/extension/SymbolCommandFixture.h"
#include "tests/host/HostValueBuilders.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace builtin_values_peer_test {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;
using ZuvoTest::binary_of;
using ZuvoTest::struct_of;
using ZuvoTest::vector_of;

// Adds nothing to the shared fixture: the tests below use its run(), at(), host_ and extension_,
// with namespace A already on the node-opcua peer.
class BuiltinValuesPeer : public ZuvoTest::SymbolCommandTest {};

// The host form of a NodeId: a struct with IdentifierType, NamespaceIndex and Identifier, taking
// the type and namespace index as given; the identifier is a string or a number.
Value node_id(int type, int ns, Value identifier)
{
    return struct_of({{"IdentifierType", Value(type)}, {"NamespaceIndex", Value(ns)}, {"Identifier", identifier}});
}

// Each case reads Demo::<path> through Root::A in a single group and compares the exact host
// value. Types differ in their host form: UInt32 arrives as a double, UInt64 as eight bytes of
// binary, Int64 as an int64, NodeId and the name and text types as structs, and Guid as a braced
// lower-case string.
TEST_F(BuiltinValuesPeer, EveryBuiltInScalarAndArrayGivesItsHostValue)
{
    // Seconds in a day, so the second DateTime array element is exactly one day after the first.
    const std::int64_t day = 86'400;
    const struct {
        const char* path;
        Value expected;
        // Zero unless given: only XmlElement expects a non-zero extension result, and with it a
        // null value.
        std::uint32_t result = 0;
    } cases[] = {
        {"Scalars::Boolean", Value(true)},
        {"Scalars::SByte", Value(-5)},
        {"Scalars::Byte", Value(200)},
        {"Scalars::Int16", Value(-1234)},
        {"Scalars::UInt16", Value(54321)},
        {"Scalars::Int32", Value(-123456)},
        {"Scalars::UInt32", Value(4000000000.0)},
        {"Scalars::Int64", Value(std::int64_t{-10})},
        {"Scalars::UInt64", binary_of({2, 0, 0, 0, 1, 0, 0, 0})},
        {"Scalars::Float", Value(1.5)},
        {"Scalars::Double", Value(3.14159)},
        {"Scalars::String", Value("Hello Zuvo")},
        {"Scalars::DateTime", Value(ZuvoSrv::Timestamp::from_milliseconds(1704164645678))},
        {"Scalars::Guid", Value("{72962b91-fa75-4ae6-8d28-b404dc7daf63}")},
        {"Scalars::ByteString", binary_of({0xde, 0xad, 0xbe, 0xef})},
        {"Scalars::XmlElement", Value(), 272},
        {"Scalars::NodeId", node_id(1, 1, Value("Target"))},
        {"Scalars::ExpandedNodeId", struct_of({{"NodeId", node_id(0, 0, Value(42))},
                                               {"NamespaceUri", Value("urn:zuvo:other")},
                                               {"ServerIndex", Value(1)}})},
        {"Scalars::StatusCode", Value(static_cast<int>(OpcUa_BadNodeIdUnknown))},
        {"Scalars::QualifiedName", struct_of({{"Name", Value("QName")}, {"NamespaceIndex", Value(1)}})},
        {"Scalars::LocalizedText", struct_of({{"Text", Value("Text")}, {"Locale", Value("en-US")}})},
        {"Arrays::Boolean", vector_of({Value(true), Value(false), Value(true)})},
        {"Arrays::SByte", vector_of({Value(-1), Value(0), Value(1)})},
        {"Arrays::Byte", vector_of({Value(1), Value(2), Value(3)})},
        {"Arrays::Int16", vector_of({Value(-1), Value(2), Value(-3)})},
        {"Arrays::UInt16", vector_of({Value(1), Value(2), Value(3)})},
        {"Arrays::Int32", vector_of({Value(10), Value(-20), Value(30)})},
        {"Arrays::UInt32", vector_of({Value(1.0), Value(2.0), Value(4000000000.0)})},
        {"Arrays::Int64", vector_of({Value(std::int64_t{1}), Value(std::int64_t{-1})})},
        {"Arrays::UInt64", vector_of({binary_of({1, 0, 0, 0, 0, 0, 0, 0}), binary_of({0, 0, 0, 0, 1, 0, 0, 0})})},
        {"Arrays::Float", vector_of({Value(0.5), Value(1.5)})},
        {"Arrays::Double", vector_of({Value(1.1), Value(2.2), Value(3.3)})},
        {"Arrays::String", vector_of({Value("a"), Value("b"), Value("c")})},
        {"Arrays::DateTime", vector_of({Value(ZuvoSrv::Timestamp::from_seconds(1704067200)),
                                        Value(ZuvoSrv::Timestamp::from_seconds(1704067200 + day))})},
        {"Arrays::Guid", vector_of({Value("{72962b91-fa75-4ae6-8d28-b404dc7daf63}")})},
        {"Arrays::ByteString", vector_of({binary_of({1}), binary_of({2, 3})})},
        {"Arrays::NodeId", vector_of({node_id(0, 0, Value(85)), node_id(1, 1, Value("x"))})},
        {"Arrays::StatusCode", vector_of({Value(0), Value(static_cast<int>(OpcUa_BadTimeout))})},
        {"Arrays::QualifiedName", vector_of({struct_of({{"Name", Value("q")}, {"NamespaceIndex", Value(1)}})})},
        {"Arrays::LocalizedText", vector_of({struct_of({{"Text", Value("one")}, {"Locale", Value("en")}})})},
    };
    // The paths and requests live until run() returns.
    std::vector<ZuvoTest::Request> requests;
    std::vector<std::string> paths;
    paths.reserve(std::size(cases));
    for (const auto& c : cases) {
        paths.push_back(std::string("Demo::") + c.path);
    }
    // The c_str() pointers are taken only after paths has stopped growing, so no later push_back
    // can move the strings they point into.
    for (const std::string& path : paths) {
        requests.push_back({"Root::A", path.c_str(), {}});
    }
    // The commands come back in request order, which the index i relies on.
    ZuvoSrv::CommandGroup group = run(requests);
    std::size_t i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ZuvoSrv::Command& command = at(group, i++);
        EXPECT_EQ(command.extension_result(), c.result);
        // On a mismatch the actual value's text is printed, because the Value comparison alone
        // does not show it.
        EXPECT_EQ(*command.read_value(), c.expected) << command.read_value()->to_string();
    }
}

TEST_F(BuiltinValuesPeer, GuidAndByteStringMappingsAddressTheStandardNamespace)
{
    // The identifier forms address the connection's standard-namespace index, where the peer
    // has no GUID or opaque nodes: a well-formed identifier reaches the server and is unknown
    // there; one that cannot be read is not sent at all.
    ZuvoSrv::CommandGroup group = run({
        {"GUID::A", "72962B91-FA75-4AE6-8D28-B404DC7DAF63", {}},
        {"GUID::A", "{72962b91-fa75-4ae6-8d28-b404dc7daf63} trailing words", {}},
        {"GUID::A", "not-a-guid", {}},
        {"ByteString::A", "AQID", {}},
        {"ByteString::A", "%%%", {}},
        {"Numeric::A", "2255", {}},
    });
    // The status code with bits 28 and 29 and the low 16 bits cleared, which is the form the
    // extension reports.
    const std::uint32_t unknownNode = OpcUa_BadNodeIdUnknown & 0xCFFF0000u;
    EXPECT_EQ(at(group, 0).extension_result(), unknownNode);
    // Reading stops at the first space, so the braced GUID followed by extra words still reaches
    // the server.
    EXPECT_EQ(at(group, 1).extension_result(), unknownNode) << "only the first word counts";
    // The same result as case 4: an identifier that cannot be parsed gets this code without any
    // request being sent.
    EXPECT_EQ(at(group, 2).extension_result(), 0x10007u);
    EXPECT_EQ(at(group, 3).extension_result(), unknownNode);
    EXPECT_EQ(at(group, 4).extension_result(), 0x10007u);
    // Numeric 2255 in the standard namespace exists on the peer, so the read succeeds with the
    // server's namespace array.
    EXPECT_EQ(at(group, 5).extension_result(), 0u) << "Server_NamespaceArray";
    ASSERT_TRUE(at(group, 5).read_value()->is(ValueType::Vector));
    EXPECT_EQ((*at(group, 5).read_value())[0], Value("http://opcfoundation.org/UA/"));
}

TEST_F(BuiltinValuesPeer, OneGroupCostsTwoReadCallsPerServer)
{
    // A second peer started on port 0 (the system picks the port) becomes the server of namespace
    // B.
    UaTest::PeerProcess second;
    const std::string error = second.start({"--port", "0"});
    ASSERT_TRUE(error.empty()) << error;
    // The config notice for namespaces::B creates its connection; the test waits up to 60 s for it
    // to connect.
    host_.set("namespaces::B", ZuvoTest::namespace_entry(second.url()));
    ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), "namespaces::B").ok());
    ASSERT_TRUE(ZuvoTest::eventually([&] { return extension_->connection_set()->find_connection("B")->is_connected(); },
                                     std::chrono::seconds(60)));
    // The symbol-list pass that the notices started reads the servers too: let it finish first.
    ASSERT_TRUE(ZuvoTest::eventually(
        [&] {
            // Both connections must report Finished. Until then the pass's own reads could land
            // between the two runs below and change the counter difference.
            for (const char* name : {"A", "B"}) {
                if (extension_->connection_set()->find_connection(name)->list_symbols_state() !=
                    ZuvoOpcUa::ListSymbolsState::Finished) {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(60)));

    // Each server's request counter is read within the group, so its value includes the group's
    // own Read calls; the difference between two runs of the same (cached) group is their number.
    std::vector<ZuvoTest::Request> requests;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        // Zero-padded to three digits: i = 7 gives "Item007", i = 23 gives "Item023".
        paths.push_back("Demo::Many::Item" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    }
    for (int i = 0; i < 40; ++i) {
        // Even indices go to A and odd ones to B, so each server gets 20 items.
        requests.push_back({i % 2 == 0 ? "Root::A" : "Root::B", paths[static_cast<std::size_t>(i)].c_str(), {}});
    }
    // Indices 40 and 41 are each server's read-request counter. 42 and 43 add one scalar and one
    // array element to A and B respectively.
    requests.push_back({"Root::A", "Demo::Diagnostics::ReadRequests", {}});
    requests.push_back({"Root::B", "Demo::Diagnostics::ReadRequests", {}});
    requests.push_back({"Root::A", "Demo::Scalars::Double", {}});
    requests.push_back({"Root::B", "Demo::Arrays::Int32[2]", {}});

    // Runs the whole group, requires every command to succeed, and returns the counters of A and B
    // as doubles.
    const auto counters = [&] {
        ZuvoSrv::CommandGroup group = run(requests);
        for (std::size_t i = 0; i < group.size(); ++i) {
            EXPECT_EQ(at(group, i).extension_result(), 0u) << i;
        }
        return std::pair{at(group, 40).read_value()->as_double(), at(group, 41).read_value()->as_double()};
    };
    const auto first = counters();
    const auto secondRun = counters();
    // A difference of exactly 2 per server means one group costs two Read calls on that server,
    // however many of its items the group holds.
    EXPECT_EQ(secondRun.first - first.first, 2.0) << "server of namespace A";
    EXPECT_EQ(secondRun.second - first.second, 2.0) << "server of namespace B";
}

} // namespace builtin_values_peer_test
