// Values that hold nothing, and values plain JSON cannot hold, read through the host program from
// the node-opcua peer (namespace "P", its whole address space): null structures answer as a
// variable without a value does (no value alone, null in an array or matrix, left out of an
// object), matrices of types that are not converted keep their shape, times outside what the host
// holds read as the nearest time it holds; and every answer, as the JSON line gives it, validates
// against the schema "GetSchema" gives for its path.
#include "jsonschema/codec/JsonText.h"
#include "tests/extension/AnswerSchemaCheck.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace host_program_null_values_test {

using host_program_config_fixture::HostProgramConfigFixture;
using host_program_config_fixture::RunningProcess;
using ZuvoSrv::Value;

// The host's general definitions as its answer lines carry the values: binaries (ByteString,
// UInt64) as base64 texts, a number as a JSON number (a DateTime takes any value here).
constexpr const char* kGeneralDefinitions = R"j({
    "Boolean": {"type": "boolean"},
    "INT8": {"type": "integer", "minimum": -128, "maximum": 127},
    "UINT8": {"type": "integer", "minimum": 0, "maximum": 255},
    "INT16": {"type": "integer", "minimum": -32768, "maximum": 32767},
    "UINT16": {"type": "integer", "minimum": 0, "maximum": 65535},
    "INT32": {"type": "integer", "minimum": -2147483648, "maximum": 2147483647},
    "UINT32": {"type": "number", "minimum": 0, "maximum": 4294967295},
    "INT64": {"type": "integer"},
    "UINT64": {"type": "string"},
    "DOUBLE": {"type": "number"},
    "Number": {"type": "number"},
    "String": {"type": "string"},
    "DateTime": {},
    "BINARY": {"type": "string"}
})j";

// An answer line without its processing times, which differ from run to run.
std::string without_times(std::string line)
{
    const std::string::size_type at = line.find(",\"processedStart\"");
    if (at != std::string::npos) {
        line.erase(at, line.find('}', at) - at);
    }
    return line;
}

class HostProgramNullValues : public HostProgramConfigFixture<60> {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new UaTest::PeerProcess;
        peerError_ = peer_->start();
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        ASSERT_EQ(peerError_, "");
        make_work_folder("zuvo-null-values-");
        std::ofstream(configFile_) << R"({"namespaces": {
            "P": {"endpoint": ")" << peer_->url()
                                   << R"(", "connection": "C", "security": "S", "advanced": "A"}},
          "connectionSettings": {"C": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
          "securitySettings": {"S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
          "advancedSettings": {"A": {}}})";
        host_ = start_host({"--wait-connected", "20"});
    }

    // The answer line of a read of `path` in namespace "P", without its processing times.
    std::string read(const std::string& path) { return without_times(read_path(*host_, "P", path)); }

    // The schema "GetSchema" answers for `path`, once the symbol list is described.
    Value schema_of(const std::string& path)
    {
        const std::string command =
            R"({"commands": [{"mapping": "GetSchema", "writeValue": "Root::P::)" + path + "\"}]}";
        bool ok = false;
        const RunningProcess::Lines answer = host_->ask_until(
            command, 1,
            [](const RunningProcess::Lines& a) { return a[0].find("\"extensionResult\":0,") != std::string::npos; },
            kAnswerWait, ok);
        EXPECT_TRUE(ok) << path << ": " << (answer.empty() ? std::string() : answer[0]);
        Value line;
        if (!ok || !ZuvoSrv::value_from_json_text(answer[0], line).ok() || line.find("readValue") == nullptr) {
            return Value();
        }
        return *line.find("readValue");
    }

    // Empty when the read value of the answer line validates against the schema of `path` (an
    // answer without a value has nothing to validate), else why not.
    std::string validation_failure(const std::string& path, const std::string& answerLine)
    {
        Value line;
        if (!ZuvoSrv::value_from_json_text(answerLine, line).ok()) {
            return "no JSON answer: " + answerLine;
        }
        if (line.find("readValue") == nullptr) {
            return {};
        }
        Value value = *line.find("readValue");
        Value general;
        EXPECT_TRUE(ZuvoSrv::value_from_json_text(kGeneralDefinitions, general).ok());
        const std::string why = ZuvoTest::schema_validation_failure(schema_of(path), general, value,
                                                                    "test:null-values:" + std::to_string(++compiled_));
        return why.empty() ? why : why + "\nanswer: " + answerLine;
    }

    inline static UaTest::PeerProcess* peer_ = nullptr;
    inline static std::string peerError_;
    std::unique_ptr<RunningProcess> host_;
    int compiled_ = 0;
};

