// Helpers of the security tests: a temporary working directory for the PKI store, a host that
// records configuration writes (and can run a hook inside one, the way a host delivers a notice
// on the writing thread), security entries, and short client keys that keep the tests fast.
#pragma once

#include "connections/connection/UaHmiNamespaceConnection.h"
#include "host/api/Message.h"
#include "tests/connections/ConnectionTestSupport.h"
#include "uaclient/security/CertificateBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ZuvoTest {

// Test keys: long enough for every policy of the peer, short enough to generate quickly.
constexpr int kTestKeyBits = 2048;

constexpr const char* kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
constexpr const char* kBasic128Rsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";
constexpr const char* kAes128Sha256RsaOaep = "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";

// Makes a fresh temporary folder the working directory for the scope and removes it afterwards.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory()
    {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/zuvo-security-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            folder_ = pattern;
            std::filesystem::current_path(folder_);
        }
    }
    ~ScopedWorkingDirectory()
    {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, error);
        }
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    bool ok() const { return !folder_.empty(); }
    std::filesystem::path path() const { return folder_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

// A TreeConfigHost that records the path of every configuration write, can refuse writes, and
// can run a hook inside write_config.
class RecordingConfigHost : public TreeConfigHost {
public:
    int write_config(const ZuvoSrv::Context& context, const char* path, const ZuvoSrv::Value& value) override
    {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(writesMutex);
            writePaths.emplace_back(path);
            hook = onWrite;
            if (refuseWrites) {
                return ZuvoSrv::HMI_E_FAIL;
            }
        }
        const int result = TreeConfigHost::write_config(context, path, value);
        if (hook) {
            hook(path);
        }
        return result;
    }
    std::vector<std::string> writes()
    {
        std::lock_guard lock(writesMutex);
        return writePaths;
    }
    void clear_writes()
    {
        std::lock_guard lock(writesMutex);
        writePaths.clear();
    }
    std::string text_at(const std::string& path)
    {
        const ZuvoSrv::Value value = read_config(ZuvoSrv::Context(), path.c_str());
        return value.type() == ZuvoSrv::ValueType::String ? value.as_string() : std::string();
    }

    // Log messages arrive here while a ScopedLogHost names this host.
    ZuvoSrv::ResultPair send_message(const ZuvoSrv::Context& context, const ZuvoSrv::Message& message) override
    {
        std::string text = message.name();
        for (auto it = message.parameters().begin(); it != message.parameters().end(); ++it) {
            text += " | " + it->as_string();
        }
        std::lock_guard lock(writesMutex);
        logNames.emplace_back(message.name());
        logTexts.push_back(std::move(text));
        logDomains.emplace_back(context.domain());
        return {};
    }
    // The domain of each message's context, in the order of log_texts().
    std::vector<std::string> log_domains()
    {
        std::lock_guard lock(writesMutex);
        return logDomains;
    }
    // Each message as "<name> | <parameter 0> | <parameter 1> ...".
    std::vector<std::string> log_texts()
    {
        std::lock_guard lock(writesMutex);
        return logTexts;
    }
    std::vector<std::string> logs()
    {
        std::lock_guard lock(writesMutex);
        return logNames;
    }
    std::size_t count_logs(const std::string& name)
    {
        const std::vector<std::string> names = logs();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    std::mutex writesMutex;
    std::vector<std::string> writePaths;
    std::vector<std::string> logNames;
    std::vector<std::string> logTexts;
    std::vector<std::string> logDomains;
    std::function<void(const std::string&)> onWrite;
    bool refuseWrites = false;
};

// Sends the process's log messages to `host` for the scope (declare it after the host).
class ScopedLogHost {
public:
    explicit ScopedLogHost(ZuvoSrv::IZuvoSrvExtHost& host) { ZuvoSrv::initialize_api(&host); }
    ~ScopedLogHost() { ZuvoSrv::initialize_api(nullptr); }
    ScopedLogHost(const ScopedLogHost&) = delete;
    ScopedLogHost& operator=(const ScopedLogHost&) = delete;
};

inline ZuvoSrv::Value secured_entry(int mode, const std::string& policy, bool acceptAll = false)
{
    ZuvoSrv::Value v(ZuvoSrv::ValueType::Struct);
    v.insert("securityMode", ZuvoSrv::Value(mode));
    v.insert("policyMode", ZuvoSrv::Value(policy));
    v.insert("acceptAllServerCertificates", ZuvoSrv::Value(acceptAll));
    return v;
}

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
        std::fclose(file);
    }
    return bytes;
}

inline unsigned mode_of(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0xFFFFu;
}

// A self-signed certificate with its key, for pinning, trusted folders and configured pairs.
struct TestCertificate {
    UaPkiCertificate certificate;
    UaPkiPrivateKey key;
};

inline TestCertificate make_test_certificate(const std::string& name, std::int64_t validSeconds = 3600)
{
    const UaPkiRsaKeyPair keys = UaPkiRsaKeyPair::generate(kTestKeyBits);
    UaPkiCertificateInfo info;
    info.uri = "urn:test:" + name;
    info.dnsNames = {"localhost"};
    info.validTime = validSeconds;
    UaPkiIdentity subject;
    subject.commonName = name;
    subject.organization = "Test";
    return {build_certificate(info, subject, keys.public_key(), subject, keys.private_key()), keys.private_key()};
}

} // namespace ZuvoTest
