// zuvo-host as users run it: a subprocess with the fake extension of hostprogram/testing.
#include "ProcessLimit.h"
#include "RunningProcess.h"
#include "Subprocess.h"

#include "hostprogram/common/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host_program_test {

using namespace ZuvoSrv::testing;
using namespace std::literals;
using Lines = RunningProcess::Lines;

// Generous: the host runs beside other builds and tests.
constexpr std::chrono::seconds kWait{60};
// A group of one command that asks the fake extension which notices it has had so far;
// notices_at_least sends it over and over until enough have come.
constexpr const char* kNoticesGroup = R"({"commands": [{"mapping": "Notices"}]})";

// The configuration every test starts from, one entry in each of three sections. A host started on
// it reports these three entries first, in the order namespaces, connectionSettings,
// securitySettings. Some tests compare the file on disk with this text byte for byte to show that
// the host wrote nothing.
constexpr const char* kConfig = R"({
  "namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840", "security": "S1"}},
  "securitySettings": {"S1": {"securityMode": 1}},
  "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}}
})";

// Each test runs the real host program against a configuration file in a folder of its own, which
// is removed again in TearDown.
class HostProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and the test's name keep the folder apart from other test processes running at
        // the same time and from other tests in this process.
        dir_ = fs::temp_directory_path() / ("zuvo-host-test-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier run with the same pid and name is cleared first, so
        // that each test starts with config.json as the folder's only file. The directory checks
        // later on depend on this.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        configPath_ = (dir_ / "config.json").string();
        // The file is written before any host starts, so the first load always sees kConfig.
        write_file(configPath_, kConfig);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode writes the bytes exactly as given, with no translation of line ends, so
    // byte-for-byte checks and column numbers in error messages hold. The stream is a temporary,
    // so it is closed at the end of the statement, before the test goes on.
    static void write_file(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Reads the whole file as raw bytes, for comparison with what was written. A file that cannot
    // be opened yields whatever could be read.
    static std::string read_file(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The options given to the host every time: the program, the fake extension and this test's
    // configuration. Extra options are appended after --config, so a test that passes --config
    // again gives it a second time.
    std::vector<std::string> args(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> a = {ZUVO_HOST_PROGRAM, "--extension", ZUVO_FAKE_EXTENSION, "--config", configPath_};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // Splits output at '\n'. getline yields no empty piece after a final newline, so "a\nb\n"
    // gives 2 lines and the count equals the number of answers.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

    // Replaces the file the way many editors save: a new file renamed over it.
    static void replace_file(const std::string& path, const std::string& text)
    {
        // The new file sits beside the target in the same folder, so the rename stays on one
        // filesystem and replaces the target at once. The host sees a rename over the watched
        // name, not a write into the file.
        write_file(path + ".new", text);
        fs::rename(path + ".new", path);
    }

    // The notices the fake extension has had, from its answer to "Notices".
    static std::vector<std::string> notices_in(const Lines& answer)
    {
        // An empty answer, or one that does not parse, gives no notices at all. notices_at_least
        // then simply keeps asking.
        std::vector<std::string> out;
        ZuvoSrv::HostJson::ParseError error;
        auto v = answer.empty() ? std::nullopt : ZuvoSrv::HostJson::parse(answer[0], error);
        if (!v) {
            return out;
        }
        // The fake extension lists its notices as strings in readValue.paths, oldest first. They
        // are copied in that order, so tests can compare whole histories.
        const ZuvoSrv::Value& paths = (*v)["readValue"]["paths"];
        for (auto it = paths.begin_vector(); it != paths.end_vector(); ++it) {
            out.push_back(it->as_string());
        }
        return out;
    }
    // Asks for the notices until there are at least count of them.
    static std::vector<std::string> notices_at_least(RunningProcess& host, size_t count)
    {
        // ok is not checked here. The notices of the answer that came back are returned either
        // way, so a timeout shows up in the caller's size or equality check together with the
        // notices that did arrive.
        bool ok = false;
        Lines answer = host.ask_until(
            kNoticesGroup, 1, [count](const Lines& a) { return notices_in(a).size() >= count; }, kWait, ok);
        return notices_in(answer);
    }
    // Sends one group and waits for one answer line. If none came the result is empty, and a
    // caller's find() then gives npos and fails its expectation, where indexing would go out of
    // range.
    static std::string answer_to(RunningProcess& host, const std::string& group)
    {
        Lines lines = host.ask(group, 1, kWait);
        return lines.empty() ? std::string() : lines[0];
    }

    // configPath_ can be pointed elsewhere by a test, as the symbolic-link test does, before
    // args() is called; args() always reads its current value.
    fs::path dir_;
    std::string configPath_;
};

// One run with a line of three commands: the answers come one line each, in command order. The
// host's registrations and the extension's shutdown are checked in stderr.
TEST_F(HostProgram, RegistersInitialisesAnswersAndShutsDown)
{
    // The input ends after the one line, so the host answers the group and then ends by itself
    // with exit code 0.
    auto r = run_process(args(),
                         R"({"commands": [{"mapping": "Echo", "writeValue": {"a": [1, "x"]}}, {"mapping": "Unknown"},)"
                         R"( {"mapping": "Echo", "path": "Tank::Level", "writeValue": 2}]})"
                         "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. The rest, from
    // processedStart on, differs from run to run.
    EXPECT_EQ(
        out[0].rfind(
            R"({"mapping":"Echo","readValue":{"a":[1,"x"]},"extensionResult":0,"extensionResultText":"Good","processedStart":")",
            0),
        0u)
        << out[0];
    // The unknown mapping gets result 65543. Its text is the bare number, so the host has no name
    // for that code.
    EXPECT_NE(out[1].find(R"("extensionResult":65543,"extensionResultText":"65543")"), std::string::npos);
    // Commands that share a mapping are told apart by their path.
    EXPECT_EQ(out[2].rfind(R"({"mapping":"Echo","path":"Tank::Level","readValue":2,)", 0), 0u) << out[2];
    // Registrations in order, the version, and shutdown before release.
    size_t version = r.err.find("interface version 16.0");
    size_t shutdownReg = r.err.find("registered shutdown listener");
    size_t requestReg = r.err.find("registered request listener");
    size_t configReg = r.err.find(R"(registered configuration listener with settings [{"flags":240,"paths":["*"]}])");
    size_t shutdown = r.err.find("[Info] FakeExtension SHUTDOWN");
    size_t released = r.err.find("[Info] FakeExtension RELEASED");
    EXPECT_LT(version, shutdownReg) << r.err;
    EXPECT_LT(shutdownReg, requestReg);
    EXPECT_LT(requestReg, configReg);
    EXPECT_NE(configReg, std::string::npos);
    EXPECT_LT(shutdown, released);
    EXPECT_NE(released, std::string::npos);
}

// --command runs one group and then ends, since the input is empty. Before any call of the
// extension, each entry of the file is reported as a change with onHostCall false.
TEST_F(HostProgram, ReportsEveryEntryAsAChangeOutsideTheExtensionsCalls)
{
    auto r = run_process(args({"--command", R"({"commands": [{"mapping": "Notices"}]})"}), "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find(
            R"("readValue":{"paths":["namespaces::Plant","connectionSettings::C1","securitySettings::S1"],"onHostCall":false})"),
        std::string::npos)
        << r.out;
}

// A write persists to the file with mode 0600, no temporary file is left behind, and the saved
// file loads again.
TEST_F(HostProgram, PersistsWritesAtomicallyWithOwnerOnlyMode)
{
    // The file starts as 0644, so 0600 afterwards shows the host set owner-only mode rather than
    // keeping what it found.
    chmod(configPath_.c_str(), 0644);
    // Two lines give three answers: one for the write, then two for the bad write and Notices.
    auto r = run_process(
        args(),
        R"({"commands": [{"mapping": "WriteConfig", "path": "securitySettings::S1::clientPrivatekey", "writeValue": "QUJD"}]})"
        "\n"
        R"({"commands": [{"mapping": "WriteConfig", "path": "nowhere::x", "writeValue": 1}, {"mapping": "Notices"}]})"
        "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_NE(out[0].find(R"("extensionResult":0)"), std::string::npos) << out[0];
    // 279 is the result for a path whose section does not exist.
    EXPECT_NE(out[1].find(R"("extensionResult":279)"), std::string::npos) << "an unknown section is an invalid path";
    EXPECT_NE(out[2].find(R"("securitySettings::S1::clientPrivatekey")"), std::string::npos)
        << "a write is reported as a change: " << out[2];
    // The mode is checked after the host has ended, so the saved file is final.
    struct stat st {};
    ASSERT_EQ(stat(configPath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string saved = read_file(configPath_);
    EXPECT_NE(saved.find(R"("clientPrivatekey": "QUJD")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("endpoint": "opc.tcp://localhost:4840")"), std::string::npos);
    // Any file other than config.json in the folder would be a temporary file the save left
    // behind.
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename(), "config.json") << "no temporary file is left behind";
    }
    // The saved file is a valid configuration for the next start.
    auto again = run_process(
        args({"--command",
              R"({"commands": [{"mapping": "ReadConfig", "path": "securitySettings::S1::clientPrivatekey"}]})"}),
        "");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(R"("readValue":"QUJD")"), std::string::npos) << again.out;
}

// For every bad file: exit code 3, the file's path and the place in stderr, the extension never
// registered, and the file's bytes and mode left as they were. A missing file gets exit code 3
// too.
TEST_F(HostProgram, BadConfigurationFileNamesThePlaceAndIsLeftAlone)
{
    const struct {
        const char* label;
        // A string_view made with the sv literal keeps its full length past an embedded NUL, where
        // a const char* would stop at it.
        std::string_view text;
        const char* expected;
    } cases[] = {
        {"syntax", "{\"namespaces\": {\n  \"Plant\": {\"endpoint\": }\n}}", "line 2, column"},
        // The parser would end the text at the NUL and take the sections before it.
        {"NUL byte after the object", "{\"namespaces\": {}}\n\0{\"namespace\": {}}\n"sv,
         "invalid JSON at line 2, column 1: a NUL byte is not allowed in JSON text"},
        {"entry shape", R"({"namespaces": {"Plant": 5}})", R"(section "namespaces", entry "Plant": must be an object)"},
        {"unknown section", R"({"namespace": {}})", R"(unknown section "namespace")"},
        {"not UTF-8", "{\"namespaces\": {}\n,\"x\xFF\": 1}",
         "' is not UTF-8 text: the byte 0xFF at line 2, column 4 is not valid UTF-8; save it as UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Building the std::string from the view copies every byte, the NUL included.
        write_file(configPath_, std::string(c.text));
        // The mode is reset to 0644 for each case, so the check below shows the host did not touch
        // the file's mode.
        chmod(configPath_.c_str(), 0644);
        auto r = run_process(args(), "");
        // Exit code 3 means a configuration file that cannot be used.
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find(configPath_), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("registered"), std::string::npos) << "the extension is not loaded";
        EXPECT_EQ(read_file(configPath_), c.text);
        struct stat st {};
        stat(configPath_.c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
    // A file that does not exist at all is also exit code 3, and the message names it.
    auto missing = run_process(
        {ZUVO_HOST_PROGRAM, "--extension", ZUVO_FAKE_EXTENSION, "--config", (dir_ / "absent.json").string()}, "");
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("absent.json"), std::string::npos);
}

// Input of five lines: an unclosed array, a bad mapping type, a bad options value, a blank line
// and a good group. Four answers come back, so the blank line is skipped without any answer, and
// every bad line gets exactly one error line.
TEST_F(HostProgram, BadGroupsGetOneErrorLineNamingThePlace)
{
    auto r = run_process(args(), "{\"commands\": [\n"
                                 R"({"commands": [{"mapping": "Echo"}, {"mapping": 3}]})"
                                 "\n"
                                 R"({"commands": [{"mapping": "Echo", "options": -1}]})"
                                 "\n"
                                 "\n"
                                 R"({"commands": [{"mapping": "Echo", "writeValue": 7}]})"
                                 "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    EXPECT_EQ(out[0].rfind(R"({"error":"group: invalid JSON at line 1, column)", 0), 0u) << out[0];
    // The error names the command by its index in the commands array.
    EXPECT_EQ(out[1], R"({"error":"commands[1].mapping: must be a string"})");
    EXPECT_EQ(out[2], R"({"error":"commands[0].options: must be an unsigned 32-bit integer"})");
    EXPECT_NE(out[3].find(R"("readValue":7)"), std::string::npos) << "the host goes on with the next group";

    // A NUL character would cut a text short where the extension reads it: refused, never run.
    const struct {
        const char* group;
        const char* error;
    } nulCases[] = {
        {R"({"commands": [{"mapping": "Root::HO\u0000::x"}]})",
         R"x({"error":"commands[0].mapping: must not hold a NUL character (\\u0000)"})x"},
        {R"({"commands": [{"mapping": "Echo"}, {"mapping": "Echo", "path": "A\u0000"}]})",
         R"x({"error":"commands[1].path: must not hold a NUL character (\\u0000)"})x"},
        {R"({"commands": [{"mapping": "Echo", "writeValue": {"a": ["ok", "b\u0000c"]}}]})",
         R"x({"error":"commands[0].writeValue: no text in it may hold a NUL character (\\u0000)"})x"},
        {R"({"commands": [{"mapping": "Echo", "writeValue": {"a\u0000": 1}}]})",
         R"x({"error":"commands[0].writeValue: no text in it may hold a NUL character (\\u0000)"})x"},
        {"{\"commands\": [{\"mapping\": \"E\xC3\"}]}",
         R"({"error":"group: the text is not UTF-8: the byte 0xC3 at line 1, column 29 is not valid UTF-8"})"},
    };
    for (const auto& c : nulCases) {
        // A fresh host for each case. The whole output must be the one error line, so no command
        // of the group ran.
        auto refused = run_process(args(), std::string(c.group) + "\n");
        EXPECT_EQ(refused.out, std::string(c.error) + "\n") << c.group;
    }

    // A bad group given by --command ends the host with a nonzero code, unlike bad lines on the
    // input, which end with 0.
    auto bad = run_process(args({"--command", R"({"commands": {}})"}), "");
    EXPECT_NE(bad.exitCode, 0);
    EXPECT_EQ(bad.out, "{\"error\":\"group.commands: must be an array\"}\n");
}

// JSON text holds no raw NUL byte. A parser that took it for the end of the text would run a
// group followed by a NUL and drop a second group after it unanswered.
TEST_F(HostProgram, ALineWithANulByteIsRefusedWholeAndNothingOfItRuns)
{
    // The write would change the file if any part of the refused line ran; the check at the end
    // catches that.
    const std::string write =
        R"({"commands": [{"mapping": "WriteConfig", "path": "securitySettings::S1::clientPrivatekey", "writeValue": "QUJD"}]})";
    const std::string echo = R"({"commands": [{"mapping": "Echo", "writeValue": 1}]})";
    const struct {
        const char* label;
        std::string line;
        std::size_t column; // of the NUL
    } cases[] = {
        {"after a group, then text", write + "\0 trailing"s, write.size() + 1},
        {"between two groups", write + "\0"s + echo, write.size() + 1},
        {"in a string", R"({"commands": [{"mapping": "Wri)" + "\0"s + R"(teConfig"}]})", 31},
        {"before a group", "\0"s + write, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The refused line is followed by an echo, so two answer lines are expected.
        auto r = run_process(args(), c.line + "\n" + echo + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto out = lines(r.out);
        ASSERT_EQ(out.size(), 2u) << r.out;
        EXPECT_EQ(out[0], R"({"error":"group: invalid JSON at line 1, column )" + std::to_string(c.column) +
                              R"(: a NUL byte is not allowed in JSON text"})");
        EXPECT_NE(out[1].find(R"("readValue":1,)"), std::string::npos) << "the host goes on: " << out[1];
        // The file still matching kConfig shows that the write in the refused line never ran.
        EXPECT_EQ(read_file(configPath_), kConfig) << "nothing of the refused line was written";
    }
}

TEST_F(HostProgram, EachGroupIsAnsweredWholeAndInOrderBeforeTheNextLineIsRead)
{
    RunningProcess host(args());
    ASSERT_TRUE(host.started());
    // The input stays open: each group's answers must come before the next group is sent. 3,000
    // answers are more than a pipe holds at once.
    size_t expectedLines = 0;
    // Groups of 1, 3 and 3000 commands, each sent only after the previous one has been answered.
    for (size_t size : {1, 3, 3000}) {
        SCOPED_TRACE(size);
        std::string group = R"({"commands": [)";
        for (size_t i = 0; i < size; ++i) {
            // Each writeValue is size * 10000 + i, for example 30002 for the third command of the
            // 3-command group. Values never repeat across groups, so an answer left over from an
            // earlier group cannot match.
            group += std::string(i == 0 ? "" : ", ") + R"({"mapping": "Echo", "path": "P)" + std::to_string(i) +
                     R"(", "writeValue": )" + std::to_string(size * 10000 + i) + "}";
        }
        group += "]}";
        // ask sends the group and waits for exactly size answer lines.
        const Lines answers = host.ask(group, size, kWait);
        ASSERT_EQ(answers.size(), size) << host.err();
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) {
            const std::string start = R"({"mapping":"Echo","path":"P)" + std::to_string(i) + R"(","readValue":)" +
                                      std::to_string(size * 10000 + i) + ",";
            // The line must start with its own path and value and end with '}', so the answer
            // arrived whole, in order, and not merged with another.
            if (answers[i].rfind(start, 0) != 0 || answers[i].back() != '}') {
                ADD_FAILURE_AT(__FILE__, __LINE__) << "answer " << i << ": " << answers[i];
                // Reporting stops after three bad answers, so a broken run of 3000 does not flood
                // the output.
                if (++wrong == 3) {
                    break;
                }
            }
        }
        expectedLines += size;
        // A bad group sent right after each answered group must get its error as the very next
        // line. Any extra answer from the previous group would come first and fail this check.
        EXPECT_EQ(host.ask(R"({"commands": 1})", 1, kWait), Lines{R"({"error":"group.commands: must be an array"})"});
        ++expectedLines;
    }
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
    // After the three groups: 1 + 3 + 3000 answers plus 3 error lines gives 3007 newlines, and
    // nothing else may appear on stdout.
    EXPECT_EQ(static_cast<size_t>(std::count(host.out().begin(), host.out().end(), '\n')), expectedLines)
        << "nothing but the answers";
}

// The fake extension's Thread command reports the name and id of the thread that called it. All
// three groups must see the thread named zuvo-request with one and the same id.
TEST_F(HostProgram, GroupsRunOneAfterAnotherOnOneRequestThreadKeptBetweenThem)
{
    RunningProcess host(args());
    ASSERT_TRUE(host.started());
    std::vector<std::string> threads;
    for (int group = 0; group < 3; ++group) {
        const std::string answer = answer_to(host, R"({"commands": [{"mapping": "Thread"}]})");
        ZuvoSrv::HostJson::ParseError error;
        const auto v = ZuvoSrv::HostJson::parse(answer, error);
        ASSERT_TRUE(v.has_value()) << answer << host.err();
        EXPECT_EQ((*v)["readValue"]["name"].as_string(), "zuvo-request") << answer;
        threads.push_back((*v)["readValue"]["id"].as_string());
    }
    EXPECT_EQ(threads, std::vector<std::string>(3, threads[0])) << "the extension sees the same thread each time";
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

// A listener that throws gets an error line naming the failure. A listener that returns a bad
// status gets an ordinary answer. Exit code 0 shows the host kept going after both.
TEST_F(HostProgram, ListenerFailureIsReportedAndTheHostGoesOn)
{
    auto r = run_process(args(), R"({"commands": [{"mapping": "Throw"}]})"
                                 "\n"
                                 R"({"commands": [{"mapping": "Fail"}]})"
                                 "\n");
    EXPECT_EQ(r.exitCode, 0);
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u) << r.out;
    EXPECT_EQ(out[0], R"({"error":"the request listener failed: fake extension failure"})");
    EXPECT_NE(out[1].find(R"("extensionResultText":"BadNodeIdUnknown","resultString":"node unknown")"),
              std::string::npos);
}

TEST_F(HostProgram, SignalShutsTheExtensionDown)
{
    // Each signal on a fresh host, with "registered configuration listener" as the text
    // run_process is given together with the signal. The extension's SHUTDOWN must come before
    // RELEASED, and the host must end with 0.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        auto r = run_process(args(), "", true, "registered configuration listener", sig);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("shutting down"), std::string::npos) << r.err;
        EXPECT_LT(r.err.find("SHUTDOWN"), r.err.find("RELEASED"));
    }
}

TEST_F(HostProgram, SignalStopsTheReadingOfALongGroupWhichIsNotAnswered)
{
    // A write of 20 million elements (40 MB): reading it into the group takes tens of seconds
    // under the sanitizers, far beyond the bound below; a signal that comes meanwhile ends the
    // reading and the host shuts down as at any signal, without an answer to the group.
    RunningProcess host(args());
    // The signal must reach a host that has loaded the extension, or there would be no SHUTDOWN to
    // check.
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for_err("registered configuration listener", kWait)) << host.err();
    std::string group = R"({"commands": [{"mapping": "Echo", "writeValue": [)";
    // "1" plus 19,999,999 ",1" is 39,999,999 bytes of values. reserve allocates that once instead
    // of growing the string step by step.
    constexpr size_t kElements = 20'000'000;
    group.reserve(group.size() + 2 * kElements + 8);
    for (size_t i = 0; i < kElements; ++i) {
        group += i == 0 ? "1" : ",1";
    }
    group += "]}]}";
    host.send(group);
    // The whole line has been read: the host now reads the group from it.
    ASSERT_TRUE(host.wait_input_taken(kWait));
    // The swap frees the test's own 40 MB copy while the host reads the group.
    std::string().swap(group);
    host.signal(SIGTERM);
    // 10 seconds, shorter than kWait: the host has to leave the long read promptly, not finish it
    // first.
    EXPECT_EQ(host.finish(10s), 0) << "the host ends while it reads the group\n" << host.err();
    EXPECT_NE(host.err().find("zuvo-host: signal 15, shutting down"), std::string::npos) << host.err();
    EXPECT_LT(host.err().find("SHUTDOWN"), host.err().find("RELEASED"));
    // Empty stdout shows the group was neither answered nor refused with an error line.
    EXPECT_EQ(host.out(), "") << "the group is dropped";
}

