// The extension in the host program while its configuration file is edited, against the
// node-opcua peer: an endpoint changed, a namespace added, a settings entry renamed, a namespace
// removed, each seen in "Diagnostics" and in the commands' answers; the certificate write-back
// keeps what was added to the file meanwhile, is not passed on as a change of the file, and
// opens no second session; a security change closes the session it no longer allows before
// anything else and connects as a start with the new file would; a namespace whose entry is
// missing serves nothing until the file is mended; connects and threads grow no faster than the
// namespaces, and a namespace whose server never answers holds up no other; a loss that a
// connect ends is logged as restored, so the next loss is logged again.
#include "tests/connections/CountingListener.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

namespace host_program_config_changes_test {

namespace fs = std::filesystem;
using namespace host_program_config_fixture;

// Generous: connects and certificate creation run beside other builds and tests.
constexpr std::chrono::seconds kWait{90};

class HostProgramConfigChanges : public HostProgramConfigFixture<kWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        const std::string error = peer_.start();
        ASSERT_TRUE(error.empty()) << error;
        make_work_folder("zuvo-host-changes-");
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
    // The sessions the peer has created so far, read through namespace `name`; -1 when unread.
    static long sessions_created(RunningProcess& host, const std::string& name)
    {
        const std::string answer =
            read_path(host, name, "Server::ServerDiagnostics::ServerDiagnosticsSummary::CumulatedSessionCount");
        std::smatch count;
        return std::regex_search(answer, count, std::regex(R"("readValue":([0-9]+))")) ? std::stol(count[1]) : -1;
    }

    UaTest::PeerProcess peer_;
};

TEST_F(HostProgramConfigChanges, EditsOfTheFileReachTheRunningExtension)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(free_port());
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
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(free_port());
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

// A namespace on security None, then its entry changed three times: to a policy the server does
// not offer, to one it offers (the client certificate created and written back, as at start),
// and, with the entry's PKI store removed, to another mode carrying the pair the file now holds.
TEST_F(HostProgramConfigChanges, ASecurityChangeClosesTheOldSessionFirstAndConnectsAsAStartWould)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const auto secured = [](int mode, const std::string& policy, const std::string& pair) {
        return R"("S": {"securityMode": )" + std::to_string(mode) +
               R"(, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#)" + policy +
               R"(", "acceptAllServerCertificates": true)" + pair + "}";
    };
    save(ns("A", "S", "Adv"), none, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("A", "Good")});
    ASSERT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

    // The unencrypted session is no longer allowed: from the moment the namespace shows the change,
    // no read goes over it, and the refusal is what every command answers.
    save(ns("A", "S", "Adv"), secured(3, "Basic192Rsa15", ""), R"("Adv": {})");
    const std::string changing = diagnostics_until(*host, {"\"A\":{\"state\":\"Bad"});
    EXPECT_NE(changing.find("\"A\":{\"state\":\"Bad"), std::string::npos) << changing << host->err();
    EXPECT_EQ(read_double(*host, "A").find("readValue"), std::string::npos) << "a read over the closed session";
    const std::string refused = diagnostics_until(*host, {state_of("A", "BadSecurityPolicyRejected")});
    EXPECT_NE(refused.find(state_of("A", "BadSecurityPolicyRejected")), std::string::npos) << refused << host->err();
    EXPECT_NE(read_double(*host, "A").find(R"("extensionResultText":"BadSecurityPolicyRejected")"), std::string::npos)
        << host->err();
    // The pair that connect made is in the file before its outcome shows, the key with the
    // certificate: the save below cannot fall between the two.
    EXPECT_FALSE(written_back("clientPrivatekey").empty()) << read_text(configFile_);
    EXPECT_FALSE(written_back("clientCertificate").empty()) << read_text(configFile_);

    // A policy the server offers: the namespace connects as a start with this file would.
    save(ns("A", "S", "Adv"), secured(3, "Basic256Sha256", ""), R"("Adv": {})");
    const std::string encrypted = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(encrypted.find(state_of("A", "Good")), std::string::npos) << encrypted << host->err();
    EXPECT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    bool written = false;
    host->ask_until(
        kDiagnostics, 1, [&](const Lines&) { return !written_back("clientCertificate").empty(); }, kWait, written);
    ASSERT_TRUE(written) << read_text(configFile_);

    // The entry changes again, carrying its pair, while its store is gone: the store is filled
    // from the entry.
    const std::string pair = R"(, "clientCertificate": ")" + written_back("clientCertificate") +
                             R"(", "clientPrivatekey": ")" + written_back("clientPrivatekey") + "\"";
    fs::remove_all(work_ / "ZuvoOpcUa" / "S");
    save(ns("A", "S", "Adv"), secured(2, "Basic256Sha256", pair), R"("Adv": {})");
    bool refilled = false;
    const Lines seen = host->ask_until(
        kDiagnostics, 1,
        [&](const Lines& answer) {
            return fs::exists(work_ / "ZuvoOpcUa" / "S" / "PKI" / "public" / "self_hmi_cert.der") &&
                   answer[0].find(state_of("A", "Good")) != std::string::npos;
        },
        kWait, refilled);
    EXPECT_TRUE(refilled) << (seen.empty() ? std::string() : seen[0]) << host->err();
    EXPECT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
    EXPECT_EQ(host->err().find("OPCUA_CLIENT_CERTIFICATE_LOAD_FAILED"), std::string::npos) << host->err();
}

