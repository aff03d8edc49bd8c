// Values that hold nothing, and values plain JSON cannot hold, read through the host program from
// the node-opcua peer (namespace "P", its whole address space): null structures answer as a
// variable without a value does (no value alone, null in an array or matrix, left out of an
// object), matrices of types that are not converted keep their shape, times outside what the host
// holds read as the nearest time it holds; and every answer, as the JSON line gives it, validates
// against the schema "GetSchema" gives for its path.
#include "tests/extension/HostProgramSchemaFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace host_program_null_values_test {

using host_program_schema_fixture::without_times;

class HostProgramNullValues : public host_program_schema_fixture::HostProgramSchemaFixture {};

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
