// The device demo end to end: zuvo-device against zuvo-devsim serving the sample machine of
// docs/: upload, list, reads and writes by path (members, arrays, refusals), a schema, the
// user-symbol batch of docs/ and its schema; every line of standard output is one JSON answer.
// Then a device of every kind of value (tests/device/data/road.json), an upload that does not
// find the project's symbols, a device restart between commands, and --help.
#include "jsonschema/codec/JsonText.h"
#include "tests/device/DevsimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZuvoOxa {
namespace device_demo_test {

using ZuvoOxa::testing::DevsimProcess;
using ZuvoSrv::Value;

// Returns the environment variable's value, or the fallback when it is unset or empty; with
// ZUVO_SOURCE_DIR and ZUVO_BINARY_DIR both unset, every path the tests build resolves against the
// current directory ".".
std::string env_or(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Path of the sample device description from docs/. SessionWithTheSampleMachine uses it twice: the
// simulator serves it, and zuvo-device's --project names it by default, so both sides agree on the
// same symbols.
std::string sample_machine() { return env_or("ZUVO_SOURCE_DIR", ".") + "/docs/sample-machine.json"; }

// The lines a shell command writes to standard output, and its exit code.
std::vector<std::string> output_lines(const std::string& line, int& exitCode)
{
    std::vector<std::string> lines;
    // popen runs the line through the shell and reads its standard output. If the shell cannot be
    // started, the caller gets no lines, and exitCode keeps whatever the caller set; the tests set
    // it to -1.
    FILE* out = ::popen(line.c_str(), "r");
    if (out == nullptr) {
        return lines;
    }
    std::string current;
    // Characters are read one at a time and split at each newline. Text after the last newline is
    // never pushed, so a final line without a newline is dropped and only complete lines are
    // compared.
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    // pclose waits for the command to end and yields its wait status. A command ended by a signal
    // reports -1 rather than an exit code, so it can never match the 0 or 1 the tests expect.
    const int status = ::pclose(out);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return lines;
}

// Runs zuvo-device with the commands; the lines of its standard output and its exit code.
std::vector<std::string> run_demo(uint16_t port, const std::vector<std::string>& commands, int& exitCode,
                                  const std::string& project = sample_machine())
{
    // The device is always reached at the loopback address on the simulator's port. Each command
    // becomes its own --command argument, in the order given and wrapped in single quotes, so the
    // shell passes JSON with spaces and double quotes as one word.
    std::string line = env_or("ZUVO_BINARY_DIR", ".") + "/bin/zuvo-device --device 127.0.0.1:" + std::to_string(port) +
                       " --project " + project;
    for (const std::string& command : commands) {
        line += " --command '" + command + "'";
    }
    // Standard error is discarded, so only what zuvo-device writes to standard output ends up in
    // the lines compared.
    return output_lines(line + " 2>/dev/null", exitCode);
}

// Twelve commands go to zuvo-device, but thirteen lines are expected, because the upload answer is
// always the first line. Later commands see earlier writes: the second motor write shows the speed
// 1500 set one command before.
TEST(DeviceDemo, SessionWithTheSampleMachine)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(sample_machine())) << devsim.error();
    // The batch file's path is spliced as it stands into the JSON string of the userSymbols
    // command. It therefore must hold no character that JSON would need escaped, such as a double
    // quote or a backslash.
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
    // The refused writes, the hidden symbol and the unknown command still end with exit code 0;
    // they show only in the result and message fields of their answers.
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
    // The sizes are asserted first, so the loop below never indexes past either vector. Each line
    // must then match exactly, and must also parse on its own as a JSON value (isset() holds on
    // the parse result).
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
    ASSERT_TRUE(devsim.start_with_file(sample_machine())) << devsim.error();
    const uint16_t port = devsim.port();
    // Stopping the simulator frees its port, and nothing else listens there. The run must fail at
    // the upload, before any command: exit code 1 and a single answer line.
    devsim.stop();
    int exitCode = -1;
    const std::vector<std::string> lines = run_demo(port, {R"j({"command": "list"})j"}, exitCode);
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. Only the start of the upload answer is pinned, so
    // the result code and any message that follow it may be anything.
    EXPECT_EQ(lines[0].rfind(R"j({"command":"upload","result":)j", 0), 0u) << lines[0];
}