TEST_F(HostProgram, WaitConnectedPollsDiagnostics)
{
    // The host reports "every namespace is connected" within --wait-connected 5 and then runs the
    // Diagnostics group, which shows Plant as Good.
    auto r =
        run_process(args({"--wait-connected", "5", "--command", R"({"commands": [{"mapping": "Diagnostics"}]})"}), "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("every namespace is connected"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(R"("Plant":{"state":"Good")"), std::string::npos) << r.out;
}

TEST_F(HostProgram, PassesOnEveryChangeOfTheFileAsItRuns)
{
    RunningProcess host(args());
    ASSERT_TRUE(host.started());
    const std::vector<std::string> initial = {"namespaces::Plant", "connectionSettings::C1", "securitySettings::S1"};
    // The first three notices are the start-up report of kConfig.
    ASSERT_EQ(notices_at_least(host, 3), initial) << host.err();

    // Saved in place: a namespace added, one changed, a connection entry removed, a security
    // entry renamed. The notices come in the host's order: sections as at the start, entries
    // in file order, removals after them.
    write_file(configPath_, R"({
  "namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4841", "security": "S2"},
                 "Line": {"endpoint": "opc.tcp://localhost:4842"}},
  "securitySettings": {"S2": {"securityMode": 1}}
})");
    // Notices pile up in the extension, so each check compares the whole history: the three start
    // notices and then this edit's four.
    std::vector<std::string> expected = initial;
    for (const char* notice : {"namespaces::Plant", "namespaces::Line", "removed connectionSettings::C1",
                               "renamed securitySettings::S1 to securitySettings::S2"}) {
        expected.emplace_back(notice);
    }
    EXPECT_EQ(notices_at_least(host, expected.size()), expected) << host.err();
    // A ReadConfig of the changed endpoint shows the new value is in use.
    EXPECT_NE(answer_to(host, R"({"commands": [{"mapping": "ReadConfig", "path": "namespaces::Plant::endpoint"}]})")
                  .find(R"("readValue":"opc.tcp://localhost:4841")"),
              std::string::npos);
    EXPECT_NE(host.err().find("zuvo-host: configuration file: renamed securitySettings::S1 to securitySettings::S2"),
              std::string::npos)
        << host.err();

    // Saved by renaming a new file over it: the namespace is gone again.
    replace_file(configPath_, R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4841", "security": "S2"}},
                                  "securitySettings": {"S2": {"securityMode": 1}}})");
    // The rename over the file also reaches the extension, as one more notice at the end.
    expected.emplace_back("removed namespaces::Line");
    EXPECT_EQ(notices_at_least(host, expected.size()), expected) << host.err();
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
    // Only config.json is left: replace_file's .new was renamed away, and the host wrote no file
    // of its own.
    for (const auto& e : fs::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename(), "config.json") << "only the test's own files";
    }
}

