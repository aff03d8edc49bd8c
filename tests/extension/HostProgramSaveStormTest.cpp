// The extension in the host program while its configuration file of 300 namespaces is saved
// again and again, each save keeping another part of them: the "Diagnostics" groups sent
// meanwhile and afterwards are answered promptly, and once the saves stop the namespaces are
// those of the last save.
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace host_program_save_storm_test {

namespace fs = std::filesystem;
using namespace host_program_config_fixture;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kNamespaces = 300;
// How long the file is saved again and again, and the longest a group may wait meanwhile: a
// group waits for at most one notice per entry (a few seconds under the sanitizers on a loaded
// machine), whereas one notice per change of an entry in each save grows with the saves (over
// 20 s here).
constexpr auto kStorm = 8s;
constexpr auto kPromptAnswer = 10s;

class HostProgramSaveStorm : public HostProgramPeerFixture<60> {
protected:
    // The configuration with namespace "P" on the peer and the namespaces whose numbers are in
    // `kept`, on a port where nothing listens; every third has its own path, the others the same
    // content (a save that swaps one of those for another is a rename).
    std::string config_text(const std::vector<int>& kept) const
    {
        std::string text = R"({"namespaces": {"P": {"endpoint": ")" + peer_->url() +
                           R"(", "connection": "C", "security": "S", "advanced": "A"})";
        for (const int n : kept) {
            text += ",\n\"N" + std::to_string(n) + "\": {\"endpoint\": \"" + nowhere_ +
                    (n % 3 == 0 ? "/own" + std::to_string(n) : std::string()) +
                    R"(", "connection": "C", "security": "S", "advanced": "A"})";
        }
        return text + R"(},
          "connectionSettings": {"C": {"connectionTimeout": "PT5S", "readTimeout": "PT10S"}},
          "securitySettings": {"S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
          "advancedSettings": {"A": {}}})";
    }
    // Saves as many editors do: a new file renamed over the old one.
    void save(const std::vector<int>& kept) const
    {
        const fs::path next = configFile_.string() + ".new";
        std::ofstream(next) << config_text(kept);
        fs::rename(next, configFile_);
    }

    std::string nowhere_ = "opc.tcp://127.0.0.1:" + std::to_string(free_port());
};

// Saves every 5 to 20 ms, each keeping a different 70 % of the namespaces, while "Diagnostics"
// is asked.
TEST_F(HostProgramSaveStorm, GroupsAreAnsweredPromptlyAndTheLastSaveSettles)
{
    set_up_on_peer("zuvo-host-save-storm-");
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    std::vector<int> all(kNamespaces);
    for (int n = 0; n < kNamespaces; ++n) {
        all[static_cast<size_t>(n)] = n;
    }
    save(all);
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const std::string started = diagnostics_until(*host, {state_of("P", "Good"), "\"N299\":{"});
    ASSERT_EQ(started.rfind("not seen", 0), std::string::npos) << started.substr(0, 2000) << host->err();

    std::vector<int> last;
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        std::mt19937 random(20240611);
        std::vector<int> kept = all;
        const auto end = Clock::now() + kStorm;
        while (Clock::now() < end) {
            std::shuffle(kept.begin(), kept.end(), random);
            std::vector<int> part(kept.begin(), kept.begin() + kNamespaces * 7 / 10);
            std::sort(part.begin(), part.end());
            save(part);
            last = std::move(part);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 16));
        }
        saving = false;
    });

    Clock::duration longest{};
    int asked = 0;
    while (saving) {
        const auto sent = Clock::now();
        const Lines answer = host->ask(kDiagnostics, 1, kAnswerWait);
        longest = std::max(longest, Clock::now() - sent);
        ++asked;
        if (answer.size() != 1) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    saver.join();
    RecordProperty("longestGroupMs",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    EXPECT_GT(asked, 0);
    EXPECT_LT(longest, kPromptAnswer) << "a group during the saves waited "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                      << " ms";

    // After the saves: answered promptly too, and the namespaces settle on the last save's.
    std::vector<std::string> present{state_of("P", "Good")};
    std::vector<std::string> absent;
    for (int n = 0; n < kNamespaces; ++n) {
        const std::string key = "\"N" + std::to_string(n) + "\":{";
        (std::binary_search(last.begin(), last.end(), n) ? present : absent).push_back(key);
    }
    const auto stopped = Clock::now();
    const Lines after = host->ask(kDiagnostics, 1, kAnswerWait);
    const auto afterTook = Clock::now() - stopped;
    RecordProperty("groupAfterMs",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(afterTook).count()));
    EXPECT_LT(afterTook, kPromptAnswer);
    ASSERT_EQ(after.size(), 1u) << host->err().substr(0, 4000);
    const std::string settled = diagnostics_until(*host, present, absent);
    EXPECT_EQ(settled.rfind("not seen", 0), std::string::npos) << settled.substr(0, 2000);
    EXPECT_EQ(host->finish(kAnswerWait), 0);
}

} // namespace host_program_save_storm_test
