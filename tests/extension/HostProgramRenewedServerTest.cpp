// The extension in the host program against a node-opcua peer that is restarted on its port with
// another certificate: a renewed one over the same key, and one of a new key. The secured namespace
// that accepts every server certificate (S) and the one on None (N) are Good again, and the one
// that pins the old certificate (T) fails BadCertificateInvalid with the new thumbprint logged, each
// within seconds of the server being back, as a first connect would; T is Good once the new pin
// is saved. A server that comes back without the secured endpoint fails S and T as a first connect
// does. While the server is away, each namespace's reconnect logs its first failure and each
// change of it, not every attempt. Every refused certificate that the log has not given (a
// second renewal, one after a failed discovery, one that a saved wrong pin still refuses) is
// logged with its thumbprint.
#include "tests/extension/HostProgramConfigFixture.h"
#include "tests/hostprogram/RunningProcess.h"
#include "tests/uaclient/client/PeerProcess.h"
#include "text/strings/Base64.h"
#include "text/strings/HexText.h"
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/security/UaPkiCertificate.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace host_program_renewed_server_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_program_config_fixture;

constexpr const char* kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
// A safety net: the namespaces come back within seconds when the behaviour is right, and never
// when it is not. The first wait covers the creation of two client keys.
constexpr std::chrono::seconds kFirstConnectWait{120};
constexpr std::chrono::seconds kBackWait{30};

// The certificate the server at `url` offers on its Basic256Sha256 endpoints, as base64 of its
// DER bytes, and its SHA-1 thumbprint in upper-case hexadecimal; empty when discovery fails.
struct OfferedCertificate {
    std::string base64;
    std::string thumbprint;
};

OfferedCertificate offered_certificate(const std::string& url)
{
    UaClientSdk::UaDiscovery discovery;
    UaClientSdk::ServiceSettings settings;
    UaEndpointDescriptions endpoints;
    OfferedCertificate offered;
    if (!discovery.getEndpoints(settings, UaString(url), UaClientSdk::SessionSecurityInfo(), endpoints).isGood()) {
        return offered;
    }
    for (const auto& endpoint : endpoints) {
        if (endpoint.securityPolicyUri.to_utf8() != kBasic256Sha256) {
            continue;
        }
        const auto bytes = endpoint.serverCertificate.bytes();
        std::array<std::uint8_t, 20> thumbprint{};
        if (UaStack::certificate_thumbprint(bytes, thumbprint) == OpcUa_Good) {
            offered.base64 = ZuvoSrv::base64_encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
            offered.thumbprint = ZuvoSrv::bytes_to_upper_hex(thumbprint);
        }
    }
    return offered;
}