TEST_F(HostProgram, AFileThatDoesNotParseChangesNothingAndIsReportedWithItsPlace)
{
    RunningProcess host(args());
    // The start notices come first, so later counts start from 3.
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();
    const struct {
        const char* label;
        const char* text;
        const char* expected;
    } cases[] = {
        {"syntax", "{\"namespaces\": {\n  \"Plant\": {\"endpoint\": }}}",
         "invalid JSON at line 2, column 25: Invalid value."},
        {"repeated member", "{\"namespaces\": {\"Plant\": {}},\n \"namespaces\": {}}",
         R"x(invalid JSON at line 2, column 2: the member name "namespaces" is repeated in one object (first at line 1, column 2))x"},
        {"entry shape", R"({"namespaces": {"Plant": 5}})", R"(section "namespaces", entry "Plant": must be an object)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // from marks where this case's output begins, so a report left over from an earlier case
        // cannot satisfy the wait.
        const size_t from = host.err().size();
        write_file(configPath_, c.text);
        ASSERT_TRUE(host.wait_for_err("configuration not reloaded", kWait, from)) << host.err();
        // Waits for the newline after the report, so substr below takes the whole line and not
        // half of it.
        ASSERT_TRUE(host.wait_for_err("\n", kWait, host.err().find("configuration not reloaded", from)))
            << "whole line";
        const std::string report = host.err().substr(from);
        EXPECT_NE(report.find("zuvo-host: configuration not reloaded, the one in use stays: configuration file '" +
                              configPath_ + "': "),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(c.expected), std::string::npos) << report;
    }
    // After all three refused files, the endpoint in use is still kConfig's 4840.
    EXPECT_NE(answer_to(host, R"({"commands": [{"mapping": "ReadConfig", "path": "namespaces::Plant::endpoint"}]})")
                  .find(R"("readValue":"opc.tcp://localhost:4840")"),
              std::string::npos);
    // Still three notices: a refused file sends none.
    EXPECT_EQ(notices_at_least(host, 3).size(), 3u) << "no notice for a file that was refused";

    // Mended, the file's changes arrive.
    write_file(configPath_, R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4841"}}})");
    const std::vector<std::string> tail = {"namespaces::Plant", "removed connectionSettings::C1",
                                           "removed securitySettings::S1"};
    auto all = notices_at_least(host, 6);
    ASSERT_EQ(all.size(), 6u) << host.err();
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()), tail);
}

