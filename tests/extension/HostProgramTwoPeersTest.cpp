// The extension in the host program with node-opcua peers: the host reports the four sections
// as changes and both namespaces come up with the servers' namespace tables; values that plain
// JSON cannot express reach the server through the typed form, and typed values that do not hold
// what their type says are refused before anything is written; answers are what the server holds.
#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace host_program_two_peers_test {

std::string binary_dir()
{
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return dir != nullptr ? dir : ".";
}

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return output;
}

// The lines of a program's output.
std::vector<std::string> lines_of(const std::string& output)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; at < output.size(); at = end + 1) {
        end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end;
        lines.push_back(output.substr(at, end - at));
    }
    return lines;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A configuration file of one namespace "P1" on the peer at url, without security.
void write_one_peer_config(const std::string& path, const std::string& url)
{
    std::ofstream(path) << R"({"namespaces": {
        "P1": {"endpoint": ")"
                        << url << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
      "connectionSettings": {"C1": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
      "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
      "advancedSettings": {"A1": {}}})";
}

TEST(HostProgramTwoPeers, BothNamespacesComeUpThroughTheConfigurationNotices)
{
    const std::string hostProgram = binary_dir() + "/bin/zuvo-host";
    const std::string library = binary_dir() + "/lib/libZuvoOpcUa.so";
    if (!std::filesystem::exists(hostProgram) || !std::filesystem::exists(library)) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    UaTest::PeerProcess peer1;
    UaTest::PeerProcess peer2;
    std::string error = peer1.start();
    ASSERT_TRUE(error.empty()) << error;
    error = peer2.start({"--port", "0"});
    ASSERT_TRUE(error.empty()) << error;

    const std::string config = testing::TempDir() + "zuvo-two-peers.json";
    std::ofstream(config) << R"({"namespaces": {
        "P1": {"endpoint": ")"
                          << peer1.url() << R"(", "connection": "C1", "security": "S1", "advanced": "A1"},
        "P2": {"endpoint": ")"
                          << peer2.url() << R"(", "connection": "C1", "security": "S1", "advanced": "A1"}},
      "connectionSettings": {"C1": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
      "securitySettings": {"S1": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
      "advancedSettings": {"A1": {}}})";
    const std::string output = run(hostProgram + " --extension " + library + " --config " + config +
                                   " --wait-connected 20 --command '{\"commands\": [{\"mapping\": \"Diagnostics\"}]}'"
                                   " 2>/dev/null");
    for (const char* name : {"P1", "P2"}) {
        const std::string entry = std::string("\"") + name + "\":{\"state\":\"Good\",\"name\":\"" + name + "\"";
        EXPECT_NE(output.find(entry), std::string::npos) << output;
    }
    EXPECT_NE(output.find("\"available_ua_namespaces\":[\"http://opcfoundation.org/UA/\""), std::string::npos)
        << output;
    std::filesystem::remove(config);
}

TEST(HostProgramTwoPeers, TimesAndExactIntegersAreWrittenFromTheCommandJson)
{
    const std::string hostProgram = binary_dir() + "/bin/zuvo-host";
    const std::string library = binary_dir() + "/lib/libZuvoOpcUa.so";
    if (!std::filesystem::exists(hostProgram) || !std::filesystem::exists(library)) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    const std::string config = testing::TempDir() + "zuvo-values.json";
    write_one_peer_config(config, peer.url());
    const std::string group = R"({"commands": [
        {"mapping": "Root::P1", "path": "Demo::Edge::DateTime",
         "typedWriteValue": {"type": 10, "value": "2024-05-07T07:08:09.5Z"}},
        {"mapping": "Root::P1", "path": "Demo::Edge::UtcTime", "writeValue": "2024-05-07T09:08:09.5+02:00"},
        {"mapping": "Root::P1", "path": "Demo::Edge::UInt64", "writeValue": 18446744073709551615},
        {"mapping": "Root::P1", "path": "Demo::Edge::Earliest"}]})";
    const std::string output = run(hostProgram + " --extension " + library + " --config " + config +
                                   " --wait-connected 20 --command '" + group + "' 2>/dev/null");
    EXPECT_EQ(count_of(output, "\"extensionResult\":0,"), 4u) << output;
    EXPECT_EQ(count_of(output, "\"readValue\":\"2024-05-07T07:08:09.5Z\""), 2u)
        << "both times read back as written: " << output;
    EXPECT_NE(output.find("\"readValue\":\"//////////8=\""), std::string::npos) << "all 64 bits set: " << output;
    std::filesystem::remove(config);
}

