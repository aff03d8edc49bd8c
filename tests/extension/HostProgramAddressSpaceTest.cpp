// The host program's address space follows its work: a host of several namespaces on the
// node-opcua peer, started under a limit of its address space (RLIMIT_AS) far below what a
// thread's default stack and allocator arena each hold (8 and 64 MB) but well above what its work
// needs, connects every namespace, describes them, and answers a large group of reads Good.
// Runs in the Release tree only: the sanitizers' shadow memory cannot live under such a limit.
#include "tests/extension/HostProgramConfigFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host_program_address_space_test {

using namespace host_program_config_fixture;

// A safety net only: the namespaces connect and are described within seconds.
constexpr std::chrono::seconds kWait{90};
constexpr int kNamespaces = 5;
// A host of five namespaces holds about 150 MB of address space at rest (its libraries, the ICU
// data, a stack per thread and two allocator arenas); with a stack of 8 MB and an arena of 64 MB
// for each of its dozen threads it held 1,000 MB and ran short under 500 MB.
constexpr const char* kAddressSpaceLimit = "400000000";
// A group of reads spread over the namespaces: a line of 170 kB and as many answers.
constexpr int kReads = 3'000;

class HostProgramAddressSpace : public HostProgramPeerFixture<kWait.count()> {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers reserve terabytes of shadow memory: no limit of the address space holds them";
#endif
        if (!std::filesystem::exists("/usr/bin/prlimit")) {
            GTEST_SKIP() << "needs prlimit (util-linux)";
        }
        set_up_on_peer("zuvo-host-address-space-");
    }

    static std::string name_of(int index) { return "N" + std::to_string(index); }
};

TEST_F(HostProgramAddressSpace, SeveralNamespacesConnectAndAnswerReadsUnderALimitOfTheAddressSpace)
{
    std::string namespaces;
    for (int i = 0; i < kNamespaces; ++i) {
        namespaces += (i == 0 ? "\"" : ", \"") + name_of(i) + R"(": {"endpoint": ")" + peer_->url() +
                      R"(", "connection": "C", "security": "S", "advanced": "A"})";
    }
    std::ofstream(configFile_) << R"({"namespaces": {)" << namespaces << R"(},
      "connectionSettings": {"C": {"connectionTimeout": "PT10S", "readTimeout": "PT30S"}},
      "securitySettings": {"S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},
      "advancedSettings": {"A": {}}})";
    RunningProcess host({"/usr/bin/prlimit", std::string("--as=") + kAddressSpaceLimit, "--", hostProgram_,
                         "--extension", library_, "--config", configFile_.string()},
                        work_.string());
    ASSERT_TRUE(host.started());

    // Every namespace connected and described: the most the host holds at rest.
    std::vector<std::string> described;
    for (int i = 0; i < kNamespaces; ++i) {
        described.push_back(state_of(name_of(i), "Good") + ",\"name\":\"" + name_of(i) +
                            R"(","list_symbols_state":"Finished")");
    }
    const std::string ready = diagnostics_until(host, described);
    ASSERT_EQ(ready.find("not seen"), std::string::npos) << ready << "\n" << host.err();

    std::string group = R"({"commands": [)";
    for (int i = 0; i < kReads; ++i) {
        group += std::string(i == 0 ? "" : ", ") + R"({"mapping": "Root::)" + name_of(i % kNamespaces) +
                 R"(", "path": "Demo::Scalars::Double"})";
    }
    group += "]}";
    const Lines answers = host.ask(group, kReads, kWait);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kReads)) << host.err();
    std::size_t good = 0;
    for (const std::string& answer : answers) {
        good += answer.find(R"("extensionResult":0,)") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(good, static_cast<std::size_t>(kReads)) << answers.front() << "\n" << host.err();
    EXPECT_EQ(host.finish(kWait), 0) << "-1: a signal, or no end within the wait\n" << host.err();
}

} // namespace host_program_address_space_test