// A change of the file that comes while the process has no descriptor left cannot be read; it is
// read again on the host's own time-out, and arrives once descriptors are free again.
TEST_F(HostProgram, AReloadThatFindsNoDescriptorIsTriedAgain)
{
    RunningProcess host(args());
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();
    // The fake extension's HoldDescriptors must succeed before the file changes, so that the
    // reload meets the limit.
    const std::string held = answer_to(host, R"({"commands": [{"mapping": "HoldDescriptors"}]})");
    ASSERT_NE(held.find(R"("extensionResult":0)"), std::string::npos) << held;

    write_file(configPath_, R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840", "security": "S1"},
                                               "Line": {"endpoint": "opc.tcp://localhost:4842"}},
                                "securitySettings": {"S1": {"securityMode": 1}},
                                "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}}})");
    // The reload fails with the system's "Too many open files" text, and the host says it will
    // read the file again.
    ASSERT_TRUE(host.wait_for_err("Too many open files", kWait)) << host.err();
    EXPECT_NE(host.err().find("the file is read again shortly"), std::string::npos) << host.err();
    // Still three: nothing was passed on while the file could not be read.
    EXPECT_EQ(notices_at_least(host, 3).size(), 3u);

    // No new event of the file: the retry alone reads it.
    EXPECT_NE(answer_to(host, R"({"commands": [{"mapping": "ReleaseDescriptors"}]})").find(R"("extensionResult":0)"),
              std::string::npos);
    // The fourth notice comes with no new event on the file, only from the host's own retry after
    // the descriptors were released.
    const std::vector<std::string> all = notices_at_least(host, 4);
    ASSERT_EQ(all.size(), 4u) << host.err();
    EXPECT_EQ(all[3], "namespaces::Line");
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

