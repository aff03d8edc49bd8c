/*
 * Stands in for the host in tests. Configuration lives in a ConfigStore that set_config_json
 * replaces as a whole, and read_config and write_config go through that store while recording each
 * access. Registrations, log messages, reads and writes are appended to vectors under mutex_, and
 * the accessors return copies taken under the same lock. Operations that record nothing answer
 * HMI_E_NOT_IMPLEMENTED.
 */
#include "hostprogram/testing/TestHost.h"

#include <stdexcept>

namespace ZuvoSrv {

TestHost::TestHost(std::string_view configJson)
{
    // A refused text turns into std::invalid_argument carrying the parser's message, so a test
    // fails at construction.
    std::string error;
    if (!set_config_json(configJson, error)) {
        throw std::invalid_argument(error);
    }
}

bool TestHost::set_config_json(std::string_view json, std::string& error)
{
    auto root = ConfigStore::from_json_text(json, error);
    // Returning before replace leaves the previous configuration untouched when the text is
    // refused.
    if (!root) {
        return false;
    }
    config_.replace(std::move(*root));
    return true;
}

void TestHost::set_write_result(int code)
{
    std::lock_guard lock(mutex_);
    writeResult_ = code;
}

size_t TestHost::report_all_entries(IZuvoSrvConfigListener& listener, const Context& context)
{
    // The paths are taken first and no TestHost lock is held during the calls, so a listener can
    // call read_config or write_config from its handler without deadlock. An empty store makes no
    // calls and returns 0.
    auto paths = config_.entry_paths();
    for (const auto& p : paths) {
        listener.handle_config_changed(context, p.c_str());
    }
    return paths.size();
}

std::vector<TestHost::Registration> TestHost::registrations() const
{
    std::lock_guard lock(mutex_);
    return registrations_;
}
std::vector<std::string> TestHost::config_reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}
std::vector<TestHost::ConfigWrite> TestHost::config_writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}
std::vector<TestHost::LogRecord> TestHost::messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}
ResultPair TestHost::host_version(Value& version)
{
    // The same fixed text every time, with a success result.
    version = Value("zuvo-test-host");
    return ResultPair();
}
ResultPair TestHost::send_event(const Context&, const Event&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }
ResultPair TestHost::send_alarm(const Context&, const Alarm&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }
ResultPair TestHost::send_message(const Context& context, const Message& message)
{
    std::lock_guard lock(mutex_);
    // The Context's domain is stored with the message so tests can tell which extension logged it.
    messages_.push_back(LogRecord{context.domain(), message});
    return ResultPair();
}
ResultPair TestHost::localize(const Context&, const ILocalizable&, String&)
{
    return ResultPair(HMI_E_NOT_IMPLEMENTED);
}
ResultPair TestHost::execute_request(const Context&, CommandGroup&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }
ResultPair TestHost::unregister_listener(const Context&, IZuvoSrvListener*)
{
    return ResultPair(HMI_E_NOT_IMPLEMENTED);
}
ResultPair TestHost::register_listener_with_settings(const Context& context, IZuvoSrvListener* listener,
                                                     const Value& settings)
{
    // A null listener is refused before anything is recorded.
    if (!listener) {
        return ResultPair(HMI_E_INVALID_POINTER);
    }
    std::lock_guard lock(mutex_);
    // The settings are stored with withSettings set, unlike register_listener, which stores an
    // empty Value.
    registrations_.push_back(Registration{listener, listener->type(), true, settings, context.domain()});
    return ResultPair();
}
ResultPair TestHost::register_listener(const Context& context, IZuvoSrvListener* listener)
{
    if (!listener) {
        return ResultPair(HMI_E_INVALID_POINTER);
    }
    std::lock_guard lock(mutex_);
    registrations_.push_back(Registration{listener, listener->type(), false, Value(), context.domain()});
    return ResultPair();
}
ResultPair TestHost::list_config(const Context&, const char*, Value&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }
ResultPair TestHost::remove_config(const Context&, const char*) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }
ResultPair TestHost::rename_config(const Context&, const char*, const char*)
{
    return ResultPair(HMI_E_NOT_IMPLEMENTED);
}
ResultPair TestHost::config_schema(const Context&, const char*, Value&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }

int TestHost::write_config(const Context&, const char* path, const Value& value)
{
    // A null path is stored and recorded as the empty string.
    std::string p = path ? path : "";
    int result;
    {
        // The code is copied under the lock, which is released before config_.write, so the store
        // is never written under mutex_.
        std::lock_guard lock(mutex_);
        result = writeResult_;
    }
    // After set_write_result(5), the store is skipped, writes_ gets {path, value, 5}, and 5 is
    // returned.
    if (result == 0) {
        result = config_.write(p, value);
    }
    std::lock_guard lock(mutex_);
    // Every write is recorded, whether it was stored or not, together with its result.
    writes_.push_back(ConfigWrite{p, value, result});
    return result;
}

Value TestHost::read_config(const Context&, const char* path)
{
    std::string p = path ? path : "";
    {
        std::lock_guard lock(mutex_);
        // The read is recorded before the store is consulted, and the lock is released before
        // config_.read.
        reads_.push_back(p);
    }
    return config_.read(p);
}

ResultPair TestHost::data_directory(const Context&, String&) { return ResultPair(HMI_E_NOT_IMPLEMENTED); }

} // namespace ZuvoSrv
