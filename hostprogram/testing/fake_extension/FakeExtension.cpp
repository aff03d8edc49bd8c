// A minimal extension for the host program's tests. It registers like the real extension and
// answers a few test commands:
//   "Echo"        read value := write value
//   "ReadConfig"  read value := the host's configuration value at the command's path
//   "WriteConfig" writes the write value at the command's path; extension result := the answer
//   "Notices"     read value := {"paths": [...], "onHostCall": bool}: configuration notices so
//                 far (a change as its path, "removed <path>", "renamed <old> to <new>"), and
//                 whether one arrived while the extension was inside a call to the host
//   "Diagnostics" read value := {"diag_namespaces": {name: {"state": "Good"|"BadNotConnected",
//                 "name": name}}}: a namespace is "Good" once a notice for it has arrived
//   "Throw"       throws (the host must survive the listener's failure report)
//   "Thread"      read value := {"id": n, "name": "..."}: the thread the group runs on
//   "HoldDescriptors"    opens /dev/null until the process has no descriptor left and keeps
//                        them; read value := how many it opened
//   "ReleaseDescriptors" closes them again
//   anything else extension result 0x10007
#include "host/api/ZuvoSrvExt.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace ZuvoSrv;

namespace {

thread_local bool insideHostCall = false;

struct HostCall {
    HostCall() { insideHostCall = true; }
    ~HostCall() { insideHostCall = false; }
};

class FakeExtension final : public IZuvoSrvExt,
                            public IZuvoSrvRequestListener,
                            public IZuvoSrvShutdownListener,
                            public IZuvoSrvConfigListener {
public:
    explicit FakeExtension(IZuvoSrvExtHost* h) : host_(h) {}
    ~FakeExtension() override { log(Severity::Info, "RELEASED"); }

    ResultPair init(Context context) override
    {
        context_ = context;
        HostCall call;
        host_->register_listener(context, static_cast<IZuvoSrvShutdownListener*>(this));
        host_->register_listener(context, static_cast<IZuvoSrvRequestListener*>(this));
        Value record(ValueType::Struct);
        record.insert("flags", 240);
        record.insert("paths", Value(ValueType::Vector)) << Value("*");
        Value settings(ValueType::Vector);
        settings << record;
        host_->register_listener_with_settings(context, static_cast<IZuvoSrvConfigListener*>(this), settings);
        return ResultPair();
    }

    String error_text(uint32_t code) override
    {
        if (code == 0) {
            return String("Good");
        }
        if (code == 0x80340000u) {
            return String("BadNodeIdUnknown");
        }
        return String(std::to_string(code));
    }

    void handle_request(Context context, CommandGroup& commands) override
    {
        for (auto it = commands.begin_vector(); it != commands.end_vector(); ++it) {
            Command& c = *it;
            c.set_processed_start(Timestamp::now());
            std::string mapping = c.mapping();
            if (mapping == "Echo") {
                c.set_read_value(*c.write_value());
                c.set_extension_result(0);
            } else if (mapping == "ReadConfig") {
                HostCall call;
                c.set_read_value(host_->read_config(context, c.path()));
                c.set_extension_result(0);
            } else if (mapping == "WriteConfig") {
                HostCall call;
                c.set_extension_result(static_cast<uint32_t>(host_->write_config(context, c.path(), *c.write_value())));
            } else if (mapping == "Notices") {
                std::lock_guard lock(mutex_);
                Value v(ValueType::Struct);
                Value& paths = v.insert("paths", Value(ValueType::Vector));
                for (const auto& p : notices_) {
                    paths << Value(p);
                }
                v.insert("onHostCall", noticeOnHostCall_);
                c.set_read_value(v);
                c.set_extension_result(0);
            } else if (mapping == "Diagnostics") {
                Value all(ValueType::Map);
                Value namespaces;
                {
                    HostCall call;
                    namespaces = host_->read_config(context, "namespaces");
                }
                std::lock_guard lock(mutex_);
                for (auto n = namespaces.begin(); n != namespaces.end(); ++n) {
                    std::string path = std::string("namespaces::") + n.name();
                    bool seen = std::find(notices_.begin(), notices_.end(), path) != notices_.end();
                    Value entry(ValueType::Struct);
                    entry.insert("state", seen ? "Good" : "BadNotConnected");
                    entry.insert("name", n.name());
                    all.insert(n.name(), std::move(entry));
                }
                Value answer(ValueType::Struct);
                answer.insert("diag_namespaces", std::move(all));
                c.set_read_value(answer);
                c.set_extension_result(0);
            } else if (mapping == "Thread") {
                char name[16] = {};
                (void)pthread_getname_np(pthread_self(), name, sizeof name);
                Value answer(ValueType::Struct);
                answer.insert("id", Value(static_cast<int64_t>(gettid())));
                answer.insert("name", Value(name));
                c.set_read_value(answer);
                c.set_extension_result(0);
            } else if (mapping == "HoldDescriptors") {
                std::lock_guard lock(mutex_);
                for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
                     fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
                    held_.push_back(fd);
                }
                c.set_read_value(Value(static_cast<int64_t>(held_.size())));
                c.set_extension_result(0);
            } else if (mapping == "ReleaseDescriptors") {
                std::lock_guard lock(mutex_);
                for (const int fd : held_) {
                    ::close(fd);
                }
                held_.clear();
                c.set_extension_result(0);
            } else if (mapping == "Throw") {
                throw std::runtime_error("fake extension failure");
            } else if (mapping == "Fail") {
                c.set_extension_result(0x80340000u);
                c.set_result_string("node unknown");
            } else {
                c.set_extension_result(0x10007);
            }
            c.set_processed_end(Timestamp::now());
        }
    }

    ErrorValue handle_shutdown(Context) override
    {
        log(Severity::Info, "SHUTDOWN");
        return HMI_E_SUCCESS;
    }

    ResultPair handle_config_begin_update(Context) override { return ResultPair(); }
    ResultPair handle_config_end_update(Context) override { return ResultPair(); }
    ResultPair handle_config_reloaded(Context) override { return ResultPair(); }
    ResultPair handle_config_changed(Context, const char* path) override
    {
        std::lock_guard lock(mutex_);
        notices_.emplace_back(path ? path : "");
        if (insideHostCall) {
            noticeOnHostCall_ = true;
        }
        return ResultPair();
    }
    ResultPair handle_config_removed(Context, const char* path) override
    {
        std::lock_guard lock(mutex_);
        notices_.push_back(std::string("removed ") + (path ? path : ""));
        return ResultPair();
    }
    ResultPair handle_config_renamed(Context, const char* oldPath, const char* newPath) override
    {
        std::lock_guard lock(mutex_);
        notices_.push_back(std::string("renamed ") + (oldPath ? oldPath : "") + " to " + (newPath ? newPath : ""));
        return ResultPair();
    }

private:
    void log(Severity severity, const char* name)
    {
        Message m(severity, name, "FakeExtension");
        m.parameters().insert("0", Value(context_.domain()));
        HostCall call;
        host_->send_message(context_, m);
    }

    IZuvoSrvExtHost* host_;
    Context context_;
    std::mutex mutex_;
    std::vector<std::string> notices_;
    bool noticeOnHostCall_ = false;
    std::vector<int> held_; // descriptors taken by "HoldDescriptors"
};

} // namespace

extern "C" __attribute__((visibility("default"))) int ext_interface(IZuvoSrvExtHost* h, IZuvoSrvExt** ext,
                                                                    double* version)
{
    if (!ext || !version) {
        return 0;
    }
    initialize_api(h);
    *ext = new FakeExtension(h);
    *version = 16.0;
    return 0;
}