// A host that cannot start a thread of its own (its user at the limit of processes) says so and
// ends with exit code 6: before it loads the extension when its notice thread cannot start, and
// after shutting the extension down when a later one (the request thread) cannot.
TEST_F(HostProgram, AThreadThatCannotStartEndsTheHostWithItsOwnExitCode)
{
    // A non-empty reason means the process limit cannot be set here, and the test is skipped with
    // that reason.
    if (const std::string why = process_limit_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        int threads;
        bool extensionLoaded;
    } cases[] = {{1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        const ProcessResult r =
            run_process(under_process_limit(
                            c.threads, args({"--command", R"({"commands": [{"mapping": "Echo", "writeValue": 1}]})"})),
                        "");
        // Exit code 6 stands for a thread of the host's own that could not start, and the
        // --command group is never answered.
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("zuvo-host: cannot start a thread of its own (Resource temporarily unavailable): the "
                             "process is at its limit of threads"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("[Info] FakeExtension SHUTDOWN") != std::string::npos, c.extensionLoaded) << r.err;
        EXPECT_EQ(r.err.find("[Info] FakeExtension RELEASED") != std::string::npos, c.extensionLoaded) << r.err;
    }
}

TEST_F(HostProgram, SighupReloadsTheFile)
{
    // The file reached through a symbolic link: an edit of its target is not seen by the
    // watch on the link's folder, SIGHUP reloads it.
    fs::create_directories(dir_ / "real");
    const std::string target = (dir_ / "real" / "config.json").string();
    write_file(target, kConfig);
    // The configuration path becomes a link to real/config.json, so the host's folder holds only
    // the link.
    fs::remove(configPath_);
    fs::create_symlink(target, configPath_);
    RunningProcess host(args());
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();

    // A SIGHUP before any edit is answered with "reloaded, nothing changed". It also shows the
    // host handles the signal before the edit below is made.
    host.signal(SIGHUP);
    ASSERT_TRUE(host.wait_for_err("zuvo-host: configuration file reloaded, nothing changed", kWait)) << host.err();
    write_file(target, R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840", "security": "S1"},
                                          "Line": {"endpoint": "opc.tcp://localhost:4842"}},
                           "securitySettings": {"S1": {"securityMode": 1}},
                           "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}}})");
    // The edit of the target is reloaded only by this second SIGHUP, and its new namespace is the
    // fourth notice.
    host.signal(SIGHUP);
    auto all = notices_at_least(host, 4);
    ASSERT_EQ(all.size(), 4u) << host.err();
    EXPECT_EQ(all[3], "namespaces::Line");
    EXPECT_EQ(host.finish(kWait), 0) << "SIGHUP does not end the host: " << host.err();
}

