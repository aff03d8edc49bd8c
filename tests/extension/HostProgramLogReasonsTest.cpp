// What the log says through the host program when a server refuses what the client sends, against
// the node-opcua peer: a configured client certificate whose URI is not the client's application
// URI (the connect's failure names the server's status and the URI the certificate must carry),
// and a group whose values together are larger than a message may be (a line names the
// namespace); when the client refuses its own configuration (a "securityMode" it has no use
// for), which no server is asked about; and when a pinned server cannot be asked for its
// endpoints (not reached, or silent), which is no refused certificate.
#include "tests/extension/HostProgramConfigFixture.h"
#include "text/strings/Base64.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace host_program_log_reasons_test {

using host_program_config_fixture::read_text;
using host_program_config_fixture::RunningProcess;

constexpr const char* kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

// The exit status of a shell command.
int run(const std::string& command) { return std::system(command.c_str()); }

// The client's application URI on this host, as the extension announces it.
std::string client_application_uri()
{
    std::array<char, 1024> host{};
    if (::gethostname(host.data(), host.size() - 1) != 0) {
        return "urn:ZuvoOpcUa:Vornach:ZuvoOpcUaClient";
    }
    return "urn:" + std::string(host.data()) + ":Vornach:ZuvoOpcUaClient";
}

class HostProgramLogReasons : public host_program_config_fixture::HostProgramPeerFixture<60> {
protected:
    void SetUp() override { set_up_on_peer("zuvo-log-reasons-"); }
};

// A client certificate that carries another application URI than the one the client announces is
// refused by the server (BadCertificateUriInvalid): the log line names that status and the URI
// the certificate must carry.
TEST_F(HostProgramLogReasons, AClientCertificateOfAnotherUriNamesTheUriItMustCarry)
{
    const std::string key = (work_ / "key.pem").string();
    const std::string certificate = (work_ / "certificate.der").string();
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key + "' -outform der -out '" + certificate +
                  "' -subj /CN=other -days 2 -addext subjectAltName=URI:urn:other:application -addext "
                  "basicConstraints=critical,CA:FALSE -addext "
                  "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment -addext "
                  "extendedKeyUsage=clientAuth,serverAuth >/dev/null 2>&1"),
              0);
    const std::string keyText = read_text(key);
    const std::string certificateText = read_text(certificate);
    write_peer_config(
        R"({"securityMode": 3, "policyMode": ")" + std::string(kBasic256Sha256) +
        R"(", "acceptAllServerCertificates": true, "clientCertificate": ")" +
        ZuvoSrv::base64_encode(std::vector<std::uint8_t>(certificateText.begin(), certificateText.end())) +
        R"(", "clientPrivatekey": ")" +
        ZuvoSrv::base64_encode(std::vector<std::uint8_t>(keyText.begin(), keyText.end())) + "\"}");
    const auto host = start_host();
    ASSERT_TRUE(host->wait_for_err("OPCUA_CONNECT_FAILED", kAnswerWait)) << host->err();
    const std::string log = host->err().substr(host->err().find("OPCUA_CONNECT_FAILED"));
    const std::string line = log.substr(0, log.find('\n'));
    EXPECT_NE(line.find(R"("1":"BadCertificateUriInvalid")"), std::string::npos) << line;
    EXPECT_NE(line.find("(BadCertificateUriInvalid)"), std::string::npos) << "the reason names it too: " << line;
    EXPECT_NE(line.find(client_application_uri()), std::string::npos) << line;
}