TEST_F(HostProgramConfigChanges, AnIncompleteNamespaceServesNothingUntilTheFileIsMended)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    save(ns("A", "S", "Adv"), none, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("A", "Good")});
    ASSERT_NE(read_double(*host, "A").find(R"("readValue":3.14159)"), std::string::npos) << host->err();

    // A security entry that does not exist: every command, a cached path and a new one alike,
    // answers BadConfigurationError, and the namespace holds no session.
    save(ns("A", "Signd", "Adv"), none, R"("Adv": {})");
    const std::string broken = diagnostics_until(*host, {state_of("A", "BadConfigurationError")});
    EXPECT_NE(broken.find(state_of("A", "BadConfigurationError")), std::string::npos) << broken << host->err();
    for (const std::string& answer :
         {read_double(*host, "A"), read_path(*host, "A", "Demo::Scalars::Int32"), read_double(*host, "A")}) {
        EXPECT_NE(answer.find(R"("extensionResultText":"BadConfigurationError")"), std::string::npos) << answer;
    }

    // Mended: it connects again and shows Good.
    save(ns("A", "S", "Adv"), none, R"("Adv": {})");
    const std::string mended = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(mended.find(state_of("A", "Good")), std::string::npos) << mended << host->err();
    EXPECT_NE(read_path(*host, "A", "Demo::Scalars::Int32").find("readValue"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// A namespace and the new entry it names saved together: the "namespaces" notice comes first,
// and the namespace connects with the entry of the same save, never reported missing.
TEST_F(HostProgramConfigChanges, ANamespaceAddedWithItsOwnNewEntryConnectsWithoutReportingItMissing)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const std::string other =
        R"("S2": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    save(ns("A", "S", "Adv"), none, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("A", "Good")});

    save(ns("A", "S", "Adv") + ", " + ns("B", "S2", "Adv"), none + ", " + other, R"("Adv": {})");
    const std::string added = diagnostics_until(*host, {state_of("B", "Good")});
    EXPECT_NE(added.find(state_of("B", "Good")), std::string::npos) << added << host->err();
    EXPECT_NE(read_double(*host, "B").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
    EXPECT_EQ(host->err().find("OPCUA_NAMESPACE_ENTRY_MISSING"), std::string::npos) << host->err();
}

// The peer counts the sessions it ever created; a probe namespace reads the count. A secured
// namespace added to the file creates its certificate and writes it back: that write's own
// notices change nothing, so it keeps the one session it opened.
TEST_F(HostProgramConfigChanges, TheWriteBacksOwnNoticesOpenNoSecondSession)
{
    const std::string none =
        R"("Plain": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const std::string secured = R"("Signed": {"securityMode": 3, )"
                                R"("policyMode": "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", )"
                                R"("acceptAllServerCertificates": true})";
    save(ns("P", "Plain", "Adv"), none + ", " + secured, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("P", "Good")});
    const long before = sessions_created(*host, "P");
    ASSERT_GE(before, 1) << host->err();

    save(ns("P", "Plain", "Adv") + ", " + ns("S", "Signed", "Adv"), none + ", " + secured, R"("Adv": {})");
    diagnostics_until(*host, {state_of("S", "Good")});
    bool written = false;
    host->ask_until(
        kDiagnostics, 1, [&](const Lines&) { return !written_back("clientCertificate").empty(); }, kWait, written);
    ASSERT_TRUE(written) << read_text(configFile_);
    // Notices are handled in order: once a namespace added after the write-back shows Good, the
    // write-back's notices have been handled too.
    std::string text = read_text(configFile_);
    const std::size_t namespaceP = text.find("\"P\"");
    ASSERT_NE(namespaceP, std::string::npos);
    text.insert(namespaceP, ns("Q", "Plain", "Adv") + ", ");
    std::ofstream(configFile_) << text;
    const std::string all =
        diagnostics_until(*host, {state_of("P", "Good"), state_of("Q", "Good"), state_of("S", "Good")});
    EXPECT_NE(all.find(state_of("Q", "Good")), std::string::npos) << all << host->err();
    EXPECT_EQ(sessions_created(*host, "P") - before, 2) << "one session each for S and Q" << host->err();
    EXPECT_NE(read_double(*host, "S").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

// A reload adds N namespaces whose server accepts and closes every connection at once. Each
// namespace connects a small number of times (the notice that adds it, the one that names it),
// however many there are, and commands that meet them do not connect again right away; the
// threads stay within a bound that does not grow with N. A design that connects every namespace
// not connected on every notice makes N * N connects; one with a thread per connect, N threads.
TEST_F(HostProgramConfigChanges, ConnectsAndThreadsGrowNoFasterThanTheNamespaces)
{
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    for (const int namespaces : {40, 200}) {
        SCOPED_TRACE(std::to_string(namespaces) + " namespaces");
        ZuvoTest::CountingListener listener(ZuvoTest::CountingListener::Mode::CloseAtOnce);
        save(ns("B", "S", "Adv"), none, R"("Adv": {})");
        auto host = start_host();
        ASSERT_TRUE(host->started());
        diagnostics_until(*host, {state_of("B", "Good")});
        const long threadsBefore = ZuvoTest::thread_count(host->pid());

        std::string all = ns("B", "S", "Adv");
        std::vector<std::string> everyOneBad;
        for (int i = 0; i < namespaces; ++i) {
            const std::string name = "U" + std::to_string(i);
            all += ", " + ns(name, "S", "Adv", listener.url());
            everyOneBad.push_back("\"" + name + "\":{\"state\":\"Bad");
        }
        save(all, none, R"("Adv": {})");
        long mostThreads = 0;
        bool failed = false;
        host->ask_until(
            kDiagnostics, 1,
            [&](const Lines& answer) {
                mostThreads = std::max(mostThreads, ZuvoTest::thread_count(host->pid()));
                for (const std::string& part : everyOneBad) {
                    if (answer[0].find(part) == std::string::npos) {
                        return false;
                    }
                }
                // Not connected yet is what a namespace shows before its first attempt ends.
                return answer[0].find(R"({"state":"BadServerNotConnected")") == std::string::npos;
            },
            kWait, failed);
        ASSERT_TRUE(failed) << "every namespace's attempt ended" << host->err().substr(0, 4000);
        const long connects = listener.accepted();
        EXPECT_GE(connects, namespaces);
        EXPECT_LE(connects, 3L * namespaces) << "connects";

        // Commands that meet them, round after round: a failed namespace is not tried by each.
        std::string group = R"({"commands": [)";
        for (int i = 0; i < namespaces; ++i) {
            group += std::string(i == 0 ? "" : ", ") + R"({"mapping": "Root::U)" + std::to_string(i) +
                     R"(", "path": "Demo::Scalars::Double"})";
        }
        group += "]}";
        for (int round = 0; round < 10; ++round) {
            const Lines answers = host->ask(group, static_cast<std::size_t>(namespaces), kWait);
            ASSERT_EQ(answers.size(), static_cast<std::size_t>(namespaces));
            EXPECT_EQ(answers[0].find("readValue"), std::string::npos) << answers[0];
            mostThreads = std::max(mostThreads, ZuvoTest::thread_count(host->pid()));
        }
        EXPECT_LE(listener.accepted() - connects, 5L * namespaces) << "connects of ten rounds of commands";
        // Also on a loaded machine (a core shared with busy processes): the workers only wait for
        // the CPU there, and the pool grows only by threads that wait on a server.
        RecordProperty("threadsAddedFor" + std::to_string(namespaces), static_cast<int>(mostThreads - threadsBefore));
        EXPECT_LE(mostThreads - threadsBefore, 24) << "threads added, of " << threadsBefore;
        EXPECT_NE(read_double(*host, "B").find(R"("readValue":3.14159)"), std::string::npos) << host->err();
        EXPECT_EQ(host->finish(kWait), 0)
            << host->err().substr(host->err().size() > 20000 ? host->err().size() - 20000 : 0);
    }
}

// A namespace whose server accepts and never answers, with a connect time-out of minutes: while
// it connects, and while notices for it come, a namespace on the peer answers its commands and
// "Diagnostics" in the time of its own server.
TEST_F(HostProgramConfigChanges, ANamespaceWhoseServerNeverAnswersHoldsUpNoOther)
{
    ZuvoTest::CountingListener silent(ZuvoTest::CountingListener::Mode::NeverAnswer);
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    const auto write = [&](const std::string& namespaces, const std::string& slowTimeout) {
        std::ofstream(configFile_) << "{\"namespaces\": {" << namespaces << "},\n"
                                   << "\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT10S\"}, "
                                   << "\"Slow\": {\"connectionTimeout\": \"" << slowTimeout << "\"}},\n"
                                   << "\"securitySettings\": {" << none << "},\n"
                                   << "\"advancedSettings\": {\"Adv\": {}}}\n";
    };
    const std::string silentA =
        R"("A": {"endpoint": ")" + silent.url() + R"(", "connection": "Slow", "security": "S", "advanced": "Adv"})";
    write(ns("B", "S", "Adv"), "PT5M");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("B", "Good")});

    // A added: its connect waits on the silent server for minutes.
    write(ns("B", "S", "Adv") + ", " + silentA, "PT5M");
    ASSERT_TRUE(host->wait_for_err("configuration file: added namespaces::A", kWait));
    const std::string connecting = diagnostics_until(*host, {"\"A\":{"});
    EXPECT_NE(connecting.find(state_of("B", "Good")), std::string::npos) << connecting;
    // A's connection entry changes while that connect runs: the notice does not wait for it.
    write(ns("B", "S", "Adv") + ", " + silentA, "PT4M");
    ASSERT_TRUE(host->wait_for_err("configuration file: changed connectionSettings::Slow", kWait));
    for (int i = 0; i < 3; ++i) {
        const Lines answer = host->ask(
            R"({"commands": [{"mapping": "Root::B", "path": "Demo::Scalars::Double"}, {"mapping": "Diagnostics"}]})", 2,
            std::chrono::seconds(60));
        ASSERT_EQ(answer.size(), 2u) << "B held up by A" << host->err();
        EXPECT_NE(answer[0].find(R"("readValue":3.14159)"), std::string::npos) << answer[0];
        EXPECT_NE(answer[1].find(state_of("B", "Good")), std::string::npos) << answer[1];
        EXPECT_EQ(answer[1].find(state_of("A", "Good")), std::string::npos) << answer[1];
    }
    EXPECT_GE(silent.accepted(), 1);
    EXPECT_LE(silent.accepted(), 2) << "one connect under way; the change's connect waits behind it";
    EXPECT_EQ(host->finish(kWait), 0);
}