TEST(HostProgramTwoPeers, TypedWriteValuesThatDoNotFitTheirTypeAreRefusedAndNothingIsWritten)
{
    const std::string hostProgram = binary_dir() + "/bin/zuvo-host";
    const std::string library = binary_dir() + "/lib/libZuvoOpcUa.so";
    if (!std::filesystem::exists(hostProgram) || !std::filesystem::exists(library)) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    UaTest::PeerProcess peer;
    const std::string error = peer.start();
    ASSERT_TRUE(error.empty()) << error;
    const std::string config = testing::TempDir() + "zuvo-typed.json";
    write_one_peer_config(config, peer.url());
    // One group per line: a known value, typed writes that do not fit (a bad value, type, null, a
    // member the typed form does not have), a read, a typed write that fits.
    const std::string input = testing::TempDir() + "zuvo-typed-groups.txt";
    const std::string command = R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Edge::Int32", )";
    std::ofstream(input) << command << R"("writeValue": 5}]})"
                         << "\n"
                         << command << R"("typedWriteValue": {"type": 2, "value": 3.7}}]})"
                         << "\n"
                         << command << R"("typedWriteValue": {"type": 99, "value": 77}}]})"
                         << "\n"
                         << command << R"("typedWriteValue": {"type": 0, "value": 56}}]})"
                         << "\n"
                         << command << R"("typedWriteValue": {"type": 2, "value": 11, "x": 1}}]})"
                         << "\n"
                         << R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Edge::Int32"}]})"
                         << "\n"
                         << command << R"("typedWriteValue": {"type": 2, "value": 6.0}}]})"
                         << "\n";
    const std::string output = run(hostProgram + " --extension " + library + " --config " + config +
                                   " --wait-connected 20 < " + input + " 2>/dev/null");
    const char* const refusals[] = {
        R"x({"error":"commands[0].typedWriteValue: the value 3.7 does not fit type 2 (int)"})x",
        R"x({"error":"commands[0].typedWriteValue.type: 99 is not a value type"})x",
        R"x({"error":"commands[0].typedWriteValue: type 0 (null) takes no value but null"})x",
        R"x({"error":"commands[0].typedWriteValue: unknown member \"x\" (a typed value holds only \"type\" and \"value\")"})x",
    };
    for (const char* refused : refusals) {
        EXPECT_EQ(count_of(output, refused), 1u) << refused << "\n" << output;
    }
    EXPECT_EQ(count_of(output, "\"readValue\":5,"), 2u) << "written, then read unchanged: " << output;
    EXPECT_EQ(count_of(output, "\"readValue\":6,"), 1u) << "6.0 fits an int: " << output;
    EXPECT_EQ(count_of(output, "\"readValue\":3,"), 0u) << output;
    EXPECT_EQ(count_of(output, "\"readValue\":77,"), 0u) << output;
    EXPECT_EQ(count_of(output, "\"readValue\":11,"), 0u) << output;
    std::filesystem::remove(input);
    std::filesystem::remove(config);
}

// zuvo-host with the extension library on a configuration file (in the test's temporary folder)
// of one namespace "P1" on a peer started here; the file goes with it.
struct OnePeerHost {
    explicit OnePeerHost(const std::string& fileName) : config(testing::TempDir() + fileName)
    {
        const std::string hostProgram = binary_dir() + "/bin/zuvo-host";
        const std::string library = binary_dir() + "/lib/libZuvoOpcUa.so";
        built = std::filesystem::exists(hostProgram) && std::filesystem::exists(library);
        if (built) {
            error = peer.start();
            write_one_peer_config(config, peer.url());
            commandLine = hostProgram + " --extension " + library + " --config " + config;
        }
    }
    ~OnePeerHost() { std::filesystem::remove(config); }
    OnePeerHost(const OnePeerHost&) = delete;
    OnePeerHost& operator=(const OnePeerHost&) = delete;