// A server that offers no user-name login over the connection (node-opcua with the None endpoint
// alone, as a server without certificates): the client does not send the login, and says so; the
// status is the one of a password the client will not send, never the server's refusal, and the
// namespace is not tried again until its entries change.
TEST_F(HostProgramLogReasons, ALoginTheClientDidNotSendIsNotTheServersRefusal)
{
    UaTest::PeerProcess noneOnly;
    ASSERT_EQ(noneOnly.start_own({"--none-only", "--no-anonymous"}), "");
    std::ofstream(configFile_) << R"({"namespaces": {
        "P": {"endpoint": ")" << noneOnly.url()
                               << R"(", "connection": "C", "security": "S", "advanced": "A"}},
      "connectionSettings": {"C": {"connectionTimeout": "PT5S"}},
      "securitySettings": {"S": {"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None",
                                 "authEnabled": true, "useGlobalUaUser": true, "globalUser": "user1",
                                 "globalPassword": "password-not-sent-5c1e"}},
      "advancedSettings": {"A": {}}})";
    const auto host = start_host();
    const std::string diagnostics = diagnostics_until(*host, {R"("P":{"state":"BadSecurityModeInsufficient")"});
    EXPECT_EQ(diagnostics.rfind("not seen", 0), std::string::npos) << diagnostics;
    ASSERT_TRUE(host->wait_for_err("OPCUA_CONNECT_FAILED", kAnswerWait)) << host->err();
    const std::string log = host->err().substr(host->err().find("OPCUA_CONNECT_FAILED"));
    const std::string line = log.substr(0, log.find('\n'));
    EXPECT_NE(line.find(R"("1":"BadSecurityModeInsufficient")"), std::string::npos) << line;
    EXPECT_NE(line.find("the client did not send the user name and password: the server at " + noneOnly.url() +
                        " offers no user-name login that encrypts the password"),
              std::string::npos)
        << line;
    EXPECT_EQ(host->err().find("refused the user name or password"), std::string::npos) << host->err();
    EXPECT_EQ(host->err().find("password-not-sent-5c1e"), std::string::npos);
    EXPECT_EQ(host->finish(kAnswerWait), 0) << host->err();
}

