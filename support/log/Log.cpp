// Log messages sent to the host.
#include "support/log/Log.h"

#include "host/api/Interfaces.h"
#include "support/numbers/IntegerText.h"

#include <limits>

namespace ZuvoSrv {

namespace {
// Keys for the positional parameters, indexed by nextParameterIndex_; add_value stops at
// maxParameters, so every index it reads is covered here.
constexpr const char* parameterKeys[Log::maxParameters] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// A null domain becomes the empty string, so send always has text to set on the message. The time
// raised is taken here, at construction, not when the message is sent.
Log::Log(Severity severity, const char* name, const char* domain) : domain_(domain == nullptr ? "" : domain)
{
    message_.set_severity(severity);
    message_.set_name(name);
    message_.set_time_raised(Timestamp::now());
}

Log::Log(Severity severity, const char* name, const Context& context) : Log(severity, name, context.domain())
{
    // Only the pointer is kept, so the Context must still exist when the destructor sends.
    this->context_ = &context;
}

Log::~Log() { send(); }

// Called from the destructor, so nothing may escape: every exception is swallowed below.
void Log::send() noexcept
{
    try {
        message_.set_domain(domain_.c_str());
        IZuvoSrvExtHost* const h = host();
        if (h == nullptr) {
            return;
        }
        // With a Context the message travels with it; otherwise a fresh Context carrying only the
        // domain is built for this one send.
        if (context_ != nullptr) {
            h->send_message(*context_, message_);
        } else {
            Context fresh;
            fresh.set_domain(domain_.c_str());
            h->send_message(fresh, message_);
        }
    } catch (...) {
        // A log message must never take its sender down; the host's answer is not needed.
    }
}

Log& Log::add_value(Value value)
{
    // Parameters beyond the tenth are dropped silently, and the Log is still returned so chained
    // calls keep working.
    if (nextParameterIndex_ < maxParameters) {
        message_.parameters().insert(parameterKeys[nextParameterIndex_], std::move(value));
        ++nextParameterIndex_;
    }
    return *this;
}

Log& Log::add_parameter(const char* text) { return add_value(text == nullptr ? Value{} : Value{text}); }

Log& Log::add_parameter(const std::string& text) { return add_value(Value{text}); }

Log& Log::add_parameter(std::int32_t value) { return add_value(Value{static_cast<int>(value)}); }

Log& Log::add_parameter(std::int64_t value) { return add_value(Value{value}); }

Log& Log::add_parameter(std::uint64_t value)
{
    // Values up to INT64_MAX keep a numeric type; 9223372036854775808 (2^63) is above it and is
    // stored as that decimal text.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return add_value(Value{static_cast<std::int64_t>(value)});
    }
    return add_value(Value{index_to_string(value)});
}

Log& Log::add_parameter(double value) { return add_value(Value{value}); }

Log& Log::add_parameter(bool value) { return add_value(Value{value}); }

Log& add_log(std::vector<std::shared_ptr<Log>>& logs, Severity severity, const char* name, const char* domain)
{
    return *logs.emplace_back(std::make_shared<Log>(severity, name, domain));
}

std::string severity_tag(Severity severity)
{
    switch (severity) {
    case Severity::Diagnostics: return "DD";
    case Severity::Verbose: return "VV";
    case Severity::Info: return "II";
    case Severity::Warning: return "WW";
    case Severity::Error: return "EE";
    case Severity::Critical: return "CC";
    default: return "II";
    }
}

} // namespace ZuvoSrv
