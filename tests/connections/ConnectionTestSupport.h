// Helpers of the connection tests: configuration entries for a TreeConfigHost, loopback ports
// that refuse or never answer, and polling.
#pragma once

#include "connections/config/MultiConnectionConfiguration.h"
#include "host/api/Value.h"
#include "tests/connections/TreeConfigHost.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <thread>

namespace ZuvoTest {

inline ZuvoSrv::Value namespace_entry(const std::string& endpoint, const char* connection = "Con1",
                                      const char* security = "Sec1", const char* advanced = "Adv1")
{
    ZuvoSrv::Value v(ZuvoSrv::ValueType::Struct);
    v.insert("endpoint", ZuvoSrv::Value(endpoint));
    v.insert("connection", ZuvoSrv::Value(connection));
    v.insert("security", ZuvoSrv::Value(security));
    v.insert("advanced", ZuvoSrv::Value(advanced));
    return v;
}

// Loads the four sections, as the connection set does once each has been reported.
inline void load_sections(ZuvoOpcUa::MultiConnectionConfiguration& config, const ZuvoSrv::Context& context)
{
    config.load_namespaces(context);
    config.load_connection_settings(context);
    config.load_advanced_settings(context);
    config.load_security_settings(context);
}

inline ZuvoSrv::Value connection_entry(std::int64_t connectMs, std::int64_t readMs = 5000)
{
    ZuvoSrv::Value v(ZuvoSrv::ValueType::Struct);
    v.insert("connectionTimeout", ZuvoSrv::Value(ZuvoSrv::Timespan::from_milliseconds(connectMs)));
    v.insert("readTimeout", ZuvoSrv::Value(ZuvoSrv::Timespan::from_milliseconds(readMs)));
    return v;
}

inline ZuvoSrv::Value security_entry(int securityMode = 1)
{
    ZuvoSrv::Value v(ZuvoSrv::ValueType::Struct);
    v.insert("securityMode", ZuvoSrv::Value(securityMode));
    v.insert("policyMode", ZuvoSrv::Value("http://opcfoundation.org/UA/SecurityPolicy#None"));
    return v;
}

inline ZuvoSrv::Value advanced_entry(const char* doublePoint = "..")
{
    ZuvoSrv::Value v(ZuvoSrv::ValueType::Struct);
    v.insert("doublePointReplacement", ZuvoSrv::Value(doublePoint));
    return v;
}

// An advanced settings entry whose namespace is described from the node ns=1;s=`identifier`.
inline ZuvoSrv::Value advanced_entry_from(const char* identifier)
{
    ZuvoSrv::Value start(ZuvoSrv::ValueType::Struct);
    start.insert("identifierType", ZuvoSrv::Value(1));
    start.insert("namespaceIndex", ZuvoSrv::Value(1));
    start.insert("stringIdentifier", ZuvoSrv::Value(identifier));
    ZuvoSrv::Value v = advanced_entry();
    v.insert("startPoint", std::move(start));
    return v;
}

// A loopback port that accepts connections into its backlog but never answers: a connect to it
// runs into its time-out. closed_port() gives a port with nobody listening.
class SilentListener {
public:
    SilentListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 16) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { close(); }
    // Stops listening: connections still waiting to be accepted are reset.
    void close()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port); }
    // Whether a client has connected (and now waits for its handshake to be answered).
    bool has_waiting_connection() const
    {
        pollfd entry{fd, POLLIN, 0};
        return fd >= 0 && ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
    }

    int fd = -1;
    int port = 0;
};

inline std::string closed_port_url()
{
    int port = 0;
    {
        SilentListener listener;
        port = listener.port;
    }
    return "opc.tcp://127.0.0.1:" + std::to_string(port);
}

// Polls until the condition holds or the limit passes; the last answer.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace ZuvoTest