TEST_F(HostProgram, WriteBackMergesIntoTheFileAsItStands)
{
    RunningProcess host(args());
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();
    // A namespace added to the file just before the extension writes: the write changes only
    // its member and keeps the namespace, whether or not the host has taken it in yet.
    write_file(configPath_, R"({
  "namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840", "security": "S1"},
                 "Line": {"endpoint": "opc.tcp://localhost:4842"}},
  "securitySettings": {"S1": {"securityMode": 1}},
  "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}}
})");
    const std::string write =
        R"({"commands": [{"mapping": "WriteConfig", "path": "securitySettings::S1::clientPrivatekey", "writeValue": "QUJD"}]})";
    EXPECT_NE(answer_to(host, write).find(R"("extensionResult":0)"), std::string::npos) << host.err();
    ZuvoSrv::HostJson::ParseError error;
    // The saved file keeps Line, adds the key, and keeps S1's securityMode: the write merged into
    // the file as it stood.
    auto saved = ZuvoSrv::HostJson::parse(read_file(configPath_), error);
    ASSERT_TRUE(saved) << read_file(configPath_);
    EXPECT_EQ((*saved)["namespaces"]["Line"]["endpoint"], ZuvoSrv::Value("opc.tcp://localhost:4842"));
    EXPECT_EQ((*saved)["securitySettings"]["S1"]["clientPrivatekey"], ZuvoSrv::Value("QUJD"));
    EXPECT_EQ((*saved)["securitySettings"]["S1"]["securityMode"], ZuvoSrv::Value(1));

    // The host's own write is no change of the file to pass on: once a later edit has arrived,
    // the extension has heard of the write and of the namespace once each, and of nothing else.
    std::string text = read_file(configPath_);
    // The saved text holds an empty advancedSettings section. Its 22 characters,
    // `"advancedSettings": {}`, are replaced to add the entry A9.
    const size_t advanced = text.find("\"advancedSettings\": {}");
    ASSERT_NE(advanced, std::string::npos) << text;
    text.replace(advanced, 22, "\"advancedSettings\": {\"A9\": {}}");
    write_file(configPath_, text);
    // 6 = the 3 start notices + Line + the written key + A9.
    auto all = notices_at_least(host, 6);
    ASSERT_EQ(all.size(), 6u) << host.err();
    EXPECT_EQ(all.back(), "advancedSettings::A9") << host.err();
    // The middle two are sorted because their order depends on whether the host took in Line
    // before the write or after it.
    std::vector<std::string> between(all.begin() + 3, all.end() - 1);
    std::sort(between.begin(), between.end());
    EXPECT_EQ(between, (std::vector<std::string>{"namespaces::Line", "securitySettings::S1::clientPrivatekey"}));
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

