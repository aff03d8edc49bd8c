// The extension in the host program while its configuration file is edited, against the
// node-opcua peer: an endpoint changed, a namespace added, a settings entry renamed, a namespace
// removed, each seen in "Diagnostics" and in the commands' answers; the certificate write-back
// keeps what was added to the file meanwhile and is not passed on as a change of the file.
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host_program_config_changes_test {

namespace fs = std::filesystem;
using ZuvoSrv::testing::RunningProcess;
using Lines = RunningProcess::Lines;

// Generous: connects and certificate creation run beside other builds and tests.
constexpr std::chrono::seconds kWait{90};
constexpr const char* kDiagnostics = R"({"commands": [{"mapping": "Diagnostics"}]})";

std::string binary_dir()
{
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return fs::absolute(dir != nullptr ? dir : ".").string();
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A loopback port on which nothing listens (it was free a moment ago).
int closed_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// "Name": {"state": "<state>" as "Diagnostics" shows a namespace.
std::string state_of(const std::string& name, const std::string& state)
{
    return "\"" + name + "\":{\"state\":\"" + state + "\"";
}

class HostProgramConfigChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostProgram_ = binary_dir() + "/bin/zuvo-host";
        library_ = binary_dir() + "/lib/libZuvoOpcUa.so";
        if (!fs::exists(hostProgram_) || !fs::exists(library_)) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        const std::string error = peer_.start();
        ASSERT_TRUE(error.empty()) << error;
        work_ = fs::temp_directory_path() / ("zuvo-host-changes-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
        configFile_ = work_ / "config.json";
    }
    void TearDown() override
    {
        if (!work_.empty()) {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    }

    // A namespace entry on the peer (or on endpoint) with the given security and advanced entries.
    std::string ns(const std::string& name, const std::string& security, const std::string& advanced,
                   const std::string& endpoint = {}) const
    {
        return "\"" + name + "\": {\"endpoint\": \"" + (endpoint.empty() ? peer_.url() : endpoint) +
               "\", \"connection\": \"C\", \"security\": \"" + security + "\", \"advanced\": \"" + advanced + "\"}";
    }
    // Saves the configuration in place, as an editor does.
    void save(const std::string& namespaces, const std::string& security, const std::string& advanced) const
    {
        std::ofstream(configFile_) << "{\"namespaces\": {" << namespaces << "},\n"
                                   << "\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT10S\", "
                                      "\"readTimeout\": \"PT10S\"}},\n"
                                   << "\"securitySettings\": {" << security << "},\n"
                                   << "\"advancedSettings\": {" << advanced << "}}\n";
    }
    std::unique_ptr<RunningProcess> start_host(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> args{hostProgram_, "--extension", library_, "--config", configFile_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RunningProcess>(args, work_.string());
    }
    // Asks "Diagnostics" until its answer holds every one of parts and none of absent.
    static std::string diagnostics_until(RunningProcess& host, const std::vector<std::string>& parts,
                                         const std::vector<std::string>& absent = {})
    {
        bool ok = false;
        Lines answer = host.ask_until(
            kDiagnostics, 1,
            [&](const Lines& a) {
                for (const auto& part : parts) {
                    if (a[0].find(part) == std::string::npos) {
                        return false;
                    }
                }
                for (const auto& part : absent) {
                    if (a[0].find(part) != std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            kWait, ok);
        return ok ? answer[0] : "not seen; last answer: " + (answer.empty() ? std::string() : answer[0]);
    }
    static std::string read_double(RunningProcess& host, const std::string& name)
    {
        Lines answer = host.ask(
            R"({"commands": [{"mapping": "Root::)" + name + R"(", "path": "Demo::Scalars::Double"}]})", 1, kWait);
        return answer.empty() ? std::string() : answer[0];
    }

    UaTest::PeerProcess peer_;
    std::string hostProgram_;
    std::string library_;
    fs::path work_;
    fs::path configFile_;
};

TEST_F(HostProgramConfigChanges, EditsOfTheFileReachTheRunningExtension)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(closed_port());
    save(ns("A", "S", "Adv", nowhere), none, R"("Adv": {}, "Spare": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    const std::string started = diagnostics_until(*host, {"\"A\":{\"state\":"});
    EXPECT_EQ(started.find(state_of("A", "Good")), std::string::npos) << started;

    // An endpoint changed: the namespace connects to the new one.
    save(ns("A", "S", "Adv"), none, R"("Adv": {}, "Spare": {})");
    const std::string changed = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(changed.find(state_of("A", "Good")), std::string::npos) << changed << host->err();
    EXPECT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

    // A namespace added, naming an advanced entry that has another name so far.
    save(ns("A", "S", "Adv") + ", " + ns("B", "S", "Deep"), none, R"("Adv": {}, "Spare": {})");
    const std::string added = diagnostics_until(*host, {state_of("B", "BadConfigurationError")});
    EXPECT_NE(added.find(state_of("B", "BadConfigurationError")), std::string::npos) << added << host->err();

    // The advanced entry renamed to the name the namespace uses: it connects.
    save(ns("A", "S", "Adv") + ", " + ns("B", "S", "Deep"), none, R"("Adv": {}, "Deep": {})");
    const std::string renamed = diagnostics_until(*host, {state_of("B", "Good")});
    EXPECT_NE(renamed.find(state_of("B", "Good")), std::string::npos) << renamed << host->err();
    EXPECT_NE(read_double(*host, "B").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

    // A namespace removed: it is gone from "Diagnostics" and its commands find no connection.
    save(ns("B", "S", "Deep"), none, R"("Adv": {}, "Deep": {})");
    const std::string removed = diagnostics_until(*host, {state_of("B", "Good")}, {"\"A\":{"});
    EXPECT_EQ(removed.find("\"A\":{"), std::string::npos) << removed << host->err();
    EXPECT_EQ(read_double(*host, "A").find(R"("extensionResult":0,)"), std::string::npos);
    EXPECT_NE(read_double(*host, "B").find(R"("readValue":3.14159)"), std::string::npos);

    EXPECT_EQ(host->finish(kWait), 0);
    for (const char* line :
         {"zuvo-host: configuration file: changed namespaces::A\n",
          "zuvo-host: configuration file: added namespaces::B\n",
          "zuvo-host: configuration file: renamed advancedSettings::Spare to advancedSettings::Deep\n",
          "zuvo-host: configuration file: removed namespaces::A\n"}) {
        EXPECT_NE(host->err().find(line), std::string::npos) << line << host->err();
    }
}

TEST_F(HostProgramConfigChanges, CertificateWriteBackKeepsANamespaceAddedMeanwhileAndIsNoChangeOfTheFile)
{
    const std::string secured = R"("Signed": {"securityMode": 3, )"
                                R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", )"
                                R"("acceptAllServerCertificates": true})";
    const std::string none =
        R"("Plain": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    save(ns("S", "Signed", "Adv"), secured + ", " + none, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    // While the first connect creates the client key (4096 bits), a namespace is added to the file.
    ASSERT_TRUE(host->wait_for_err("registered configuration listener", kWait)) << host->err();
    save(ns("S", "Signed", "Adv") + ", " + ns("P", "Plain", "Adv"), secured + ", " + none, R"("Adv": {})");

    const std::string both = diagnostics_until(*host, {state_of("S", "Good"), state_of("P", "Good")});
    EXPECT_NE(both.find(state_of("P", "Good")), std::string::npos) << both << host->err();
    bool written = false;
    host->ask_until(
        kDiagnostics, 1,
        [&](const Lines&) { return read_text(configFile_).find("clientCertificate") != std::string::npos; }, kWait,
        written);
    ASSERT_TRUE(written) << read_text(configFile_);
    const std::string afterWriteBack = read_text(configFile_);
    EXPECT_NE(afterWriteBack.find("\"P\""), std::string::npos) << "the added namespace stays: " << afterWriteBack;
    EXPECT_NE(afterWriteBack.find("clientPrivatekey"), std::string::npos);

    // Another edit, seen after the write-back's own change of the file: by then the host has
    // looked at that change, and passed none of it on as a change of the file.
    std::string text = afterWriteBack;
    const std::size_t namespaceP = text.find("\"P\"");
    ASSERT_NE(namespaceP, std::string::npos);
    text.replace(namespaceP, 3, "\"Q\"");
    std::ofstream(configFile_) << text;
    const std::string renamed = diagnostics_until(*host, {state_of("Q", "Good")}, {"\"P\":{"});
    EXPECT_NE(renamed.find(state_of("Q", "Good")), std::string::npos) << renamed << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
    EXPECT_NE(host->err().find("zuvo-host: configuration file: renamed namespaces::P to namespaces::Q\n"),
              std::string::npos)
        << host->err();
    EXPECT_EQ(host->err().find("zuvo-host: configuration file: changed securitySettings"), std::string::npos)
        << host->err();
    const std::string final = read_text(configFile_);
    EXPECT_NE(final.find("\"Q\""), std::string::npos) << final;
    EXPECT_NE(final.find("clientCertificate"), std::string::npos) << final;
}

TEST_F(HostProgramConfigChanges, AnUnknownMemberOfAnEntryIsLoggedOnceWithItsPlace)
{
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(closed_port());
    const auto write = [&](const std::string& connectionTimeout) {
        std::ofstream(configFile_) << "{\"namespaces\": {" << ns("A", "S", "Adv") << ", "
                                   << ns("B", "S", "Adv", nowhere)
                                   << "},\n\"connectionSettings\": {\"C\": {\"connectionTimeout\": \""
                                   << connectionTimeout << "\", \"readTimout\": \"PT10S\"}},\n"
                                   << R"("securitySettings": {"S": {"securityMode": 1, "comment": "no security", )"
                                   << R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"}},)"
                                   << "\n"
                                   << R"("advancedSettings": {"Adv": {"ignoreNodes": {"integerNode": [5]}}}})";
    };
    write("PT10S");
    // B never connects: the wait ends at its time and says so.
    auto host = start_host({"--wait-connected", "0.5"});
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(host->wait_for_err("zuvo-host: not every namespace connected after 0.5 s; going on\n", kWait))
        << host->err();
    diagnostics_until(*host, {state_of("A", "Good")});

    // The entry changed: the section is read again, and the member is not logged again.
    write("PT9S");
    ASSERT_TRUE(host->wait_for_err("zuvo-host: configuration file: changed connectionSettings::C\n", kWait))
        << host->err();
    const std::string after = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(after.find(state_of("A", "Good")), std::string::npos) << after << host->err();
    EXPECT_EQ(host->finish(kWait), 0);

    const std::string& log = host->err();
    const auto count = [&log](const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(
        count("[Warning] ZuvoOpcUa OPCUA_CONFIG_MEMBER_UNKNOWN "
              R"({"0":"connectionSettings::C","1":"readTimout","2":"no such member is read here; it is ignored"})"),
        1u)
        << log;
    EXPECT_EQ(count(R"(OPCUA_CONFIG_MEMBER_UNKNOWN {"0":"advancedSettings::Adv::ignoreNodes","1":"integerNode",)"), 1u)
        << log;
    EXPECT_EQ(count("OPCUA_CONFIG_MEMBER_UNKNOWN"), 2u) << "a \"comment\" is a note: " << log;
}

} // namespace host_program_config_changes_test