    UaTest::PeerProcess peer;
    std::string config;
    bool built = false;
    std::string error;       // why the peer did not start
    std::string commandLine; // zuvo-host with its library and configuration
};

// Answers the guide gives for forms at the edge of a command: a mapping that names no namespace
// (an identifier form without its identifier) answers 1 like an unknown namespace, one of a single
// part 293; an object write skips a member that names no child and writes the others; a null
// write value reads.
TEST(HostProgramTwoPeers, MappingsWithoutNamespaceObjectWritesAndNullWriteValuesAnswerAsTheGuideSays)
{
    OnePeerHost host("zuvo-edge-forms.json");
    if (!host.built) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    ASSERT_TRUE(host.error.empty()) << host.error;
    const std::pair<const char*, const char*> cases[] = {
        {R"({"mapping": "Numeric::P1"})", R"({"mapping":"Numeric::P1","extensionResult":1,)"
                                          R"("extensionResultText":"NO_CONNECTION","processedStart":)"},
        {R"({"mapping": "Numeric::Nowhere::2258"})", R"({"mapping":"Numeric::Nowhere::2258","extensionResult":1,)"},
        {R"({"mapping": "Root"})", R"({"mapping":"Root","extensionResult":293,"extensionResultText":"INVALID_SYMBOL")"},
        {R"({"mapping": "Root::P1", "path": "Demo::Motor", "writeValue": {"Speed": 7.5, "NoSuchChild": 1}})",
         R"({"mapping":"Root::P1","path":"Demo::Motor","readValue":{"Speed":7.5,"Running":true,)"
         R"("SerialNumber":"SN-0001","Bearing":{"Temperature":42.25}},"extensionResult":0,)"},
        {R"({"mapping": "Root::P1", "path": "Demo::Scalars::Int32", "writeValue": null})",
         R"({"mapping":"Root::P1","path":"Demo::Scalars::Int32","readValue":-123456,"extensionResult":0,)"},
    };
    std::string group = R"({"commands": [)";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        group += std::string(i == 0 ? "" : ", ") + cases[i].first;
    }
    group += "]}";
    const std::string output = run(host.commandLine + " --wait-connected 20 --command '" + group + "' 2>/dev/null");
    const std::vector<std::string> lines = lines_of(output);
    ASSERT_EQ(lines.size(), std::size(cases)) << output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(cases[i].second, 0), 0u) << cases[i].first << "\n" << lines[i];
    }
}

