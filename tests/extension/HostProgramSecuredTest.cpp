// The extension in the host program with secured namespaces against the node-opcua peer: the
// first connect creates the client key and certificate and writes them into the configuration
// file, a restart reuses them; untrusted servers, accept-all and a wrong password show in
// "Diagnostics".
#include "support/strings/Base64.h"
#include "tests/connections/PeerTestSupport.h"
#include "uaclient/client/UaDiscovery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr const char* kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

std::string binary_dir() {
    const char* dir = std::getenv("ZUVO_BINARY_DIR");
    return fs::absolute(dir != nullptr ? dir : ".").string();
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of a JSON string member `"key":"..."` (no escapes expected), or empty.
std::string member_text(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\"";
    std::size_t at = json.find(marker);
    if (at == std::string::npos) return {};
    at = json.find('"', json.find(':', at + marker.size()) + 1);
    const std::size_t end = json.find('"', at + 1);
    return at == std::string::npos || end == std::string::npos ? std::string() : json.substr(at + 1, end - at - 1);
}

class HostProgramSecured : public ::testing::Test {
protected:
    void SetUp() override {
        hostProgram = binary_dir() + "/bin/zuvo-host";
        library = binary_dir() + "/lib/libZuvoOpcUa.so";
        if (!fs::exists(hostProgram) || !fs::exists(library)) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        const std::string error = peer.start();
        ASSERT_TRUE(error.empty()) << error;
        UaClientSdk::UaDiscovery discovery;
        UaClientSdk::ServiceSettings settings;
        UaEndpointDescriptions endpoints;
        ASSERT_TRUE(discovery.getEndpoints(settings, UaString(peer.url()), UaClientSdk::SessionSecurityInfo(), endpoints)
                        .isGood());
        ASSERT_FALSE(endpoints.empty());
        const auto bytes = endpoints.back().serverCertificate.bytes();
        peerCertificate = ZuvoSrv::base64_encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

        work = fs::temp_directory_path() / ("zuvo-host-secured-" + std::to_string(::getpid()));
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override {
        if (!work.empty()) {
            std::error_code ignored;
            fs::remove_all(work, ignored);
        }
    }

    // Runs the host program in the work folder (the PKI stores go below it).
    std::string host_run(const std::string& config, int waitSeconds, const std::string& group) {
        const fs::path file = work / "config.json";
        if (!config.empty()) std::ofstream(file) << config;
        return run("cd '" + work.string() + "' && '" + hostProgram + "' --extension '" + library + "' --config '" +
                   file.string() + "' --wait-connected " + std::to_string(waitSeconds) + " --command '" + group +
                   "' 2>/dev/null");
    }

    std::string config_with(const std::string& namespaces, const std::string& securityEntries) const {
        std::string namespaceJson;
        std::istringstream names(namespaces);
        std::string entry;
        while (names >> entry) {  // "Name:SecurityEntry"
            const std::size_t colon = entry.find(':');
            if (!namespaceJson.empty()) namespaceJson += ", ";
            namespaceJson += "\"" + entry.substr(0, colon) + "\": {\"endpoint\": \"" + peer.url() +
                             "\", \"connection\": \"C\", \"security\": \"" + entry.substr(colon + 1) +
                             "\", \"advanced\": \"A\"}";
        }
        return "{\"namespaces\": {" + namespaceJson + "},\n"
               "\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT10S\", \"readTimeout\": \"PT10S\"}},\n"
               "\"securitySettings\": {" + securityEntries + "},\n"
               "\"advancedSettings\": {\"A\": {}}}\n";
    }

    UaTest::PeerProcess peer;
    std::string hostProgram;
    std::string library;
    std::string peerCertificate;
    fs::path work;
};

TEST_F(HostProgramSecured, FirstConnectCreatesTheCertificateAndARestartReusesIt) {
    const std::string config = config_with(
        "S:Pinned", std::string("\"Pinned\": {\"securityMode\": 3, \"policyMode\": \"") + kBasic256Sha256 +
                        "\", \"certificateTrust\": \"" + peerCertificate + "\"}");
    const std::string group = R"({"commands": [{"mapping": "Diagnostics"}, )"
                              R"({"mapping": "Root::S", "path": "Demo::Scalars::Double"}]})";
    const std::string first = host_run(config, 40, group);
    EXPECT_NE(first.find(R"("S":{"state":"Good")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("readValue":3.14159)"), std::string::npos) << first;

    const fs::path key = work / "ZuvoOpcUa" / "Pinned" / "PKI" / "private" / "self_hmi_key.pem";
    const fs::path certificate = work / "ZuvoOpcUa" / "Pinned" / "PKI" / "public" / "self_hmi_cert.der";
    ASSERT_TRUE(fs::exists(key));
    ASSERT_TRUE(fs::exists(certificate));
    struct stat keyStat {};
    ASSERT_EQ(::stat(key.c_str(), &keyStat), 0);
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

    // Both were written back into the configuration file, as base64 of the files' bytes.
    const std::string written = read_text(work / "config.json");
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
    EXPECT_EQ(member_text(read_text(work / "config.json"), "clientCertificate"), certificateText);
}

TEST_F(HostProgramSecured, UntrustedServersWrongPasswordsAndAcceptAll) {
    const std::string policy = std::string("\"policyMode\": \"") + kBasic256Sha256 + "\"";
    const std::string config = config_with(
        "Untrusted:Unpinned AcceptAll:Relaxed WrongUser:BadLogin",
        "\"Unpinned\": {\"securityMode\": 3, " + policy + "},\n"
        "\"Relaxed\": {\"securityMode\": 2, " + policy + ", \"acceptAllServerCertificates\": true},\n"
        "\"BadLogin\": {\"securityMode\": 1, \"policyMode\": \"http://opcfoundation.org/UA/SecurityPolicy#None\","
        " \"authEnabled\": true, \"useGlobalUaUser\": true, \"globalUser\": \"user1\", \"globalPassword\": \"wrong\"}");
    // Not every namespace comes up: wait a fixed time for the attempts to end.
    const std::string output = host_run(config, 15, R"({"commands": [{"mapping": "Diagnostics"}]})");
    EXPECT_NE(output.find(R"("Untrusted":{"state":"BadCertificateInvalid")"), std::string::npos) << output;
    EXPECT_NE(output.find(R"("AcceptAll":{"state":"Good")"), std::string::npos) << output;
    EXPECT_NE(output.find(R"("WrongUser":{"state":"BadUserAccessDenied")"), std::string::npos) << output;
}

} // namespace