// Path of the test's own device description. RoadOfEveryKindOfValue and
// UploadSaysWhichSymbolsItDidNotFind give it to the simulator, and RoadOfEveryKindOfValue also
// passes it as the project.
std::string road() { return env_or("ZUVO_SOURCE_DIR", ".") + "/tests/device/data/road.json"; }

// A device description of its own (tests/device/data/road.json): packed bits written one by one
// through their member handles, a member's borders, values of the wrong type, input the type has
// no room for, a ULINT beyond 2^63, a TIME whose id is a JSON integer beyond 2^31.
TEST(DeviceDemo, RoadOfEveryKindOfValue)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(road())) << devsim.error();
    int exitCode = -1;
    // Each pair holds a command and the exact answer line expected for it. Order matters: MAIN.f
    // starts as b0 true, b1 false, b2 true, and after the writes b1=true, b0=false, b2=false the
    // second read shows false, true, false, with ok still true. The reads of MAIN.m and MAIN.g
    // after the refused writes show their starting zeros. The string "7" is still accepted for
    // MAIN.n and answers as the number 7. The ULINT writes answer with the value as a string,
    // whether it was sent as a number or as a string.
    const std::vector<std::pair<std::string, std::string>> session = {
        {R"j({"command": "read", "path": "MAIN.f"})j",
         R"j({"command":"read","result":0,"path":"MAIN.f","value":{"b0":true,"b1":false,"b2":true,"ok":true}})j"},
        // Each bit alone: its neighbours and the BOOL in the next byte keep their values.
        {R"j({"command": "write", "path": "MAIN.f.b1", "value": true})j",
         R"j({"command":"write","result":0,"path":"MAIN.f.b1","value":true})j"},
        {R"j({"command": "write", "path": "MAIN.f.b0", "value": false})j",
         R"j({"command":"write","result":0,"path":"MAIN.f.b0","value":false})j"},
        {R"j({"command": "write", "path": "MAIN.f.b2", "value": false})j",
         R"j({"command":"write","result":0,"path":"MAIN.f.b2","value":false})j"},
        {R"j({"command": "read", "path": "MAIN.f"})j",
         R"j({"command":"read","result":0,"path":"MAIN.f","value":{"b0":false,"b1":true,"b2":false,"ok":true}})j"},
        // The sub-item's borders hold for the member path, in writes and schemas.
        {R"j({"command": "write", "path": "MAIN.g.lim", "value": 11})j",
         R"j({"command":"write","result":1048624,"message":"Value out of range: 11. [MAIN.g.lim]","path":"MAIN.g.lim"})j"},
        {R"j({"command": "schema", "path": "MAIN.press.axis.tol"})j",
         R"j({"command":"schema","result":0,"path":"MAIN.press.axis.tol","schema":{"allOf":[{"$ref":"zuvo:general#/definitions/REAL"},)j"
         R"j({"minimum":0.0,"maximum":0.5}]},"definitions":{}})j"},
        // Nothing is coerced.
        {R"j({"command": "write", "path": "MAIN.n", "value": null})j",
         R"j({"command":"write","result":1048624,"message":"Value of type Null cannot be converted to the target type. [MAIN.n]","path":"MAIN.n"})j"},
        {R"j({"command": "write", "path": "MAIN.n", "value": 1.9})j",
         R"j({"command":"write","result":1048624,"message":"Value 1.9 is not a whole number. [MAIN.n]","path":"MAIN.n"})j"},
        {R"j({"command": "write", "path": "MAIN.b", "value": "yes"})j",
         R"j({"command":"write","result":1048624,"message":"Value 'yes' is not a boolean (true, false, 1 or 0). [MAIN.b]","path":"MAIN.b"})j"},
        {R"j({"command": "write", "path": "MAIN.b", "value": 2})j",
         R"j({"command":"write","result":1048624,"message":"Value 2 is not a boolean (true, false, 1 or 0). [MAIN.b]","path":"MAIN.b"})j"},
        {R"j({"command": "write", "path": "MAIN.n", "value": "7"})j",
         R"j({"command":"write","result":0,"path":"MAIN.n","value":7})j"},
        // Nothing is dropped: the whole write is refused and the device keeps its values.
        {R"j({"command": "write", "path": "MAIN.m", "value": [[1, 2, 3, 4], [5, 6, 7, 8]]})j",
         R"j({"command":"write","result":1048624,"message":"Array value has 4 elements, but dimension 1 of type )j"
         R"j('ARRAY [0..1,0..2] OF INT' has 3. [MAIN.m]","path":"MAIN.m"})j"},
        {R"j({"command": "write", "path": "MAIN.m", "value": [[1, 2, 3], [4, 5, 6], [7, 8, 9]]})j",
         R"j({"command":"write","result":1048624,"message":"Array value has 3 elements, but dimension 0 of type )j"
         R"j('ARRAY [0..1,0..2] OF INT' has 2. [MAIN.m]","path":"MAIN.m"})j"},
        {R"j({"command": "write", "path": "MAIN.g", "value": {"lim": 1, "x": 2, "nope": 3}})j",
         R"j({"command":"write","result":1048624,"message":"Type 'ST_G' has no member 'nope'. [MAIN.g.nope]","path":"MAIN.g"})j"},
        {R"j({"command": "read", "path": "MAIN.m"})j",
         R"j({"command":"read","result":0,"path":"MAIN.m","value":[[0,0,0],[0,0,0]]})j"},
        {R"j({"command": "read", "path": "MAIN.g"})j",
         R"j({"command":"read","result":0,"path":"MAIN.g","value":{"lim":0,"x":0}})j"},
        // A ULINT from 2^63 up reads exactly and writes back in either form.
        {R"j({"command": "read", "path": "MAIN.u"})j",
         R"j({"command":"read","result":0,"path":"MAIN.u","value":"18446744073709551615"})j"},
        {R"j({"command": "write", "path": "MAIN.u", "value": 18446744073709551614})j",
         R"j({"command":"write","result":0,"path":"MAIN.u","value":"18446744073709551614"})j"},
        {R"j({"command": "write", "path": "MAIN.u", "value": "18446744073709551615"})j",
         R"j({"command":"write","result":0,"path":"MAIN.u","value":"18446744073709551615"})j"},
        // The project gives TIME's id as the JSON integer 4038066385; a user symbol's offset may
        // be a JSON integer from 2^31 up as well.
        {R"j({"command": "read", "path": "MAIN.t"})j",
         R"j({"command":"read","result":0,"path":"MAIN.t","value":"PT1S"})j"},
        {R"j({"command": "userSymbols", "symbols": [{"name": "Far", "type": "UDINT", "indexGroup": 16416, )j"
         R"j("indexOffset": 2147483648}], "commands": [{"symbol": "Far", "writeValue": 4294967295}]})j",
         R"j({"command":"userSymbols","result":0,"answers":[{"symbol":"Far","result":0,"value":4294967295.0}]})j"},
    };
    // Only the command halves go to zuvo-device; the answer halves stay in session for the
    // comparison below.
    std::vector<std::string> commands;
    for (const auto& [command, answer] : session) {
        commands.push_back(command);
    }
    const std::vector<std::string> lines = run_demo(devsim.port(), commands, exitCode, road());
    EXPECT_EQ(exitCode, 0);
    // There is one more line than pairs, because lines[0] is the upload answer. Pair i is
    // therefore compared with lines[i + 1].
    ASSERT_EQ(lines.size(), session.size() + 1);
    // The Road description yields eight symbols at upload, and its runtime is named Road.
    EXPECT_EQ(lines[0], R"j({"command":"upload","result":0,"runtime":"Road","symbols":8})j");
    for (std::size_t i = 0; i < session.size(); ++i) {
        // The failure message shows the command that was sent, not an index, so a mismatch points
        // straight at its JSON.
        EXPECT_EQ(lines[i + 1], session[i].second) << session[i].first;
    }
}

