// zuvo-host short of memory: under an address-space limit (set on the running host, over what it
// holds once it has answered its first group), a long group line and a long answer are answered,
// or refused with an error line, and the next group is answered; a reload of the configuration
// file that runs short is tried again. The host never ends by a signal.
#include "ProcessLimit.h"
#include "RunningProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace host_program_memory_limit_test {

using namespace ZuvoSrv::testing;
using Lines = RunningProcess::Lines;

// Generous: the host runs beside other builds and tests.
constexpr std::chrono::seconds kWait{120};
constexpr rlim_t kMiB = rlim_t{1} << 20;
constexpr const char* kSmallGroup = R"({"commands": [{"mapping": "Echo", "writeValue": 2}]})";
constexpr const char* kSmallAnswer = R"({"mapping":"Echo","readValue":2,"extensionResult":0,)";

// The error lines of a group that the host could not hold, read, run or answer for want of memory.
const std::regex kShortOfMemory(R"(\{"error":"group: [^"]*the host is short of memory[^"]*"\})");

class HostProgramMemoryLimit : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers' allocators end the process where memory runs out, as malloc does not";
#endif
        dir_ = fs::temp_directory_path() / ("zuvo-host-memory-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        configPath_ = (dir_ / "config.json").string();
        std::ofstream(configPath_) << kConfig;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> args() const
    {
        return {ZUVO_HOST_PROGRAM, "--extension", ZUVO_FAKE_EXTENSION, "--config", configPath_};
    }

    static constexpr const char* kConfig = R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840"}}})";

    fs::path dir_;
    std::string configPath_;
};

// A group line whose answer is 15 MB: 2.6 million control characters, each written "\u0001".
std::string long_answer_group()
{
    std::string text;
    const std::size_t characters = std::size_t{15} * 1024 * 1024 / 6;
    text.reserve(characters * 6 + 64);
    text += R"({"commands": [{"mapping": "Echo", "writeValue": ")";
    for (std::size_t i = 0; i < characters; ++i) {
        text += "\\u0001";
    }
    text += R"("}]})";
    return text;
}

// A group line of 17 MB: 2.2 million numbers to echo.
std::string long_group()
{
    std::string text;
    const std::size_t numbers = std::size_t{17} * 1024 * 1024 / 8;
    text.reserve(numbers * 8 + 64);
    text += R"({"commands": [{"mapping": "Echo", "writeValue": [)";
    for (std::size_t i = 0; i < numbers; ++i) {
        text += i == 0 ? "1234567" : ",1234567";
    }
    text += "]}]}";
    return text;
}

// Each line under limits from none over what the host holds to more than it needs: at each, the
// line is answered or refused with an error line, and the next group is answered. Where the
// memory runs out differs (the line's room, its reading, the echo, the answer's text).
TEST_F(HostProgramMemoryLimit, ALongLineOrALongAnswerIsAnsweredOrRefusedUnderEveryLimit)
{
    const struct {
        const char* name;
        std::function<std::string()> line;
        std::size_t answerBytes; // at least, when answered
    } lines[] = {
        {"a 15 MB answer", long_answer_group, std::size_t{15} * 1024 * 1024},
        {"a 17 MB group", long_group, std::size_t{17} * 1024 * 1024},
    };
    const rlim_t headrooms[] = {0, 20 * kMiB, 30 * kMiB, 40 * kMiB, 60 * kMiB, 100 * kMiB, 200 * kMiB, 400 * kMiB};
    for (const auto& line : lines) {
        const std::string text = line.line();
        bool answered = false;
        bool refused = false;
        for (const rlim_t headroom : headrooms) {
            SCOPED_TRACE(std::string(line.name) + ", " + std::to_string(headroom / kMiB) + " MiB over what it holds");
            RunningProcess host(args());
            ASSERT_TRUE(host.started());
            ASSERT_EQ(host.ask(kSmallGroup, 1, kWait).size(), 1u) << host.err();
            ASSERT_TRUE(limit_address_space(host.pid(), headroom));
            host.send(text);
            const Lines answers = host.ask(kSmallGroup, 2, kWait);
            const int exitCode = host.finish(kWait);
            EXPECT_EQ(exitCode, 0) << "-1: a signal, or no end within the wait\n" << host.err();
            ASSERT_EQ(answers.size(), 2u) << host.err();
            if (answers[0].rfind(R"({"mapping":"Echo","readValue":)", 0) == 0) {
                answered = true;
                EXPECT_GE(answers[0].size(), line.answerBytes);
            } else {
                refused = true;
                EXPECT_TRUE(std::regex_match(answers[0], kShortOfMemory)) << answers[0];
            }
            EXPECT_EQ(answers[1].rfind(kSmallAnswer, 0), 0u) << answers[1];
        }
        EXPECT_TRUE(answered) << "the most room answers the line";
        EXPECT_TRUE(refused) << "the least room refuses it";
    }
}

// A reload that runs short of memory (reading the file, checking it, or telling the extension)
// leaves the configuration in use, says so, and is tried again; once the limit is gone the
// extension hears of the file's new entries.
TEST_F(HostProgramMemoryLimit, AReloadShortOfMemoryIsTriedAgain)
{
    // A new namespace and a long member: 8 MB to read and check.
    const std::string changed = R"({"namespaces": {"Plant": {"endpoint": "opc.tcp://localhost:4840"},
                                                   "Line": {"endpoint": "opc.tcp://localhost:4842"}},
                                    "advancedSettings": {"A1": {"note": ")" +
                                std::string(std::size_t{8} * 1024 * 1024, 'x') + R"("}}})";
    const rlim_t headrooms[] = {0, 4 * kMiB, 12 * kMiB, 24 * kMiB, 48 * kMiB, 400 * kMiB};
    bool shortOnce = false;
    for (const rlim_t headroom : headrooms) {
        SCOPED_TRACE(std::to_string(headroom / kMiB) + " MiB over what it holds");
        std::ofstream(configPath_, std::ios::trunc) << kConfig;
        RunningProcess host(args());
        ASSERT_TRUE(host.started());
        ASSERT_EQ(host.ask(kSmallGroup, 1, kWait).size(), 1u) << host.err();
        ASSERT_TRUE(limit_address_space(host.pid(), headroom));
        {
            std::ofstream(configPath_ + ".new") << changed;
            fs::rename(configPath_ + ".new", configPath_);
        }
        const std::string notRead = "could not be read into memory (the process is short of descriptors or memory; "
                                    "the file is read again shortly)";
        // The reload's first line: "configuration not reloaded, ..." or "configuration file: added ...".
        ASSERT_TRUE(host.wait_for_err("\nzuvo-host: configuration ", kWait)) << host.err();
        shortOnce = shortOnce || host.err().find(notRead) != std::string::npos;
        ASSERT_TRUE(limit_address_space(host.pid(), RLIM_INFINITY));
        // The retry (or the reload itself) tells the extension of both entries.
        bool heard = false;
        const Lines notices =
            host.ask_until(R"({"commands": [{"mapping": "Notices"}]})", 1,
                           [](const Lines& answer) {
                               return answer[0].find(R"("namespaces::Line")") != std::string::npos &&
                                      answer[0].find(R"("advancedSettings::A1")") != std::string::npos;
                           },
                           kWait, heard);
        EXPECT_TRUE(heard) << (notices.empty() ? std::string() : notices[0]) << "\n" << host.err();
        EXPECT_EQ(host.finish(kWait), 0) << "-1: a signal, or no end within the wait\n" << host.err();
    }
    EXPECT_TRUE(shortOnce) << "the least room is too little to reload the file";
}

} // namespace host_program_memory_limit_test