TEST_F(HostProgram, WriteBackThroughASymbolicLinkKeepsTheLinkAndTheFileIsFollowed)
{
    // The file in a folder of its own; the host is given a link to it from another folder.
    const fs::path file = dir_ / "real" / "config.json";
    const fs::path link = dir_ / "links" / "zuvo.json";
    fs::create_directories(file.parent_path());
    fs::create_directories(link.parent_path());
    fs::rename(configPath_, file);
    // The relative target is resolved from the link's folder: links/../real/config.json.
    fs::create_symlink("../real/config.json", link);
    // The host gets the link's path from now on, since args() reads configPath_.
    configPath_ = link.string();
    RunningProcess host(args());
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();

    const std::string write =
        R"({"commands": [{"mapping": "WriteConfig", "path": "securitySettings::S1::clientPrivatekey", "writeValue": "QUJD"}]})";
    EXPECT_NE(answer_to(host, write).find(R"("extensionResult":0)"), std::string::npos) << host.err();
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    ZuvoSrv::HostJson::ParseError error;
    auto saved = ZuvoSrv::HostJson::parse(read_file(file.string()), error);
    ASSERT_TRUE(saved) << read_file(file.string());
    EXPECT_EQ((*saved)["securitySettings"]["S1"]["clientPrivatekey"], ZuvoSrv::Value("QUJD"));
    // The real folder holds the file alone: a save through the link left no temporary file there.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left";

    // The file itself edited, in place and then by a rename in its folder: both reach the extension.
    const std::string withA9 = R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840", "security": "S1"}},
  "securitySettings": {"S1": {"securityMode": 1, "clientPrivatekey": "QUJD"}},
  "connectionSettings": {"C1": {"connectionTimeout": "PT5S"}},
  "advancedSettings": {"A9": {}}})";
    write_file(file.string(), withA9);
    // Five notices: the three start notices, the write's own, and A9 from the in-place edit of the
    // target.
    auto all = notices_at_least(host, 5);
    ASSERT_EQ(all.size(), 5u) << host.err();
    EXPECT_EQ(all.back(), "advancedSettings::A9");
    std::string withA8 = withA9;
    // "A9" with its quotes is 4 characters. The rename of the entry then reaches the extension as
    // one "renamed" notice.
    withA8.replace(withA8.find("\"A9\""), 4, "\"A8\"");
    replace_file(file.string(), withA8);
    all = notices_at_least(host, 6);
    ASSERT_EQ(all.size(), 6u) << host.err();
    EXPECT_EQ(all.back(), "renamed advancedSettings::A9 to advancedSettings::A8");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

TEST_F(HostProgram, WriteBackLeavesAFileThatDoesNotParseAlone)
{
    RunningProcess host(args());
    ASSERT_EQ(notices_at_least(host, 3).size(), 3u) << host.err();
    // The text stops halfway through an object, so it is not valid JSON.
    const std::string halfEdited = "{\"namespaces\": {\"Plant\": {\"endpoint\": \"opc.tcp://localhost:4840\",";
    write_file(configPath_, halfEdited);
    const std::string write =
        R"({"commands": [{"mapping": "WriteConfig", "path": "securitySettings::S1::clientPrivatekey", "writeValue": "QUJD"}]})";
    // 1281 is the result of a write the host could not save. The half-edited file must stay
    // exactly as it was.
    EXPECT_NE(answer_to(host, write).find(R"("extensionResult":1281)"), std::string::npos) << host.err();
    EXPECT_EQ(read_file(configPath_), halfEdited);
    EXPECT_NE(host.err().find("zuvo-host: configuration write to 'securitySettings::S1::clientPrivatekey' failed, "
                              "the file is left as it is: configuration file '" +
                              configPath_ + "': invalid JSON at line 1, column"),
              std::string::npos)
        << host.err();
    // S1 holds only securityMode again, so the rejected write is gone from the configuration in
    // memory as well.
    EXPECT_NE(answer_to(host, R"({"commands": [{"mapping": "ReadConfig", "path": "securitySettings::S1"}]})")
                  .find(R"("readValue":{"securityMode":1})"),
              std::string::npos)
        << "the write is undone in memory too";
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

TEST_F(HostProgram, RepeatedMemberNamesAreRefusedWithTheirPlace)
{
    // The column of an error is the opening quote of the repeated name. In the first case,
    // `{"commands":[{"mapping":"Echo","writeValue":1}],` is 48 bytes, so the second "commands"
    // starts at column 49 and the first at column 2.
    const struct {
        const char* group;
        const char* error;
    } cases[] = {
        {R"({"commands":[{"mapping":"Echo","writeValue":1}],"commands":[{"mapping":"Echo","writeValue":2}]})",
         R"x({"error":"group: invalid JSON at line 1, column 49: the member name \"commands\" is repeated in one object (first at line 1, column 2)"})x"},
        {R"({"commands":[{"mapping":"Diagnostics","mapping":"ListSymbols"}]})",
         R"x({"error":"group: invalid JSON at line 1, column 39: the member name \"mapping\" is repeated in one object (first at line 1, column 15)"})x"},
        {R"({"commands":[{"mapping":"Echo","writeValue":{"a":{"b":1,"b":2},"c":3}}]})",
         R"x({"error":"group: invalid JSON at line 1, column 57: the member name \"b\" is repeated in one object (first at line 1, column 51)"})x"},
    };
    for (const auto& c : cases) {
        auto refused = run_process(args(), std::string(c.group) + "\n");
        EXPECT_EQ(refused.out, std::string(c.error) + "\n") << c.group;
    }
    // Members of the same name in different objects are no repetition.
    auto fine = run_process(args(), R"({"commands":[{"mapping":"Echo","writeValue":{"a":{"a":1},"b":{"a":2}}}]})"
                                    "\n");
    EXPECT_NE(fine.out.find(R"("readValue":{"a":{"a":1},"b":{"a":2}})"), std::string::npos) << fine.out;

    // A configuration file with a repeated section name is refused at start-up too, with exit code
    // 3 and the place.
    write_file(configPath_, "{\"namespaces\": {\"A\": {\"endpoint\": \"x\"}},\n \"namespaces\": {\"B\": {}}}");
    auto config = run_process(args(), "");
    EXPECT_EQ(config.exitCode, 3);
    EXPECT_NE(
        config.err.find("configuration file '" + configPath_ +
                        "': invalid JSON at line 2, column 2: the member name \"namespaces\" is repeated in one object "
                        "(first at line 1, column 2)"),
        std::string::npos)
        << config.err;
}