// A namespace loses its server; the file then moves it to another server, and that connect ends
// the loss: it is logged as restored, and the loss of the second server is logged again.
TEST_F(HostProgramConfigChanges, ALossEndedByAConnectIsLoggedAsRestored)
{
    UaTest::PeerProcess first;
    UaTest::PeerProcess second;
    for (UaTest::PeerProcess* peer : {&first, &second}) {
        const std::string error = peer->start_own();
        ASSERT_TRUE(error.empty()) << error;
    }
    const std::string none =
        R"("S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})";
    save(ns("A", "S", "Adv", first.url()), none, R"("Adv": {})");
    auto host = start_host();
    ASSERT_TRUE(host->started());
    diagnostics_until(*host, {state_of("A", "Good")});

    first.stop();
    ASSERT_TRUE(host->wait_for_err("OPCUA_CONNECTION_LOST", kWait)) << host->err();
    const std::size_t lost = host->err().find("OPCUA_CONNECTION_LOST");
    save(ns("A", "S", "Adv", second.url()), none, R"("Adv": {})");
    ASSERT_TRUE(host->wait_for_err("OPCUA_CONNECTION_RESTORED", kWait, lost)) << host->err();
    const std::string moved = diagnostics_until(*host, {state_of("A", "Good")});
    EXPECT_NE(moved.find(state_of("A", "Good")), std::string::npos) << moved;

    second.stop();
    const std::size_t restored = host->err().find("OPCUA_CONNECTION_RESTORED", lost);
    EXPECT_TRUE(host->wait_for_err("OPCUA_CONNECTION_LOST", kWait, restored)) << host->err();
    EXPECT_EQ(host->finish(kWait), 0);
}

} // namespace host_program_config_changes_test