// Values no border holds and values that are no value: a NaN or an infinity is outside the
// borders of an LREAL (and its message quotes the value exactly), a REAL without borders takes
// them; null as a member, an element or a user symbol's write value is refused with its path.
// The refused writes leave the device as it was.
TEST(DeviceDemo, NullNaNAndInfinitiesAreRefusedWhereNoValueOrBorderHoldsThem)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(sample_machine())) << devsim.error();
    // Every refused write answer starts with this text; only the message and the path after it
    // differ.
    const std::string refused = R"j({"command":"write","result":1048624,"message":")j";
    // The refusals come first. The reads that follow show the sample machine's starting values
    // (temperature 21.5, motor speed 1200, Pizza at 250.0), which shows that none of the refused
    // writes changed anything. Then "-Infinity" is accepted for MAIN.recipes[1].temperature and
    // echoed back as that string, while the same value is refused for MAIN.temperature. In the
    // last batch, the first write of 7 succeeds; the null write is refused, and its answer still
    // carries 7, the value the symbol holds after the first write.
    const std::vector<std::pair<std::string, std::string>> session = {
        {R"j({"command": "write", "path": "MAIN.temperature", "value": "NaN"})j",
         refused + R"j(value out of range: NaN. [MAIN.temperature]","path":"MAIN.temperature"})j"},
        {R"j({"command": "write", "path": "MAIN.temperature", "value": "Infinity"})j",
         refused + R"j(value out of range: Infinity. [MAIN.temperature]","path":"MAIN.temperature"})j"},
        {R"j({"command": "write", "path": "MAIN.temperature", "value": "-Infinity"})j",
         refused + R"j(value out of range: -Infinity. [MAIN.temperature]","path":"MAIN.temperature"})j"},
        {R"j({"command": "write", "path": "MAIN.temperature", "value": 120.0001})j",
         refused + R"j(value out of range: 120.0001. [MAIN.temperature]","path":"MAIN.temperature"})j"},
        {R"j({"command": "write", "path": "MAIN.temperature", "value": null})j",
         refused + R"j(Value of type Null cannot be converted to the target type. [MAIN.temperature]",)j"
                   R"j("path":"MAIN.temperature"})j"},
        {R"j({"command": "write", "path": "MAIN.motor", "value": {"speed": null}})j",
         refused + R"j(Value of type Null cannot be converted to the target type. [MAIN.motor.speed]",)j"
                   R"j("path":"MAIN.motor"})j"},
        {R"j({"command": "write", "path": "MAIN.motor", "value": {"mode": 0, "position": [1, null, 2]}})j",
         refused + R"j(No value given for element 1 of dimension 0. [MAIN.motor.position]","path":"MAIN.motor"})j"},
        // A refusal inside an element names the element.
        {R"j({"command": "write", "path": "MAIN.recipes", "value": [{"name": "a"}, {"temperature": null}]})j",
         refused + R"j(Value of type Null cannot be converted to the target type. [MAIN.recipes[1].temperature]",)j"
                   R"j("path":"MAIN.recipes"})j"},
        {R"j({"command": "write", "path": "MAIN.recipes[1]", "value": {"temperature": null}})j",
         refused + R"j(Value of type Null cannot be converted to the target type. [MAIN.recipes[1].temperature]",)j"
                   R"j("path":"MAIN.recipes[1]"})j"},
        // The same fault named by the member's own path: the same text.
        {R"j({"command": "write", "path": "MAIN.recipes[1].temperature", "value": null})j",
         refused + R"j(Value of type Null cannot be converted to the target type. [MAIN.recipes[1].temperature]",)j"
                   R"j("path":"MAIN.recipes[1].temperature"})j"},
        {R"j({"command": "read", "path": "MAIN.temperature"})j",
         R"j({"command":"read","result":0,"path":"MAIN.temperature","value":21.5})j"},
        {R"j({"command": "read", "path": "MAIN.motor"})j",
         R"j({"command":"read","result":0,"path":"MAIN.motor","value":{"mode":2,"name":"Conveyor 1",)j"
         R"j("position":[0.5,1.25,-3.0],"running":true,"speed":1200}})j"},
        {R"j({"command": "read", "path": "MAIN.recipes"})j",
         R"j({"command":"read","result":0,"path":"MAIN.recipes","value":[{"name":"Bread","temperature":180.0},)j"
         R"j({"name":"Pizza","temperature":250.0}]})j"},
        {R"j({"command": "write", "path": "MAIN.recipes[1].temperature", "value": "-Infinity"})j",
         R"j({"command":"write","result":0,"path":"MAIN.recipes[1].temperature","value":"-Infinity"})j"},
        {R"j({"command": "userSymbols", "symbols": [{"name": "Setpoint", "type": "INT", "indexGroup": "0x4030", )j"
         R"j("indexOffset": 0}], "commands": [{"symbol": "Setpoint", "writeValue": 7}, )j"
         R"j({"symbol": "Setpoint", "writeValue": null}]})j",
         R"j({"command":"userSymbols","result":0,"answers":[{"symbol":"Setpoint","result":0,"value":7},)j"
         R"j({"symbol":"Setpoint","result":1048624,"message":"Value of type Null cannot be converted to the )j"
         R"j(target type. [__Manual.Setpoint]","value":7}]})j"},
    };
    std::vector<std::string> commands;
    for (const auto& [command, answer] : session) {
        commands.push_back(command);
    }
    int exitCode = -1;
    // No project is passed, so run_demo uses the sample machine, the same description the
    // simulator serves.
    const std::vector<std::string> lines = run_demo(devsim.port(), commands, exitCode);
    EXPECT_EQ(exitCode, 0);
    // As in the road test, lines[0] is the upload answer and is not checked here; pair i is
    // compared with lines[i + 1].
    ASSERT_EQ(lines.size(), session.size() + 1);
    for (std::size_t i = 0; i < session.size(); ++i) {
        EXPECT_EQ(lines[i + 1], session[i].second) << session[i].first;
    }
}

