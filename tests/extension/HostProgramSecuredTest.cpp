// The extension in the host program with secured namespaces against the node-opcua peer: the
// first connect creates the client key and certificate and writes them into the configuration
// file (the pass that the write-back cancels logs no failures), a restart reuses them; untrusted
// servers, accept-all and a wrong password show in "Diagnostics".
#include "tests/connections/PeerTestSupport.h"
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "text/strings/Base64.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/security/UaPkiCertificate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using host_program_config_fixture::read_text;

constexpr const char* kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

// Runs `command` through the shell and returns everything it writes to standard output. Standard
// error is captured only if the command redirects it. The exit status from pclose is dropped, and
// a failed popen yields an empty string.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads up to 4096 bytes at a time until fread returns 0, at end of output or on an error.
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return output;
}

// The text of a JSON string member `"key":"..."` (no escapes expected), or empty.
std::string member_text(const std::string& json, const std::string& key)
{
    // Only the first occurrence of the quoted key counts. For `{"clientCertificate": "QUJD"}`, the
    // value starts after the first quote that follows the colon and ends at the next quote, giving
    // "QUJD".
    const std::string marker = "\"" + key + "\"";
    std::size_t at = json.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    at = json.find('"', json.find(':', at + marker.size()) + 1);
    const std::size_t end = json.find('"', at + 1);
    // If either quote is missing the result is empty.
    return at == std::string::npos || end == std::string::npos ? std::string() : json.substr(at + 1, end - at - 1);
}