// The peak resident memory of a running process (VmHWM of /proc/<pid>/status), in bytes.
std::size_t peak_memory_of(pid_t pid)
{
    // The line reads like "VmHWM:   12345 kB". stoull skips the leading spaces and stops before "
    // kB", and the value is multiplied by 1024 to give bytes. No such line gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024; // in kB
        }
    }
    return 0;
}

TEST_F(HostProgram, ALineLongerThanTheLongestGroupIsAnsweredWithAnErrorAndNotKept)
{
    RunningProcess host(args());
    ASSERT_TRUE(host.started());
    // 1 GiB without a line end: more than twice the longest line taken (384 MiB).
    const std::string piece(std::size_t{1} << 20, 'x');
    for (int i = 0; i < 1024; ++i) {
        host.send_bytes(piece);
    }
    // The empty send ends the long line, which is then refused as one line of 1073741824 bytes.
    host.send("");
    const Lines answers = host.ask(R"({"commands": [{"mapping": "Echo", "writeValue": 7}]})", 2, kWait);
    ASSERT_EQ(answers.size(), 2u) << host.err();
    // 402653184 bytes is 384 MiB, the longest line the host takes.
    EXPECT_EQ(answers[0], R"({"error":"group: the line of 1073741824 bytes is longer than 402653184 bytes, )"
                          R"(the longest group taken; it is skipped"})");
    EXPECT_NE(answers[1].find(R"("readValue":7,)"), std::string::npos) << answers[1];
    const std::size_t peak = peak_memory_of(host.pid());
    EXPECT_GT(peak, 0u);
    // A peak under 768 MiB, which is less than the 1 GiB line, shows the host did not hold the
    // skipped line in memory.
    EXPECT_LT(peak, std::size_t{768} << 20) << "the line was kept";
    EXPECT_EQ(host.finish(kWait), 0) << host.err();
}

// Exit codes seen here: 2 for usage errors, 0 for --help, 4 for an extension that cannot be
// loaded.
TEST_F(HostProgram, CommandLineErrors)
{
    auto noConfig = run_process({ZUVO_HOST_PROGRAM, "--extension", ZUVO_FAKE_EXTENSION}, "");
    EXPECT_EQ(noConfig.exitCode, 2);
    EXPECT_NE(noConfig.err.find("usage:"), std::string::npos);
    // "soon" is not a number, "-1" is below 0 and "1e300" is above 1000000, so each is refused.
    for (const char* wait : {"soon", "-1", "1e300"}) {
        auto badWait = run_process(args({"--wait-connected", wait}), "");
        EXPECT_EQ(badWait.exitCode, 2) << wait;
        EXPECT_NE(badWait.err.find(std::string("--wait-connected needs a number of seconds from 0 to 1000000, not '") +
                                   wait + "'"),
                  std::string::npos)
            << badWait.err;
    }
    for (const char* unknown : {"--bogus", "--bogus=1"}) {
        auto bogus = run_process(args({unknown}), "");
        EXPECT_EQ(bogus.exitCode, 2);
        EXPECT_EQ(bogus.err.rfind(std::string("zuvo-host: unknown option ") + unknown + "\nusage:", 0), 0u)
            << bogus.err;
    }
    // A second option would replace the first unseen (a second --command drops a group): nothing runs.
    const std::string echo = R"({"commands": [{"mapping": "Echo", "writeValue": 1}]})";
    for (const auto& [option, value] : {std::pair<std::string, std::string>{"--command", echo},
                                        {"--config", "other.json"},
                                        {"--wait-connected", "1"}}) {
        // args() already holds --config, and the list adds --command and --wait-connected, so each
        // option below is given a second time.
        auto twice = run_process(args({"--command", echo, "--wait-connected", "0", option, value}), "");
        EXPECT_EQ(twice.exitCode, 2) << option;
        EXPECT_EQ(twice.err.rfind("zuvo-host: " + option + " is given twice; each option is taken once\nusage:", 0), 0u)
            << twice.err;
        // Empty stdout shows the --command group did not run once the usage error was found.
        EXPECT_EQ(twice.out, "") << option;
    }
    auto stray = run_process(args({"extra"}), "");
    EXPECT_EQ(stray.exitCode, 2);
    EXPECT_EQ(stray.err.rfind("zuvo-host: unexpected argument 'extra'\n", 0), 0u) << stray.err;
    auto help = run_process({ZUVO_HOST_PROGRAM, "--help"}, "");
    EXPECT_EQ(help.exitCode, 0);
    // --help needs no extension or configuration and prints its text, with the typedWriteValue
    // form, on stdout.
    EXPECT_NE(help.out.find("\"typedWriteValue\": {\"type\": n, \"value\": ...}"), std::string::npos) << help.out;
    auto noLibrary =
        run_process({ZUVO_HOST_PROGRAM, "--extension", (dir_ / "none.so").string(), "--config", configPath_}, "");
    EXPECT_EQ(noLibrary.exitCode, 4);
    EXPECT_NE(noLibrary.err.find("cannot load extension"), std::string::npos) << noLibrary.err;
}

} // namespace host_program_test
