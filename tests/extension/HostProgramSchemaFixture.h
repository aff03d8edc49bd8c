// A host program on the node-opcua peer (namespace "P", its whole address space) whose answers
// are checked against the schema "GetSchema" gives for their paths, as their JSON lines carry
// them.
#pragma once

#include "jsonschema/codec/JsonText.h"
#include "tests/extension/AnswerSchemaCheck.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace host_program_schema_fixture {

// The host's general definitions as its answer lines carry the values: binaries (ByteString,
// UInt64) as base64 texts, a time as its text, a number as a JSON number.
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
    "DateTime": {"type": "string"},
    "BINARY": {"type": "string"}
})j";

// An answer line without its processing times, which differ from run to run.
inline std::string without_times(std::string line)
{
    const std::string::size_type at = line.find(",\"processedStart\"");
    if (at != std::string::npos) {
        line.erase(at, line.find('}', at) - at);
    }
    return line;
}

class HostProgramSchemaFixture : public host_program_config_fixture::HostProgramPeerFixture<60> {
protected:
    using RunningProcess = host_program_config_fixture::RunningProcess;

    void SetUp() override
    {
        set_up_on_peer("zuvo-schema-answers-");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        write_peer_config(R"({"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})");
        host_ = start_host({"--wait-connected", "20"});
    }

    // The answer line of a read of `path` in namespace "P", without its processing times.
    std::string read(const std::string& path) { return without_times(read_path(*host_, "P", path)); }

    // The answer line of a write of `value` (plain JSON, or a typed value when `typed`) to `path`.
    std::string write(const std::string& path, const std::string& value, bool typed = false)
    {
        return without_times(answer_of(*host_, R"({"mapping": "Root::P", "path": ")" + path + R"(", ")" +
                                                   (typed ? "typedWriteValue" : "writeValue") + R"(": )" + value +
                                                   "}"));
    }

    // The schema "GetSchema" answers for `path`, once the symbol list is described.
    ZuvoSrv::Value schema_of(const std::string& path)
    {
        const std::string command =
            R"({"commands": [{"mapping": "GetSchema", "writeValue": "Root::P::)" + path + "\"}]}";
        bool ok = false;
        const RunningProcess::Lines answer = host_->ask_until(
            command, 1,
            [](const RunningProcess::Lines& a) { return a[0].find("\"extensionResult\":0,") != std::string::npos; },
            kAnswerWait, ok);
        EXPECT_TRUE(ok) << path << ": " << (answer.empty() ? std::string() : answer[0]);
        ZuvoSrv::Value line;
        if (!ok || !ZuvoSrv::value_from_json_text(answer[0], line).ok() || line.find("readValue") == nullptr) {
            return ZuvoSrv::Value();
        }
        return *line.find("readValue");
    }

    // Empty when the read value of the answer line validates against the schema of `path` (an
    // answer without a value has nothing to validate), else why not.
    std::string validation_failure(const std::string& path, const std::string& answerLine)
    {
        ZuvoSrv::Value line;
        if (!ZuvoSrv::value_from_json_text(answerLine, line).ok()) {
            return "no JSON answer: " + answerLine;
        }
        if (line.find("readValue") == nullptr) {
            return {};
        }
        ZuvoSrv::Value value = *line.find("readValue");
        ZuvoSrv::Value general;
        EXPECT_TRUE(ZuvoSrv::value_from_json_text(kGeneralDefinitions, general).ok());
        const std::string why = ZuvoTest::schema_validation_failure(
            schema_of(path), general, value, "test:schema-answers:" + std::to_string(++compiled_));
        return why.empty() ? why : why + "\nanswer: " + answerLine;
    }

    std::unique_ptr<RunningProcess> host_;
    int compiled_ = 0;
};

} // namespace host_program_schema_fixture
