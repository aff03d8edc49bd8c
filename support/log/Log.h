// ZuvoSrv::Log: one log message under construction, with positional parameters "0".."9",
// sent to the host (send-message operation) when it is destroyed.
#pragma once

#include "host/api/Context.h"
#include "host/api/Enums.h"
#include "host/api/Message.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Belongs to the thread that builds it; a shared Log (std::make_shared<Log>) is sent by the
// thread that releases the last holder. Without a host pointer (before initialize_api) it is
// dropped silently.
class Log {
public:
    static constexpr std::uint64_t maxParameters = 10;

    // The domain text is copied.
    Log(Severity severity, const char* name, const char* domain);
    // Sends with this Context, which must outlive the Log; the domain is the Context's.
    Log(Severity severity, const char* name, const Context& context);
    ~Log();

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Parameters after the tenth are ignored. A null text stores a null value.
    Log& add_parameter(const char* text);
    Log& add_parameter(const std::string& text);
    Log& add_parameter(std::int32_t value);
    Log& add_parameter(std::int64_t value);
    // At most INT64_MAX as int64, above that as its decimal text.
    Log& add_parameter(std::uint64_t value);
    Log& add_parameter(double value);
    Log& add_parameter(bool value);
    // Other integer types: signed as int64, unsigned as unsigned 64-bit.
    template <std::integral T>
    requires(!std::same_as<T, bool>) Log& add_parameter(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            return add_parameter(static_cast<std::int64_t>(value));
        } else {
            return add_parameter(static_cast<std::uint64_t>(value));
        }
    }

    const Message& message() const { return message_; }

private:
    Log& add_value(Value value);
    void send() noexcept;

    Message message_;
    std::uint64_t nextParameterIndex_ = 0;
    const Context* context_ = nullptr; // not owned
    std::string domain_;
};

// Creates a shared Log and appends it to the vector. Destroying the vector releases the logs
// front to back, so logs without other holders are sent in the order they were added.
Log& add_log(std::vector<std::shared_ptr<Log>>& logs, Severity severity, const char* name, const char* domain);

// "DD", "VV", "II", "WW", "EE", "CC" for Diagnostics..Critical; "II" for any other number.
std::string severity_tag(Severity severity);

} // namespace ZuvoSrv