// A "securityMode" that is none of 1, 2 and 3 (missing: 0, or 4) is the client's refusal of its own
// configuration, whatever listens at the endpoint (here: nothing): the log says so, not that the
// server refused the connection.
TEST_F(HostProgramLogReasons, ASecurityModeTheClientHasNoUseForIsItsOwnRefusal)
{
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(host_program_config_fixture::free_port());
    std::ofstream(configFile_) << R"({"namespaces": {
        "M0": {"endpoint": ")" << nowhere
                               << R"(", "connection": "C", "security": "S0", "advanced": "A"},
        "M4": {"endpoint": ")" << nowhere
                               << R"(", "connection": "C", "security": "S4", "advanced": "A"}},
      "connectionSettings": {"C": {"connectionTimeout": "PT5S"}},
      "securitySettings": {"S0": {"policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"},
                           "S4": {"securityMode": 4, "policyMode": ")"
                               << kBasic256Sha256 << R"("}},
      "advancedSettings": {"A": {}}})";
    const auto host = start_host();
    const std::string diagnostics = diagnostics_until(
        *host, {R"("M0":{"state":"BadSecurityModeRejected")", R"("M4":{"state":"BadSecurityModeRejected")"});
    EXPECT_EQ(diagnostics.rfind("not seen", 0), std::string::npos) << diagnostics;
    for (const auto& [name, mode, entry] : {std::tuple{"M0", "0 (none set)", "S0"}, std::tuple{"M4", "4", "S4"}}) {
        const std::string start = std::string(R"(OPCUA_CONNECT_FAILED {"0":")") + name + '"';
        ASSERT_TRUE(host->wait_for_err(start, kAnswerWait)) << host->err();
        const std::string log = host->err().substr(host->err().find(start));
        const std::string line = log.substr(0, log.find('\n'));
        EXPECT_NE(line.find(R"("1":"BadSecurityModeRejected")"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string(R"(the client refused its own configuration: \"securityMode\" )") + mode +
                            R"( of security entry \")" + entry + R"(\" is not 1 (None), 2 (Sign) or 3)"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(host->err().find("refused the connection"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kAnswerWait), 0) << host->err();
}

// A namespace whose entry pins the server's certificate ("certificateTrust") and whose discovery
// fails reads why it failed, as one that accepts every certificate does: a server that cannot be
// reached BadConnectionRejected, a server that takes the connection and does not answer (the
// peer, stopped) BadTimeout; neither is a refusal of a certificate, which no server showed.
TEST_F(HostProgramLogReasons, APinnedServerThatCannotBeAskedIsNoRefusedCertificate)
{
    const struct ResumeOnExit {
        ~ResumeOnExit() { peer_->send_signal(SIGCONT); }
    } resume;
    peer_->send_signal(SIGSTOP);
    const std::string nowhere = "opc.tcp://127.0.0.1:" + std::to_string(host_program_config_fixture::free_port());
    std::ofstream(configFile_) << R"({"namespaces": {
        "U": {"endpoint": ")" << nowhere
                               << R"(", "connection": "C", "security": "Pinned", "advanced": "A"},
        "Q": {"endpoint": ")" << peer_->url()
                               << R"(", "connection": "C", "security": "Pinned", "advanced": "A"}},
      "connectionSettings": {"C": {"connectionTimeout": "PT5S"}},
      "securitySettings": {"Pinned": {"securityMode": 3, "policyMode": ")"
                               << kBasic256Sha256 << R"(", "certificateTrust": "MIIBpinned"}},
      "advancedSettings": {"A": {}}})";
    const auto host = start_host();
    // The first connect creates the client key; the discovery of Q then waits 10 s for an answer.
    const std::string diagnostics =
        diagnostics_until(*host,
                          {host_program_config_fixture::state_of("U", "BadConnectionRejected"),
                           host_program_config_fixture::state_of("Q", "BadTimeout")},
                          {}, std::chrono::seconds(120));
    EXPECT_EQ(diagnostics.rfind("not seen", 0), std::string::npos) << diagnostics << host->err();
    for (const auto& [name, status] : {std::pair{"U", "BadConnectionRejected"}, std::pair{"Q", "BadTimeout"}}) {
        const std::string start = std::string(R"(OPCUA_CONNECT_FAILED {"0":")") + name + '"';
        ASSERT_TRUE(host->wait_for_err(start, kAnswerWait)) << host->err();
        const std::string log = host->err().substr(host->err().find(start));
        const std::string line = log.substr(0, log.find('\n'));
        EXPECT_NE(line.find(std::string(R"("1":")") + status + '"'), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("GetEndpoints at ") + (name == std::string("U") ? nowhere : peer_->url()) +
                            " failed with status " + status),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(host->err().find("BadCertificateInvalid"), std::string::npos) << host->err();
    EXPECT_EQ(host->finish(kAnswerWait), 0) << host->err();
}

// Four values of 17 MiB each read in one group: the response would be larger than the client's
// 64 MiB message, and every command of the group answers that; a log line names the namespace.
TEST_F(HostProgramLogReasons, AGroupLargerThanAMessageIsLogged)
{
    write_peer_config(R"({"securityMode": 1, "policyMode": "http://opcfoundation.org/UA/SecurityPolicy#None"})");
    const auto host = start_host({"--wait-connected", "20"});
    const auto resultOf = [](const std::string& line) {
        const std::string::size_type at = line.find(R"("extensionResultText":")");
        return at == std::string::npos ? line : line.substr(at + 23, line.find('"', at + 23) - at - 23);
    };
    ASSERT_EQ(
        resultOf(answer_of(*host, R"({"mapping": "Root::P", "path": "Demo::Large::Size", "writeValue": 17825792})")),
        "Good");
    std::string group;
    for (const char* name : {"A", "B", "C", "D"}) {
        group +=
            std::string(group.empty() ? "" : ", ") + R"({"mapping": "Root::P", "path": "Demo::Large::)" + name + "\"}";
    }
    const RunningProcess::Lines answers = host->ask(R"({"commands": [)" + group + "]}", 4, kAnswerWait);
    EXPECT_EQ(answers.size(), 4u) << host->err().substr(host->err().size() > 3000 ? host->err().size() - 3000 : 0);
    for (const std::string& answer : answers) {
        EXPECT_EQ(resultOf(answer), "BadTcpMessageTooLarge") << answer.substr(0, 300);
    }
    EXPECT_TRUE(host->wait_for_err("OPCUA_READ_TOO_LARGE", kAnswerWait)) << host->err();
    const std::string log = host->err().substr(host->err().find("OPCUA_READ_TOO_LARGE"));
    EXPECT_NE(log.find(R"({"0":"P")"), std::string::npos) << log.substr(0, log.find('\n'));
    // Each value alone fits.
    EXPECT_EQ(resultOf(read_path(*host, "P", "Demo::Large::A")), "Good");
    EXPECT_EQ(resultOf(answer_of(*host, R"({"mapping": "Root::P", "path": "Demo::Large::Size", "writeValue": 0})")),
              "Good");
}

} // namespace host_program_log_reasons_test
