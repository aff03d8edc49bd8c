// The device demo end to end: zuvo-device against zuvo-devsim serving the sample machine of
// docs/: upload, list, reads and writes by path (members, arrays, refusals), a schema, the
// user-symbol batch of docs/ and its schema; every line of standard output is one JSON answer.
#include "jsonschema/codec/JsonText.h"
#include "tests/device/DevsimProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZuvoOxa {
namespace device_demo_test {

using ZuvoOxa::testing::DevsimProcess;
using ZuvoSrv::Value;

std::string env_or(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Runs zuvo-device with the commands; the lines of its standard output and its exit code.
std::vector<std::string> run_demo(uint16_t port, const std::vector<std::string>& commands, int& exitCode)
{
    const std::string source = env_or("ZUVO_SOURCE_DIR", ".");
    std::string line = env_or("ZUVO_BINARY_DIR", ".") + "/bin/zuvo-device --device 127.0.0.1:" + std::to_string(port) +
                       " --project " + source + "/docs/sample-machine.json";
    for (const std::string& command : commands)
        line += " --command '" + command + "'";
    line += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* out = ::popen(line.c_str(), "r");
    if (out == nullptr) return lines;
    std::string current;
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    const int status = ::pclose(out);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return lines;
}

TEST(DeviceDemo, SessionWithTheSampleMachine)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(env_or("ZUVO_SOURCE_DIR", ".") + "/docs/sample-machine.json")) << devsim.error();
    const std::string batch = env_or("ZUVO_SOURCE_DIR", ".") + "/docs/sample-user-symbols.json";
    int exitCode = -1;
    const std::vector<std::string> lines =
        run_demo(devsim.port(),
                 {
                     R"j({"command": "list"})j",
                     R"j({"command": "read", "path": "MAIN.motor"})j",
                     R"j({"command": "write", "path": "MAIN.motor.speed", "value": 1500})j",
                     R"j({"command": "write", "path": "MAIN.motor", "value": {"mode": 1}})j",
                     R"j({"command": "read", "path": "MAIN.recipes[1].temperature"})j",
                     R"j({"command": "write", "path": "MAIN.temperature", "value": 300})j",
                     R"j({"command": "write", "path": "MAIN.serial", "value": "x"})j",
                     R"j({"command": "read", "path": "MAIN.secret"})j",
                     R"j({"command": "schema", "path": "MAIN.temperature"})j",
                     R"j({"command": "userSymbols", "file": ")j" + batch + R"j("})j",
                     R"j({"command": "schema", "path": "__Manual"})j",
                     R"j({"command": "nothing"})j",
                 },
                 exitCode);
    EXPECT_EQ(exitCode, 0);
    const std::vector<std::string> expected = {
        R"j({"command":"upload","result":0,"runtime":"Machine1","symbols":6})j",
        R"j({"command":"list","result":0,"symbols":[{"path":"MAIN.counter","type":"INT","readOnly":false},)j"
        R"j({"path":"MAIN.motor","type":"ST_MOTOR","readOnly":false},)j"
        R"j({"path":"MAIN.recipes","type":"ARRAY [0..1] OF ST_RECIPE","readOnly":false},)j"
        R"j({"path":"MAIN.serial","type":"STRING(20)","readOnly":true},)j"
        R"j({"path":"MAIN.temperature","type":"LREAL","readOnly":false}]})j",
        R"j({"command":"read","result":0,"path":"MAIN.motor","value":{"mode":2,"name":"Conveyor 1",)j"
        R"j("position":[0.5,1.25,-3.0],"running":true,"speed":1200}})j",
        R"j({"command":"write","result":0,"path":"MAIN.motor.speed","value":1500})j",
        // Members the value leaves out keep what the device holds (the speed just written).
        R"j({"command":"write","result":0,"path":"MAIN.motor","value":{"mode":1,"name":"Conveyor 1",)j"
        R"j("position":[0.5,1.25,-3.0],"running":true,"speed":1500}})j",
        R"j({"command":"read","result":0,"path":"MAIN.recipes[1].temperature","value":250.0})j",
        R"j({"command":"write","result":1048624,"message":"value out of range: 300. [MAIN.temperature]","path":"MAIN.temperature"})j",
        R"j({"command":"write","result":1048640,"message":"Symbol is ready-only. [MAIN.serial]","path":"MAIN.serial"})j",
        R"j({"command":"read","result":1048639,"message":"Symbol is hidden. [MAIN.secret]","path":"MAIN.secret"})j",
        R"j({"command":"schema","result":0,"path":"MAIN.temperature","schema":{"allOf":[{"$ref":"zuvo:general#/definitions/LREAL"},)j"
        R"j({"minimum":-40.0,"maximum":120.0}]},"definitions":{}})j",
        R"j({"command":"userSymbols","result":0,"answers":[{"symbol":"Setpoint","result":0,"value":1500},)j"
        R"j({"symbol":"Ratio","result":0,"value":0.75},{"symbol":"Label","result":0,"value":"line 3"},)j"
        R"j({"symbol":"Firmware","result":0,"value":3.0},)j"
        R"j({"symbol":"Firmware","result":1048640,"message":"User symbol 'Firmware' is read-only.","value":3.0},)j"
        R"j({"symbol":"Unknown","result":1048630,"message":"User symbol 'Unknown' is unknown."}]})j",
        R"j({"command":"schema","result":0,"path":"__Manual","schema":{"properties":{"Machine1":{"allowMapping":false,)j"
        R"j("type":"object","properties":{"__Manual":{"$ref":"#/definitions/Machine1.__Manual"}}}}},)j"
        R"j("definitions":{"Machine1.__Manual":{"allowMapping":false,"type":"object","properties":{)j"
        R"j("Firmware":{"allOf":[{"$ref":"zuvo:general#/definitions/UDINT"},{"readOnly":true}]},)j"
        R"j("Label":{"allOf":[{"maxLength":20},{"$ref":"zuvo:general#/definitions/String"}]},)j"
        R"j("Ratio":{"$ref":"zuvo:general#/definitions/LREAL"},"Setpoint":{"$ref":"zuvo:general#/definitions/INT"}}}}})j",
        R"j({"command":"?","result":1048628,"message":"Unknown command 'nothing' (list, read, write, schema, userSymbols)."})j",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        EXPECT_TRUE(ZuvoSrv::parse_json_value(lines[i]).isset()) << lines[i];
    }
}

TEST(DeviceDemo, DeviceThatDoesNotAnswer)
{
    // Nothing listens on the port of a device that was stopped.
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(env_or("ZUVO_SOURCE_DIR", ".") + "/docs/sample-machine.json")) << devsim.error();
    const uint16_t port = devsim.port();
    devsim.stop();
    int exitCode = -1;
    const std::vector<std::string> lines = run_demo(port, {R"j({"command": "list"})j"}, exitCode);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(R"j({"command":"upload","result":)j", 0), 0u) << lines[0];
}

} // namespace device_demo_test
} // namespace ZuvoOxa