// Starts the peer, fetches its server certificate and thumbprint, and makes a fresh work folder;
// host_run and config_with then build on these.
class HostProgramSecured : public host_program_config_fixture::HostProgramFixture {
protected:
    void SetUp() override
    {
        // Skips every test when the host program or extension library is absent, before the peer
        // is started.
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        // start() returns an error text, which is empty on success.
        const std::string error = peer_.start();
        ASSERT_TRUE(error.empty()) << error;
        // Asks the peer for its endpoints without security, so nothing is trusted yet.
        UaClientSdk::UaDiscovery discovery;
        UaClientSdk::ServiceSettings settings;
        UaEndpointDescriptions endpoints;
        ASSERT_TRUE(
            discovery.getEndpoints(settings, UaString(peer_.url()), UaClientSdk::SessionSecurityInfo(), endpoints)
                .isGood());
        ASSERT_FALSE(endpoints.empty());
        // Takes the certificate of the last endpoint listed. It is encoded as base64 below so it
        // can go into a "certificateTrust" entry.
        const auto bytes = endpoints.back().serverCertificate.bytes();
        peerCertificate_ = ZuvoSrv::base64_encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        // Formats the 20-byte SHA-1 as 40 upper-case hex digits, which is the form the
        // refused-certificate log line is searched for.
        std::array<std::uint8_t, 20> thumbprint{};
        ASSERT_EQ(UaStack::certificate_thumbprint(bytes, thumbprint), OpcUa_Good);
        for (const std::uint8_t byte : thumbprint) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte));
            peerThumbprint_ += hex;
        }

        // The folder is named by process id and removed first, so a PKI store left by an earlier
        // run with the same id cannot be reused by the first connect.
        work_ = fs::temp_directory_path() / ("zuvo-host-secured-" + std::to_string(::getpid()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    // Runs the host program in the work folder (the PKI stores go below it); its log goes to
    // `logFile`.
    std::string host_run(const std::string& config, int waitSeconds, const std::string& group,
                         const std::string& logFile = "/dev/null")
    {
        // An empty `config` leaves the existing file untouched, so a rerun sees whatever the host
        // wrote back into it.
        const fs::path file = work_ / "config.json";
        if (!config.empty()) {
            std::ofstream(file) << config;
        }
        // The `cd` makes the ZuvoOpcUa PKI stores land under the work folder. Standard output is
        // returned, and standard error goes to `logFile`.
        return run("cd '" + work_.string() + "' && '" + hostProgram_ + "' --extension '" + library_ + "' --config '" +
                   file.string() + "' --wait-connected " + std::to_string(waitSeconds) + " --command '" + group +
                   "' 2>'" + logFile + "'");
    }

    // `namespaces` holds whitespace-separated "Name:SecurityEntry" pairs. For example, "S:Pinned"
    // becomes `"S": {"endpoint": <peer>, "connection": "C", "security": "Pinned", "advanced":
    // "A"}`. `securityEntries` is pasted in verbatim.
    std::string config_with(const std::string& namespaces, const std::string& securityEntries) const
    {
        std::string namespaceJson;
        std::istringstream names(namespaces);
        std::string entry;
        while (names >> entry) { // "Name:SecurityEntry"
            const std::size_t colon = entry.find(':');
            if (!namespaceJson.empty()) {
                namespaceJson += ", ";
            }
            namespaceJson += "\"" + entry.substr(0, colon) + "\": {\"endpoint\": \"" + peer_.url() +
                             "\", \"connection\": \"C\", \"security\": \"" + entry.substr(colon + 1) +
                             "\", \"advanced\": \"A\"}";
        }
        return "{\"namespaces\": {" + namespaceJson +
               "},\n"
               "\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT10S\", \"readTimeout\": \"PT10S\"}},\n"
               "\"securitySettings\": {" +
               securityEntries +
               "},\n"
               "\"advancedSettings\": {\"A\": {}}}\n";
    }

    UaTest::PeerProcess peer_;
    std::string peerCertificate_;
    // Filled in SetUp.
    std::string peerThumbprint_; // SHA-1, upper-case hexadecimal
};

TEST_F(HostProgramSecured, FirstConnectCreatesTheCertificateAndARestartReusesIt)
{
    // Sign and encrypt with Basic256Sha256, trusting exactly the peer's own certificate.
    const std::string config =
        config_with("S:Pinned", std::string("\"Pinned\": {\"securityMode\": 3, \"policyMode\": \"") + kBasic256Sha256 +
                                    "\", \"certificateTrust\": \"" + peerCertificate_ + "\"}");
    const std::string group = R"({"commands": [{"mapping": "Diagnostics"}, )"
                              R"({"mapping": "Root::S", "path": "Demo::Scalars::Double"}]})";
    const std::string firstLog = (work_ / "first.log").string();
    // Waits up to 40 s for the connect and captures the log for the solve-type check below.
    const std::string first = host_run(config, 40, group, firstLog);
    EXPECT_NE(first.find(R"("S":{"state":"Good")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("readValue":3.14159)"), std::string::npos) << first;
    // The write-back's notice, and the end of the program, cancel a running symbol-list pass:
    // what the pass left undescribed is no failure.
    EXPECT_EQ(read_text(firstLog).find("MSG_UA_SOLVE_TYPE_FAILED"), std::string::npos) << read_text(firstLog);

    // The key and certificate are created under the security entry's name, "Pinned", not under the
    // namespace's name.
    const fs::path key = work_ / "ZuvoOpcUa" / "Pinned" / "PKI" / "private" / "self_hmi_key.pem";
    const fs::path certificate = work_ / "ZuvoOpcUa" / "Pinned" / "PKI" / "public" / "self_hmi_cert.der";
    ASSERT_TRUE(fs::exists(key));
    ASSERT_TRUE(fs::exists(certificate));
    struct stat keyStat {};
    ASSERT_EQ(::stat(key.c_str(), &keyStat), 0);
    // Only the owner may read or write the private key.
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

    // Both were written back into the configuration file, as base64 of the files' bytes.
    const std::string written = read_text(work_ / "config.json");
    // The written-back certificate must match the DER file byte for byte once encoded as base64.
    const std::string certificateText = member_text(written, "clientCertificate");
    ASSERT_FALSE(certificateText.empty()) << written;
    EXPECT_FALSE(member_text(written, "clientPrivatekey").empty());
    std::ifstream derFile(certificate, std::ios::binary);
    const std::vector<std::uint8_t> der((std::istreambuf_iterator<char>(derFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(certificateText, ZuvoSrv::base64_encode(der));

    // A restart with the written configuration connects with the same certificate.
    const std::string second = host_run("", 40, group);
    EXPECT_NE(second.find(R"("S":{"state":"Good")"), std::string::npos) << second;
    EXPECT_NE(second.find(R"("readValue":3.14159)"), std::string::npos) << second;
    // An unchanged certificate text shows the restart did not create a new one.
    EXPECT_EQ(member_text(read_text(work_ / "config.json"), "clientCertificate"), certificateText);
}

TEST_F(HostProgramSecured, UntrustedServersWrongPasswordsAndAcceptAll)
{
    const std::string policy = std::string("\"policyMode\": \"") + kBasic256Sha256 + "\"";
    // Three outcomes from one peer. "Unpinned" has no trust entry, so it is refused. "Relaxed"
    // signs and accepts any server certificate. "BadLogin" has no security but sends a wrong
    // password.
    const std::string config = config_with(
        "Untrusted:Unpinned AcceptAll:Relaxed Plant:BadLogin",
        "\"Unpinned\": {\"securityMode\": 3, " + policy +
            "},\n"
            "\"Relaxed\": {\"securityMode\": 2, " +
            policy +
            ", \"acceptAllServerCertificates\": true},\n"
            "\"BadLogin\": {\"securityMode\": 1, \"policyMode\": \"http://opcfoundation.org/UA/SecurityPolicy#None\","
            " \"authEnabled\": true, \"useGlobalUaUser\": true, \"globalUser\": \"user1\","
            " \"globalPassword\": \"not-the-password-7f3a\"}");
    // Not every namespace comes up: ask until each shows its outcome (key creation and the
    // connects run beside other builds and tests, so the wait is generous).
    std::ofstream(work_ / "config.json") << config;
    // The working folder is work_, so the PKI stores are created there as in host_run.
    ZuvoSrv::testing::RunningProcess host(
        {hostProgram_, "--extension", library_, "--config", (work_ / "config.json").string()}, work_.string());
    ASSERT_TRUE(host.started());
    const std::vector<std::string> expected = {R"("Untrusted":{"state":"BadCertificateInvalid")",
                                               R"("AcceptAll":{"state":"Good")",
                                               R"("Plant":{"state":"BadUserAccessDenied")"};
    bool ok = false;
    // Resends "Diagnostics" until its one answer line contains all three states, or 120 s pass;
    // `ok` reports which.
    const auto answers = host.ask_until(R"({"commands": [{"mapping": "Diagnostics"}]})", 1,
                                        [&](const ZuvoSrv::testing::RunningProcess::Lines& lines) {
                                            for (const std::string& part : expected) {
                                                if (lines[0].find(part) == std::string::npos) {
                                                    return false;
                                                }
                                            }
                                            return true;
                                        },
                                        std::chrono::seconds(120), ok);
    EXPECT_TRUE(ok) << (answers.empty() ? std::string("no answer") : answers.back());
    // A clean exit is status 0 within 60 s.
    EXPECT_EQ(host.finish(std::chrono::seconds(60)), 0);

    // The failed connects in the log with their reasons: the user guide's example as written,
    // the refused certificate with its thumbprint; never the password or the client key.
    const std::string log = host.err();
    // Matches the whole warning line, including the reason text and the trailing newline.
    EXPECT_NE(log.find("[Warning] ZuvoOpcUa OPCUA_CONNECT_FAILED {\"0\":\"Plant\",\"1\":\"BadUserAccessDenied\","
                       "\"2\":\"the server refused the user name or password\"}\n"),
              std::string::npos)
        << log;
    const std::size_t untrusted = log.find("OPCUA_CONNECT_FAILED {\"0\":\"Untrusted\",\"1\":\"BadCertificateInvalid\"");
    ASSERT_NE(untrusted, std::string::npos) << log;
    // The search starts at the Untrusted failure, so the thumbprint must appear in that line or
    // after it.
    EXPECT_NE(log.find("thumbprint " + peerThumbprint_, untrusted), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-password-7f3a"), std::string::npos);
    // The key comes from the file the host wrote back. Its first 64 base64 characters must not
    // appear in the log, and neither may a PEM "PRIVATE KEY" marker.
    const std::string key = member_text(read_text(work_ / "config.json"), "clientPrivatekey");
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(log.find(key.substr(0, 64)), std::string::npos);
    EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos);
}

} // namespace
