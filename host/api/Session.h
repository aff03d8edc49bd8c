// Session: the host's client session that a call or an event belongs to.
#pragma once

#include "host/api/Enums.h"

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Texts are never null; an empty id means "no session".
class Session {
public:
    Session() = default;

    const char* id() const { return id_.c_str(); }
    void set_id(const char* id) { id_ = id ? id : ""; }
    const char* user() const { return user_.c_str(); }
    void set_user(const char* user) { user_ = user ? user : ""; }
    // Locale name such as "en-US"; "" for the host's default.
    const char* locale() const { return locale_.c_str(); }
    void set_locale(const char* locale) { locale_ = locale ? locale : ""; }
    uint32_t socket_id() const { return socketId_; }
    void set_socket_id(uint32_t id) { socketId_ = id; }
    EndpointInfo endpoint_info() const { return endpointInfo_; }
    void set_endpoint_info(EndpointInfo info) { endpointInfo_ = info; }

    bool isset() const { return !id_.empty(); }

    friend bool operator==(const Session&, const Session&) = default;

private:
    std::string id_;
    std::string user_;
    std::string locale_;
    uint32_t socketId_ = 0;
    EndpointInfo endpointInfo_ = EndpointInfo::None;
};

} // namespace ZuvoSrv