// A null structure answers as a variable without a value does: alone no value, left out of an
// object, a null element of an array (which keeps its length) or matrix (which keeps its shape);
// node-opcua's own null Range and RedundantServerArray (a null structure where an array is
// declared) among them. Elements of types that are not converted keep the shape of their array
// or matrix as nulls inside an object. A null ByteString reads as no value (null inside an array
// or object), NaN and the infinities as their texts, times beyond the host's range as the nearest
// time the host holds.
TEST_F(HostProgramNullValues, AnswersAreWhatTheServerHolds)
{
    const std::string good = R"(,"extensionResult":0,"extensionResultText":"Good"})";
    const std::string nothing = R"(","extensionResult":0,"extensionResultText":"Good"})";
    const struct {
        const char* path;
        std::string answer; // after "path":"<path>"
    } cases[] = {
        {"Server::ServerConfiguration::UserManagement::PasswordLength", nothing},
        {"Server::ServerRedundancy::RedundantServerArray", nothing},
        {"Server::ServerRedundancy", R"(","readValue":{"RedundancySupport":0})" + good},
        {"Demo::Nulls::Range", nothing},
        {"Demo::Nulls::Structures", R"(","readValue":[null,null,null,null,null,null,null,null,null,null])" + good},
        {"Demo::Nulls::StructureMatrix", R"(","readValue":[[null,null,null],[null,null,null]])" + good},
        {"Demo::Nulls::Ranges", R"(","readValue":[{"Low":0.0,"High":10.0},null])" + good},
        {"Demo::Nulls::EmptyServers", R"(","readValue":[])" + good},
        {"Demo::Nulls::NullServers", R"(","readValue":[])" + good},
        {"Demo::Nulls::Holder",
         R"(","readValue":{"Level":1.5,"Ranges":[null,{"Low":1.0,"High":2.0}],"Servers":[]})" + good},
        {"Demo::Nulls::NullBytes", nothing},
        {"Demo::Nulls::BytesArray", R"(","readValue":[null,"Bw=="])" + good},
        {"Demo::Nulls::NaN", R"(","readValue":"NaN")" + good},
        {"Demo::Nulls::Infinity", R"(","readValue":"Infinity")" + good},
        {"Demo::Nulls::FloatMinusInfinity", R"(","readValue":"-Infinity")" + good},
        {"Demo::Nulls::Doubles", R"(","readValue":["NaN",1.5,"-Infinity"])" + good},
        {"Demo::Nulls::XmlMatrix", R"(","extensionResult":272,"extensionResultText":"NOT_IMPLEMENTED"})"},
        {"Demo::Nulls::Latest", R"(","readValue":"2262-04-11T23:47:16.8547758Z")" + good},
        {"Demo::Nulls::Old", R"(","readValue":"1677-09-21T00:12:43.1452242Z")" + good},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.path), R"({"mapping":"Root::P","path":")" + std::string(c.path) + c.answer) << c.path;
    }
    const std::string nulls = read("Demo::Nulls");
    for (const char* part : {R"("XmlMatrix":[[null,null],[null,null]])", R"("DataValues":[null,null])",
                             R"("DataValueMatrix":[[null,null]])", R"("DiagnosticInfoMatrix":[[null],[null]])",
                             R"("NullBytes":null)", R"({"Structures":[null,)"}) {
        EXPECT_NE(nulls.find(part), std::string::npos) << part << " in " << nulls;
    }
    EXPECT_EQ(nulls.find("\"Range\""), std::string::npos) << "a null structure is left out: " << nulls;
    const std::string userManagement = read("Server::ServerConfiguration::UserManagement");
    EXPECT_NE(userManagement.find("\"readValue\":{"), std::string::npos) << userManagement;
    EXPECT_EQ(userManagement.find("PasswordLength"), std::string::npos) << userManagement;
}

// Each answer, as its line gives it, validates against the schema "GetSchema" gives for its path.
TEST_F(HostProgramNullValues, EveryAnswerValidatesAgainstItsSchema)
{
    for (const char* path :
         {"Demo::Nulls", "Demo::Nulls::Structures", "Demo::Nulls::StructureMatrix", "Demo::Nulls::Ranges",
          "Demo::Nulls::EmptyServers", "Demo::Nulls::Holder", "Demo::Nulls::BytesArray", "Demo::Nulls::NaN",
          "Demo::Nulls::Infinity", "Demo::Nulls::FloatMinusInfinity", "Demo::Nulls::Doubles", "Demo::Nulls::Latest",
          "Server::ServerRedundancy", "Server::ServerConfiguration::UserManagement", "Demo::Edge",
          "Demo::Answers::Holder"}) {
        const std::string answer = read(path);
        EXPECT_NE(answer.find("\"extensionResult\":0,"), std::string::npos) << answer;
        EXPECT_EQ(validation_failure(path, answer), "") << path;
    }
}

// NaN and the infinities are written in the typed form and read back as their texts; the plain
// text is no number and writes nothing.
TEST_F(HostProgramNullValues, NaNAndInfinitiesAreWrittenInTheTypedForm)
{
    const std::string prefix = R"({"mapping":"Root::P","path":"Demo::Edge::Double")";
    const auto write = [&](const std::string& value) {
        return without_times(
            answer_of(*host_, R"({"mapping": "Root::P", "path": "Demo::Edge::Double", )" + value + "}"));
    };
    for (const char* special : {"NaN", "Infinity", "-Infinity"}) {
        EXPECT_EQ(write(R"("typedWriteValue": {"type": 3, "value": ")" + std::string(special) + "\"}"),
                  prefix + R"(,"readValue":")" + special + R"(","extensionResult":0,"extensionResultText":"Good"})");
    }
    EXPECT_EQ(write(R"("writeValue": 2.5)"),
              prefix + R"(,"readValue":2.5,"extensionResult":0,"extensionResultText":"Good"})");
    EXPECT_EQ(write(R"("writeValue": "NaN")"),
              prefix + R"(,"extensionResult":269,"extensionResultText":"INVALID_PARAMETER"})");
    EXPECT_EQ(read("Demo::Edge::Double"),
              prefix + R"(,"readValue":2.5,"extensionResult":0,"extensionResultText":"Good"})");
}

} // namespace host_program_null_values_test
