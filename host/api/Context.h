// Context: the host's call context (domain and session), passed into every listener call.
#pragma once

#include "host/api/Session.h"

#include <memory>
#include <string>

namespace ZuvoSrv {

// Cheap to copy: the session is shared between copies and never changed in place.
class Context {
public:
    Context() = default;
    explicit Context(const char* domain) { set_domain(domain); }

    // Never null.
    const char* domain() const { return domain_.c_str(); }
    void set_domain(const char* domain) { domain_ = domain ? domain : ""; }

    // The session of the call; an unset Session when the call has none.
    const Session& session() const;
    void set_session(const Session& session) { session_ = std::make_shared<const Session>(session); }

private:
    std::string domain_;
    std::shared_ptr<const Session> session_;
};

} // namespace ZuvoSrv
