// Event: something that happened in the host: a payload (often a message or an alarm) with
// its name, domain, session and time of arrival.
#pragma once

#include "host/api/Session.h"
#include "host/api/Time.h"
#include "host/api/Value.h"

#include <optional>
#include <string>

namespace ZuvoSrv {

class Event {
public:
    Event() = default;

    Timestamp time_received() const { return timeReceived_; }
    void set_time_received(Timestamp t) { timeReceived_ = t; }
    // The session the event came from, or null when it has none.
    const Session* session() const { return session_ ? &*session_ : nullptr; }
    void set_session(const Session& session) { session_ = session; }
    void clear_session() { session_.reset(); }
    Value& payload() { return payload_; }
    const Value& payload() const { return payload_; }
    void set_payload(Value payload) { payload_ = std::move(payload); }
    const char* name() const { return name_.c_str(); }
    void set_name(const char* name) { name_ = name ? name : ""; }
    const char* domain() const { return domain_.c_str(); }
    void set_domain(const char* domain) { domain_ = domain ? domain : ""; }

    bool isset() const { return !name_.empty() || payload_.isset(); }

    friend bool operator==(const Event& a, const Event& b);
    friend bool operator!=(const Event& a, const Event& b) { return !(a == b); }
    // Order: time received, name, domain, session id, payload.
    friend bool operator<(const Event& a, const Event& b);
    friend bool operator<=(const Event& a, const Event& b) { return !(b < a); }
    friend bool operator>(const Event& a, const Event& b) { return b < a; }
    friend bool operator>=(const Event& a, const Event& b) { return !(a < b); }

private:
    Timestamp timeReceived_;
    std::optional<Session> session_;
    Value payload_;
    std::string name_;
    std::string domain_;
};

} // namespace ZuvoSrv