// A project that names symbols the device lacks: the upload lists them; when the device knows
// none of them, the upload fails.
TEST(DeviceDemo, UploadSaysWhichSymbolsItDidNotFind)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(road())) << devsim.error();
    // The folder name carries the process id, so concurrent runs do not share project files. The
    // folder is removed at the end of the test.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zuvo-device-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Writes a minimal project named Road, with the one INT datatype and the symbol entries given,
    // and returns its path. The ofstream is a temporary, so it is flushed and closed at the end of
    // that statement, before zuvo-device reads the file.
    const auto project = [&](const std::string& name, const std::string& symbols) {
        const std::filesystem::path file = folder / name;
        std::ofstream(file) << R"({"name": "Road", "datatypes": [{"name": "INT", "size": 2, "id": 2}], "symbols": [)"
                            << symbols << "]}";
        return file.string();
    };
    int exitCode = -1;
    // This project names MAIN.n, which the Road device has, and MAIN.ghost, which it lacks. The
    // upload still succeeds with one symbol and lists the miss. Reading the missing path then
    // fails with the same result code the upload reported for it (1808), and the exit code stays
    // 0.
    std::vector<std::string> lines =
        run_demo(devsim.port(), {R"j({"command": "read", "path": "MAIN.ghost"})j"}, exitCode,
                 project("some.json", R"({"name": "MAIN.n"}, {"name": "MAIN.ghost"})"));
    EXPECT_EQ(exitCode, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        R"j({"command":"upload","result":0,"runtime":"Road","symbols":1,"missing":[{"path":"MAIN.ghost","result":1808}]})j");
    EXPECT_EQ(lines[1], R"j({"command":"read","result":1808,"message":"The device does not know the symbol )j"
                        R"j((the upload did not find it). [MAIN.ghost]","path":"MAIN.ghost"})j");

    // This project names only symbols the device lacks. The upload reports 0 symbols, fails, and
    // lists both misses; zuvo-device then exits with 1 after that one line, so the list command
    // never runs.
    lines = run_demo(devsim.port(), {R"j({"command": "list"})j"}, exitCode,
                     project("none.json", R"({"name": "X.a"}, {"name": "X.b"})"));
    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"j({"command":"upload","result":1048630,"runtime":"Road","symbols":0,)j"
                        R"j("message":"The device knows none of the project's 2 symbols.",)j"
                        R"j("missing":[{"path":"X.a","result":1808},{"path":"X.b","result":1808}]})j");
    // The error_code overload of remove_all is used, so a failed cleanup neither throws nor fails
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The device restarts between two commands: the link connects anew, the handles the device no
// longer knows are acquired again (standard error counts them: the uploaded symbols, and apart
// from them the member paths read before), and the commands go ahead (none fails).
TEST(DeviceDemo, DeviceRestartCostsNoCommand)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_file(road())) << devsim.error();
    // zuvo-device reads its commands from a pipe; its answers go to a file.
    const std::string answers =
        std::filesystem::temp_directory_path() / ("zuvo-device-restart-" + std::to_string(::getpid()) + ".out");
    const std::string log = answers + ".log";
    // No --command arguments are given: commands are written as lines to zuvo-device's standard
    // input. The answers and the log go to files, because popen offers only one direction and this
    // pipe is used for writing.
    const std::string line = env_or("ZUVO_BINARY_DIR", ".") +
                             "/bin/zuvo-device --device 127.0.0.1:" + std::to_string(devsim.port()) + " --project " +
                             road() + " >" + answers + " 2>" + log;
    // Close-on-exec: the restarted device must not hold the pipe open (zuvo-device ends at its end).
    FILE* in = ::popen(line.c_str(), "we");
    ASSERT_NE(in, nullptr);
    // Rereads the whole answers file on every call, so each call shows how far zuvo-device has
    // got. getline also returns a last line that has no newline yet.
    const auto answerLines = [&] {
        std::vector<std::string> result;
        std::ifstream file(answers);
        for (std::string text; std::getline(file, text);) {
            result.push_back(text);
        }
        return result;
    };
    // One command per line: each command is followed by a newline.
    std::fputs(R"j({"command": "read", "path": "MAIN.t"})j"
               "\n",
               in);
    std::fputs(R"j({"command": "write", "path": "MAIN.n", "value": 5})j"
               "\n",
               in);
    std::fputs(R"j({"command": "read", "path": "MAIN.f.b2"})j"
               "\n",
               in);
    // Without the flush, the three commands could stay in the stdio buffer, and the wait below
    // would run out its 60 seconds.
    std::fflush(in);
    // Polls every 20 ms, for at most 60 seconds, until four lines are there: the upload answer
    // plus one per command. The restart must come after all of them, so that the next three
    // commands meet the restarted device.
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answerLines().size() < 4 && std::chrono::steady_clock::now() < waitUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(answerLines().size(), 4u) << "the answers before the restart";
    // The restarted simulator starts again from its description file, so MAIN.n reads 0 rather
    // than the 5 written before.
    ASSERT_TRUE(devsim.restart()) << devsim.error();
    std::fputs(R"j({"command": "read", "path": "MAIN.n"})j"
               "\n",
               in);
    // Writing the integer 5 to the TIME is expected to answer "PT0.005S", that is, 5 milliseconds.
    std::fputs(R"j({"command": "write", "path": "MAIN.t", "value": 5})j"
               "\n",
               in);
    std::fputs(R"j({"command": "read", "path": "MAIN.f.b2"})j"
               "\n",
               in);
    // pclose closes the write end, which ends zuvo-device's input, and then waits for it to exit;
    // it must exit with 0.
    const int status = ::pclose(in);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> expected = {
        R"j({"command":"upload","result":0,"runtime":"Road","symbols":8})j",
        R"j({"command":"read","result":0,"path":"MAIN.t","value":"PT1S"})j",
        R"j({"command":"write","result":0,"path":"MAIN.n","value":5})j",
        R"j({"command":"read","result":0,"path":"MAIN.f.b2","value":true})j",
        // The restarted device starts from its description again.
        R"j({"command":"read","result":0,"path":"MAIN.n","value":0})j",
        R"j({"command":"write","result":0,"path":"MAIN.t","value":"PT0.005S"})j",
        R"j({"command":"read","result":0,"path":"MAIN.f.b2","value":true})j",
    };
    EXPECT_EQ(answerLines(), expected);
    std::ifstream logFile(log);
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    // The log must name MAIN.n, the first path used after the restart, and count 8 symbols plus 1
    // member path. MAIN.f.b2 is the only member path read before the restart.
    EXPECT_NE(logText.find("zuvo-device: the device does not know the handle of MAIN.n any more (restarted?): "
                           "acquired the handles of 8 symbols and of 1 member or element path again\n"),
              std::string::npos)
        << logText;
    // The second search starts one character past the first "again". Any further match would mean
    // the handles were acquired again more than once.
    EXPECT_EQ(logText.find("again", logText.find("again") + 1), std::string::npos) << "once: " << logText;
    std::filesystem::remove(answers);
    std::filesystem::remove(log);
}

TEST(DeviceDemo, HelpPrintsTheUsage)
{
    const std::string bin = env_or("ZUVO_BINARY_DIR", ".") + "/bin/";
    // zuvo-device and zuvo-devsim must both accept --help and exit with 0.
    for (const char* program : {"zuvo-device", "zuvo-devsim"}) {
        int exitCode = -1;
        const std::vector<std::string> lines = output_lines(bin + program + " --help 2>/dev/null", exitCode);
        EXPECT_EQ(exitCode, 0) << program;
        ASSERT_FALSE(lines.empty()) << program;
        // The first line must begin with "usage: ", then the program's name and a space; rfind at
        // position 0 is a prefix test.
        EXPECT_EQ(lines[0].rfind(std::string("usage: ") + program + " ", 0), 0u) << lines[0];
    }
}

} // namespace device_demo_test
} // namespace ZuvoOxa