// The lines of `log` with `message` for namespace `name`.
std::vector<std::string> lines_of(const std::string& log, const std::string& message, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    const std::string marker = message + " {\"0\":\"" + name + "\"";
    for (std::string line; std::getline(in, line);) {
        if (line.find(marker) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The status a log line names ("1":"<status>").
std::string status_in(const std::string& line)
{
    const std::string marker = "\"1\":\"";
    const std::size_t at = line.find(marker);
    return at == std::string::npos
               ? std::string()
               : line.substr(at + marker.size(), line.find('"', at + marker.size()) - at - marker.size());
}

class HostProgramRenewedServer : public HostProgramConfigFixture<kBackWait.count()> {
protected:
    void SetUp() override
    {
        if (!host_program_built()) {
            GTEST_SKIP() << "zuvo-host or the extension library is not built";
        }
        make_work_folder("zuvo-host-renewed-");
        pki_ = (work_ / "peer").string();
        const std::string error = peer_.start_restartable({"--pki", pki_});
        ASSERT_TRUE(error.empty()) << error;
        first_ = offered_certificate(peer_.url());
        ASSERT_FALSE(first_.base64.empty());
    }

    // S: SignAndEncrypt Basic256Sha256 accepting every server certificate; T: the same, pinned
    // to `pin`; N: None.
    void write_config(const std::string& pin) const
    {
        const std::string policy = std::string("\"policyMode\": \"") + kBasic256Sha256 + "\"";
        std::ofstream(configFile_) << "{\"namespaces\": {"
                                   << "\"S\": {\"endpoint\": \"" << peer_.url()
                                   << R"(", "connection": "C", "security": "Relaxed", "advanced": "A"}, )"
                                   << "\"T\": {\"endpoint\": \"" << peer_.url()
                                   << R"(", "connection": "C", "security": "Pinned", "advanced": "A"}, )"
                                   << "\"N\": {\"endpoint\": \"" << peer_.url()
                                   << R"(", "connection": "C", "security": "Plain", "advanced": "A"}},)"
                                   << "\n\"connectionSettings\": {\"C\": {\"connectionTimeout\": \"PT5S\", "
                                      "\"readTimeout\": \"PT10S\"}},\n"
                                   << "\"securitySettings\": {\"Relaxed\": {\"securityMode\": 3, " << policy
                                   << ", \"acceptAllServerCertificates\": true},\n"
                                   << "\"Pinned\": {\"securityMode\": 3, " << policy << ", \"certificateTrust\": \""
                                   << pin << "\"},\n"
                                   << "\"Plain\": {\"securityMode\": 1, \"policyMode\": "
                                      "\"http://opcfoundation.org/UA/SecurityPolicy#None\"}},\n"
                                   << "\"advancedSettings\": {\"A\": {}}}\n";
    }

    // Saves the file with T's pin replaced, keeping what the extension wrote back into it.
    void save_pin(const std::string& from, const std::string& to) const
    {
        std::string text = read_text(configFile_);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        const fs::path saved = work_ / "config.json.new";
        std::ofstream(saved) << text;
        fs::rename(saved, configFile_); // as an editor saves: the whole file at once
    }

    // Starts the host program on the configuration and waits until S, T and N are Good.
    std::unique_ptr<RunningProcess> start_connected()
    {
        write_config(first_.base64);
        auto host = start_host();
        EXPECT_TRUE(host->started());
        const std::string connected = diagnostics_until(
            *host, {state_of("S", "Good"), state_of("T", "Good"), state_of("N", "Good")}, {}, kFirstConnectWait);
        EXPECT_NE(connected.find(state_of("T", "Good")), std::string::npos) << connected << host->err();
        return host;
    }

    // Stops the peer, waits until each namespace has logged its loss, and starts it again on its
    // port with its PKI folder and `restartOptions`. How long the namespaces took to show
    // `expected` once the server was back goes to `back`.
    std::string restart_and_wait(RunningProcess& host, const std::vector<std::string>& restartOptions,
                                 const std::vector<std::string>& expected, std::chrono::milliseconds& back)
    {
        const std::string port = peer_.port();
        const std::size_t before = host.err().size();
        peer_.stop();
        for (const char* name : {"S", "T", "N"}) {
            EXPECT_TRUE(host.wait_for_err(std::string("OPCUA_CONNECTION_LOST {\"0\":\"") + name, kBackWait, before))
                << name << "\n"
                << host.err();
        }
        std::vector<std::string> options{"--pki", pki_, "--port", port};
        options.insert(options.end(), restartOptions.begin(), restartOptions.end());
        const std::string error = peer_.start(options);
        EXPECT_TRUE(error.empty()) << error;
        const auto ready = std::chrono::steady_clock::now();
        const std::string seen = diagnostics_until(host, expected, {}, kBackWait);
        back = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ready);
        return seen;
    }

    // While the server was away each namespace's reconnect logged its first failure, and a line
    // again only when its status changed.
    static void expect_reconnect_failures_logged_once_per_change(const std::string& log)
    {
        for (const char* name : {"S", "T", "N"}) {
            const std::vector<std::string> failures = lines_of(log, "OPCUA_RECONNECT_FAILED", name);
            EXPECT_FALSE(failures.empty()) << name << "\n" << log;
            for (std::size_t i = 1; i < failures.size(); ++i) {
                EXPECT_NE(status_in(failures[i]), status_in(failures[i - 1])) << name << "\n" << log;
            }
        }
    }

    // The server came back with another certificate: S and N are Good, T refuses it; saving T's
    // new pin connects it.
    void expect_renewal_handled(const std::vector<std::string>& restartOptions)
    {
        const auto host = start_connected();
        ASSERT_FALSE(HasFailure());
        const std::size_t before = host->err().size();
        std::chrono::milliseconds back{0};
        const std::string seen = restart_and_wait(
            *host, restartOptions,
            {state_of("S", "Good"), state_of("T", "BadCertificateInvalid"), state_of("N", "Good")}, back);
        EXPECT_NE(seen.find(state_of("S", "Good")), std::string::npos) << seen << host->err();
        RecordProperty("seconds_until_back", std::to_string(static_cast<double>(back.count()) / 1000.0));
        const OfferedCertificate renewed = offered_certificate(peer_.url());
        ASSERT_FALSE(renewed.base64.empty());
        ASSERT_NE(renewed.thumbprint, first_.thumbprint) << "the peer did not change its certificate";
        EXPECT_NE(read_double(*host, "S").find("\"readValue\":3.14159"), std::string::npos) << host->err();
        EXPECT_NE(read_double(*host, "N").find("\"readValue\":3.14159"), std::string::npos) << host->err();

        const std::string log = host->err().substr(before);
        // The reconnect is the namespaces' own connect: T's refusal of the new certificate is one
        // of its failures, with the thumbprint to pin; S takes the new certificate.
        std::vector<std::string> refused;
        for (const std::string& line : lines_of(log, "OPCUA_RECONNECT_FAILED", "T")) {
            if (status_in(line) == "BadCertificateInvalid") {
                refused.push_back(line);
            }
        }
        ASSERT_EQ(refused.size(), 1u) << log;
        EXPECT_NE(refused[0].find("thumbprint " + renewed.thumbprint), std::string::npos) << log;
        for (const std::string& line : lines_of(log, "OPCUA_RECONNECT_FAILED", "S")) {
            EXPECT_NE(status_in(line), "BadCertificateInvalid") << log;
        }
        EXPECT_EQ(lines_of(log, "OPCUA_CONNECT_FAILED", "S").size(), 0u) << log;
        for (const char* name : {"S", "N"}) {
            EXPECT_EQ(lines_of(log, "OPCUA_CONNECTION_RESTORED", name).size(), 1u) << name << "\n" << log;
        }
        expect_reconnect_failures_logged_once_per_change(log);

        // The new pin, saved: T connects.
        save_pin(first_.base64, renewed.base64);
        const std::string pinned = diagnostics_until(*host, {state_of("T", "Good")});
        EXPECT_NE(pinned.find(state_of("T", "Good")), std::string::npos) << pinned << host->err();
        EXPECT_NE(read_double(*host, "T").find("\"readValue\":3.14159"), std::string::npos) << host->err();
        EXPECT_EQ(host->finish(std::chrono::seconds(60)), 0);
    }

    // Stops the peer and starts it again on its port, renewed; the certificate it offers then.
    OfferedCertificate renew()
    {
        const std::string port = peer_.port();
        peer_.stop();
        const std::string error = peer_.start({"--pki", pki_, "--port", port, "--renew-certificate"});
        EXPECT_TRUE(error.empty()) << error;
        return offered_certificate(peer_.url());
    }

    // Waits until a line of the log after `from` gives T's failed connect for the refused
    // certificate of `thumbprint`.
    // The lines of `name`'s failed connects, in order: a first connect's (OPCUA_CONNECT_FAILED) and,
    // while a lost session is reconnected, the reconnect's (OPCUA_RECONNECT_FAILED).
    static std::vector<std::string> failure_lines(const std::string& log, const char* name)
    {
        std::vector<std::string> lines;
        std::size_t at = 0;
        const std::string first = std::string(R"(OPCUA_CONNECT_FAILED {"0":")") + name + '"';
        const std::string again = std::string(R"(OPCUA_RECONNECT_FAILED {"0":")") + name + '"';
        while (true) {
            const std::size_t a = log.find(first, at);
            const std::size_t b = log.find(again, at);
            const std::size_t next = std::min(a, b);
            if (next == std::string::npos) {
                return lines;
            }
            const std::size_t end = log.find('\n', next);
            lines.push_back(log.substr(next, end == std::string::npos ? std::string::npos : end - next));
            at = next + 1;
        }
    }

    static bool refusal_logged(RunningProcess& host, const std::string& thumbprint, std::size_t from)
    {
        const auto deadline = std::chrono::steady_clock::now() + kBackWait;
        do {
            for (const std::string& line : failure_lines(host.err().substr(from), "T")) {
                if (status_in(line) == "BadCertificateInvalid" &&
                    line.find("thumbprint " + thumbprint + "\"}") != std::string::npos) {
                    return true;
                }
            }
            (void)host.wait_for_err("\n", 200ms, host.err().size()); // the next line, read
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    UaTest::PeerProcess peer_;
    std::string pki_;
    OfferedCertificate first_;
};

// The server renewed twice while T pins the first certificate: each refused certificate is
// logged, the one of now too, although T's status stays BadCertificateInvalid. Then the pin the
// log gave first is saved, when the server no longer offers it: the refusal of the certificate of
// now is logged again, for the save.
TEST_F(HostProgramRenewedServer, TheLogGivesTheCertificateOfNowAfterRenewalsAndASavedPin)
{
    const auto host = start_connected();
    ASSERT_FALSE(HasFailure());
    std::size_t before = host->err().size();
    const OfferedCertificate second = renew();
    ASSERT_FALSE(second.base64.empty());
    ASSERT_TRUE(refusal_logged(*host, second.thumbprint, before)) << host->err().substr(before);

    before = host->err().size();
    const OfferedCertificate third = renew();
    ASSERT_FALSE(third.base64.empty());
    ASSERT_NE(third.thumbprint, second.thumbprint) << "the peer did not change its certificate";
    EXPECT_TRUE(refusal_logged(*host, third.thumbprint, before)) << host->err().substr(before);

    before = host->err().size();
    save_pin(first_.base64, second.base64);
    EXPECT_TRUE(refusal_logged(*host, third.thumbprint, before)) << host->err().substr(before);
    EXPECT_EQ(host->err().find(second.thumbprint, before), std::string::npos) << "not the pinned one";

    save_pin(second.base64, third.base64);
    const std::string pinned = diagnostics_until(*host, {state_of("T", "Good")});
    EXPECT_NE(pinned.find(state_of("T", "Good")), std::string::npos) << pinned << host->err();
    EXPECT_EQ(host->finish(std::chrono::seconds(60)), 0);
}

// T refuses a renewed certificate; the server goes away, and T's discovery fails, reading that
// the server cannot be reached (not a certificate's refusal); back with another renewed
// certificate, T's refusal of it is logged with its thumbprint.
TEST_F(HostProgramRenewedServer, TheCertificateOfNowIsLoggedAfterAFailedDiscovery)
{
    const auto host = start_connected();
    ASSERT_FALSE(HasFailure());
    std::size_t before = host->err().size();
    const OfferedCertificate second = renew();
    ASSERT_TRUE(refusal_logged(*host, second.thumbprint, before)) << host->err().substr(before);

    const std::string port = peer_.port();
    before = host->err().size();
    peer_.stop();
    // T's session is lost: while its server is away it reads BadServerNotConnected, as every lost
    // namespace does, and its reconnect's line says why.
    const std::string away = diagnostics_until(*host, {state_of("T", "BadServerNotConnected")}, {}, kBackWait);
    EXPECT_NE(away.find(state_of("T", "BadServerNotConnected")), std::string::npos) << away << host->err();
    ASSERT_TRUE(host->wait_for_err("BadConnectionRejected", kBackWait, before)) << host->err().substr(before);
    std::vector<std::string> failed;
    for (const std::string& line : failure_lines(host->err().substr(before), "T")) {
        if (status_in(line) == "BadConnectionRejected") {
            failed.push_back(line);
        }
    }
    ASSERT_FALSE(failed.empty()) << host->err().substr(before);
    EXPECT_EQ(status_in(failed[0]), "BadConnectionRejected") << failed[0];
    EXPECT_NE(failed[0].find("GetEndpoints at " + peer_.url() + " failed"), std::string::npos) << failed[0];

    before = host->err().size();
    ASSERT_EQ(peer_.start({"--pki", pki_, "--port", port, "--renew-certificate"}), "");
    const OfferedCertificate third = offered_certificate(peer_.url());
    ASSERT_NE(third.thumbprint, second.thumbprint) << "the peer did not change its certificate";
    EXPECT_TRUE(refusal_logged(*host, third.thumbprint, before)) << host->err().substr(before);
    EXPECT_EQ(host->finish(std::chrono::seconds(60)), 0);
}

TEST_F(HostProgramRenewedServer, ACertificateRenewedOverTheSameKey) { expect_renewal_handled({"--renew-certificate"}); }

TEST_F(HostProgramRenewedServer, ACertificateOfANewKey) { expect_renewal_handled({"--new-key"}); }

// The server comes back without the endpoint the secured namespaces used: their reconnects fail as
// a first connect to it does (no endpoint with their mode and policy), logged once, N is Good.
TEST_F(HostProgramRenewedServer, AServerBackWithoutTheSecuredEndpoint)
{
    const auto host = start_connected();
    ASSERT_FALSE(HasFailure());
    const std::size_t before = host->err().size();
    std::chrono::milliseconds back{0};
    const std::string seen = restart_and_wait(
        *host, {"--none-only"},
        {state_of("S", "BadSecurityPolicyRejected"), state_of("T", "BadSecurityPolicyRejected"), state_of("N", "Good")},
        back);
    EXPECT_NE(seen.find(state_of("S", "BadSecurityPolicyRejected")), std::string::npos) << seen << host->err();
    const std::string log = host->err().substr(before);
    for (const char* name : {"S", "T"}) {
        std::vector<std::string> failed;
        for (const std::string& line : lines_of(log, "OPCUA_RECONNECT_FAILED", name)) {
            if (status_in(line) == "BadSecurityPolicyRejected") {
                failed.push_back(line);
            }
        }
        ASSERT_EQ(failed.size(), 1u) << name << "\n" << log;
        EXPECT_NE(failed[0].find("offers no endpoint with security mode 3"), std::string::npos) << log;
    }
    EXPECT_EQ(host->finish(std::chrono::seconds(60)), 0);
}

} // namespace host_program_renewed_server_test