// Answers that are what the server holds, one group per line: a vector written to an open-length
// array of structures is the new array (also an empty one), one of another length than a fixed
// array is refused and nothing is sent, a negative NodeId identifier is refused, and an object
// read leaves out a member variable that holds no value.
TEST(HostProgramTwoPeers, ArraysOfStructuresNodeIdsAndMembersWithoutValueAnswerWhatTheServerHolds)
{
    OnePeerHost host("zuvo-held-answers.json");
    if (!host.built) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    ASSERT_TRUE(host.error.empty()) << host.error;
    const auto command = [](const char* path, const char* write) {
        return std::string(R"({"commands": [{"mapping": "Root::P1", "path": "Demo::)") + path + R"(")" +
               (write != nullptr ? std::string(R"(, "writeValue": )") + write : std::string()) + "}]}";
    };
    const std::pair<std::string, std::string> cases[] = {
        {command("Answers::Points", R"([{"X": 9.5, "Y": 9.5}])"),
         R"({"mapping":"Root::P1","path":"Demo::Answers::Points","readValue":[{"X":9.5,"Y":9.5}],"extensionResult":0,)"},
        {command("Answers::Points", nullptr),
         R"({"mapping":"Root::P1","path":"Demo::Answers::Points","readValue":[{"X":9.5,"Y":9.5}],"extensionResult":0,)"},
        {command("Answers::Points", "[]"),
         R"({"mapping":"Root::P1","path":"Demo::Answers::Points","readValue":[],"extensionResult":0,)"},
        {command("Answers::FixedPoints", R"([{"X": 9.5, "Y": 9.5}])"),
         R"({"mapping":"Root::P1","path":"Demo::Answers::FixedPoints","extensionResult":269,)"},
        {command("Answers::FixedPoints", nullptr),
         R"({"mapping":"Root::P1","path":"Demo::Answers::FixedPoints","readValue":[{"X":1)"},
        {command("Shapes::LargestNumericId", R"({"IdentifierType": 0, "NamespaceIndex": 1, "Identifier": -1})"),
         R"({"mapping":"Root::P1","path":"Demo::Shapes::LargestNumericId","extensionResult":269,)"},
        {command("Shapes::LargestNumericId", nullptr),
         R"({"mapping":"Root::P1","path":"Demo::Shapes::LargestNumericId","readValue":{"IdentifierType":0,)"
         R"("NamespaceIndex":1,"Identifier":4294967295},"extensionResult":0,)"},
        {command("Answers::Holder", nullptr),
         R"({"mapping":"Root::P1","path":"Demo::Answers::Holder","readValue":{"Level":1.5,"Xml":null},)"
         R"("extensionResult":0,)"},
    };
    const std::string input = testing::TempDir() + "zuvo-held-answers.txt";
    {
        std::ofstream file(input);
        for (const auto& c : cases) {
            file << c.first << "\n";
        }
    }
    const std::string output = run(host.commandLine + " --wait-connected 20 < " + input + " 2>/dev/null");
    std::filesystem::remove(input);
    const std::vector<std::string> lines = lines_of(output);
    ASSERT_EQ(lines.size(), std::size(cases)) << output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(cases[i].second, 0), 0u) << cases[i].first << "\n" << lines[i];
    }
    EXPECT_EQ(count_of(lines[4], R"({"X":)"), 3u) << "the fixed array keeps its three elements: " << lines[4];
}

// Runs the groups of `cases` through the host program on the one peer, one group per line, and
// expects each answer line to start with the case's second text.
void expect_answers(const OnePeerHost& host, const std::vector<std::pair<std::string, std::string>>& cases,
                    const std::string& inputName)
{
    const std::string input = testing::TempDir() + inputName;
    {
        std::ofstream file(input);
        for (const auto& c : cases) {
            file << c.first << "\n";
        }
    }
    const std::string output = run(host.commandLine + " --wait-connected 20 < " + input + " 2>/dev/null");
    std::filesystem::remove(input);
    const std::vector<std::string> lines = lines_of(output);
    ASSERT_EQ(lines.size(), cases.size()) << output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(cases[i].second, 0), 0u) << cases[i].first << "\n" << lines[i];
    }
}

// A misspelled name, or an index, below a method answers 0x10006 and calls nothing (the peer counts
// the calls in Calls); the output named right is answered after one call.
TEST(HostProgramTwoPeers, APartBelowAMethodThatItsOutputsLackCallsNothing)
{
    OnePeerHost host("zuvo-method-parts.json");
    if (!host.built) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    ASSERT_TRUE(host.error.empty()) << host.error;
    const auto command = [](const char* path) {
        return std::string(R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Interop::Methods::)") + path +
               R"("}]})";
    };
    const auto answer = [](const char* path, const char* rest) {
        return std::string(R"({"mapping":"Root::P1","path":"Demo::Interop::Methods::)") + path + R"(",)" + rest;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {command("Calls"), answer("Calls", R"("readValue":0,"extensionResult":0,)")},
        {command("NoArgs::Nope"), answer("NoArgs::Nope", R"("extensionResult":65542,)")},
        {command("NoArgs[0]"), answer("NoArgs[0]", R"("extensionResult":65542,)")},
        {command("Fail::x"), answer("Fail::x", R"("extensionResult":65542,)")},
        {command("Calls"), answer("Calls", R"("readValue":0,"extensionResult":0,)")},
        {command("NoArgs::answer"), answer("NoArgs::answer", R"("readValue":42,"extensionResult":0,)")},
        {command("Calls"), answer("Calls", R"("readValue":1,"extensionResult":0,)")},
    };
    expect_answers(host, cases, "zuvo-method-parts.txt");
}

// A vector of another length written to an open-length array of a nameless enumeration is the new
// array (also an empty one); the fixed-length one refuses it with 269 and keeps its elements.
TEST(HostProgramTwoPeers, AnOpenLengthEnumerationArrayTakesAnotherLength)
{
    OnePeerHost host("zuvo-enum-arrays.json");
    if (!host.built) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    ASSERT_TRUE(host.error.empty()) << host.error;
    const auto command = [](const char* node, const char* write) {
        return std::string(R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Interop::Enums::)") + node + R"(")" +
               (write != nullptr ? std::string(R"(, "writeValue": )") + write : std::string()) + "}]}";
    };
    const auto answer = [](const char* node, const char* rest) {
        return std::string(R"({"mapping":"Root::P1","path":"Demo::Interop::Enums::)") + node + R"(",)" + rest;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {command("NoNamesArray", "[2, 1, 0, 7]"),
         answer("NoNamesArray", R"("readValue":[2,1,0,7],"extensionResult":0,)")},
        {command("NoNamesArray", "[5]"), answer("NoNamesArray", R"("readValue":[5],"extensionResult":0,)")},
        {command("NoNamesArray", "[]"), answer("NoNamesArray", R"("readValue":[],"extensionResult":0,)")},
        {command("NoNamesArray", nullptr), answer("NoNamesArray", R"("readValue":[],"extensionResult":0,)")},
        {command("NoNamesFixed", "[5]"), answer("NoNamesFixed", R"("extensionResult":269,)")},
        {command("NoNamesFixed", nullptr), answer("NoNamesFixed", R"("readValue":[0,1,2],"extensionResult":0,)")},
    };
    expect_answers(host, cases, "zuvo-enum-arrays.txt");
}

// Ever new paths that lead nowhere, as a client with a typo loop or generated names sends them: each
// is answered (0x10007 for a node the server does not know, 0x10006 for a name no child of an
// object carries), also when it comes back, and a known path read between them keeps answering.
TEST(HostProgramTwoPeers, ManyDistinctPathsThatLeadNowhereAreEachAnswered)
{
    OnePeerHost host("zuvo-nowhere.json");
    if (!host.built) {
        GTEST_SKIP() << "zuvo-host or the extension library is not built";
    }
    ASSERT_TRUE(host.error.empty()) << host.error;
    const std::string input = testing::TempDir() + "zuvo-nowhere-groups.txt";
    constexpr int kPaths = 200;
    constexpr int kKnownEvery = 25;
    {
        std::ofstream lines(input);
        for (int i = 0; i < kPaths; ++i) {
            const int n = i % (kPaths / 2); // the second half repeats the first
            lines << R"({"commands": [{"mapping": "Numeric::P1::4000000001", "path": "Generated)" << n << R"("}]})"
                  << "\n"
                  << R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Scalars::Typo)" << n << R"("}]})"
                  << "\n";
            if (i % kKnownEvery == 0) {
                lines << R"({"commands": [{"mapping": "Root::P1", "path": "Demo::Scalars::Int32"}]})"
                      << "\n";
            }
        }
    }
    const std::string output = run(host.commandLine + " --wait-connected 20 < " + input + " 2>/dev/null");
    EXPECT_EQ(count_of(output, R"("extensionResult":65543,"extensionResultText":"PATH_NOT_RESOLVED")"),
              std::size_t{kPaths})
        << output.substr(0, 2000);
    EXPECT_EQ(count_of(output, R"("extensionResult":65542,)"), std::size_t{kPaths}) << output.substr(0, 2000);
    EXPECT_EQ(count_of(output, R"("path":"Demo::Scalars::Int32","readValue":-123456,"extensionResult":0,)"),
              std::size_t{kPaths / kKnownEvery})
        << output.substr(0, 2000);
    std::filesystem::remove(input);
}

} // namespace host_program_two_peers_test
