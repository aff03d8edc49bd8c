#include "extension/core/ZuvoOpcUa.h"

#include "extension/core/StatusCodeNames.h"
#include "support/log/Log.h"
#include "uaclient/client/UaPlatform.h"

#include <iostream>

namespace ZuvoOpcUa {

namespace {

// The configuration listener's settings: one record asking for every path.
ZuvoSrv::Value config_listener_settings()
{
    ZuvoSrv::Value record(ZuvoSrv::ValueType::Struct);
    record.insert("flags", ZuvoSrv::Value(240));
    ZuvoSrv::Value paths(ZuvoSrv::ValueType::Vector);
    paths << ZuvoSrv::Value("*");
    record.insert("paths", std::move(paths));
    ZuvoSrv::Value settings(ZuvoSrv::ValueType::Vector);
    settings << record;
    return settings;
}

// The extension's timer service: two workers; a handler's escaped exception goes to stderr.
std::shared_ptr<ZuvoSrv::TimerService> make_extension_timer_service()
{
    return std::make_shared<ZuvoSrv::TimerService>(
        2, [](const std::string& text) { std::cerr << "ZuvoOpcUa: " << text << '\n'; });
}

} // namespace

ZuvoOpcUa::ZuvoOpcUa(ZuvoSrv::IZuvoSrvExtHost* hostObject)
    : timerService_(make_extension_timer_service()), host_(hostObject),
      symbolLists_(SymbolListService::Sources{[this] { return connection_set(); }, [this] { return worker_group(); },
                                              [this] { return timer_service(); }})
{
}

ZuvoOpcUa::~ZuvoOpcUa()
{
    // Normally done by handle_shutdown already; a host that destroys without the notice still
    // gets no worker outliving the object: a running symbol-list pass gives up, no retry timer
    // fires into a half-destroyed object, and every worker is joined (a stopped connection's
    // waits on servers end at once, so this join is short).
    symbolLists_.stop();
    stop_connections();
    stop_timer_service();
    stop_workers_and_platform(true);
}

std::shared_ptr<ZuvoSrv::TimerService> ZuvoOpcUa::timer_service() const
{
    std::lock_guard lock(connectionSetMutex_);
    return timerService_;
}

void ZuvoOpcUa::stop_timer_service()
{
    // Not under connectionSetMutex: the stop joins the service's workers, whose retry handlers
    // look up the worker group.
    if (const std::shared_ptr<ZuvoSrv::TimerService> timers = timer_service()) {
        timers->stop(5000, false);
    }
}

void ZuvoOpcUa::stop_connections()
{
    if (const std::shared_ptr<MultiConnectionHelper> connections = connection_set()) {
        connections->shutdown();
    }
}

std::shared_ptr<MultiConnectionHelper> ZuvoOpcUa::connection_set() const
{
    std::lock_guard lock(connectionSetMutex_);
    return connectionSet_;
}

std::shared_ptr<WorkerGroup> ZuvoOpcUa::worker_group() const
{
    std::lock_guard lock(connectionSetMutex_);
    return workers_;
}

void ZuvoOpcUa::stop_workers_and_platform(bool joinAll)
{
    std::shared_ptr<WorkerGroup> group;
    {
        std::lock_guard lock(connectionSetMutex_);
        group = workers_;
    }
    bool ended = true;
    if (group && !group->close_and_wait(kWorkerWaitLimit)) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OPCUA_WORKERS_STILL_RUNNING", context_)
            .add_parameter(static_cast<std::uint64_t>(group->running()));
        ended = false;
    }
    if (group && joinAll) {
        group->close_and_join();
        ended = true;
    }
    bool releasePlatform = false;
    {
        std::lock_guard lock(connectionSetMutex_);
        // The platform goes once no worker uses it any more (else the destructor releases it).
        releasePlatform = platformStarted_ && ended;
        platformStarted_ = platformStarted_ && !ended;
    }
    if (releasePlatform) {
        UaClientSdk::UaPlatform::cleanup();
    }
}

ZuvoSrv::ResultPair ZuvoOpcUa::init(ZuvoSrv::Context ctx)
{
    context_ = ctx;
    symbolLists_.begin(context_);
    // The connection set exists before the configuration listener is registered: the host may
    // report the sections on its own thread as soon as the registration is made, and a notice
    // that found no connection set would be lost.
    try {
        {
            std::lock_guard lock(connectionSetMutex_);
            if (timerService_->is_stopped()) {
                // Its workers may not start (a process limit): then this init fails, and the next
                // one tries again.
                timerService_ = make_extension_timer_service();
            }
            if (!platformStarted_) {
                (void)UaClientSdk::UaPlatform::init(); // reference counted; its result is not examined
                platformStarted_ = true;
            }
            if (!workers_ || workers_->is_closed()) {
                workers_ = std::make_shared<WorkerGroup>([domain =
                                                              std::string(context_.domain())](const std::string& text) {
                    ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_WORKER_FAILED", domain.c_str()).add_parameter(text);
                });
            }
        }
        // The connection set reads the four sections now; connections come up through the
        // configuration notices, so connecting all at once starts nothing yet.
        auto connections = std::make_shared<MultiConnectionHelper>(context_, host_, workers_);
        connections->set_server_change_handler([this](const std::string& name) { server_changed(name); });
        // A namespace that a symbol-list pass left out while it connected is described once it has.
        connections->set_connect_finished_observer(
            [this](const std::string& name, std::uint32_t status) { symbolLists_.connect_finished(name, status); });
        {
            std::lock_guard lock(connectionSetMutex_);
            connectionSet_ = connections;
        }
        connections->start_connect_all(context_, true);
    } catch (const std::exception& error) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_INIT_FAILED", context_).add_parameter(error.what());
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_FAIL);
    }
    // Before the request listener is registered: requests read the list from then on.
    symbolLists_.reset_list();
    if (host_ != nullptr) {
        // Registration results are not examined: the host reports its own failures.
        host_->register_listener(context_, static_cast<ZuvoSrv::IZuvoSrvShutdownListener*>(this));
        host_->register_listener(context_, static_cast<ZuvoSrv::IZuvoSrvRequestListener*>(this));
        host_->register_listener_with_settings(context_, static_cast<ZuvoSrv::IZuvoSrvConfigListener*>(this),
                                               config_listener_settings());
    }
    return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
}

ZuvoSrv::String ZuvoOpcUa::error_text(uint32_t code) { return ZuvoSrv::String(status_code_text(code)); }

ZuvoSrv::ErrorValue ZuvoOpcUa::handle_shutdown(ZuvoSrv::Context)
{
    symbolLists_.stop();
    // Calls and connects waiting on a server end now, so that neither the pass, nor a request
    // still running on a host thread, nor a worker waits for a silent server's time-outs.
    stop_connections();
    // Wait until a running symbol-list pass has let go of the list.
    symbolLists_.wait_for_pass();
    stop_timer_service();
    stop_workers_and_platform(false);
    return ZuvoSrv::HMI_E_SUCCESS;
}

void ZuvoOpcUa::server_changed(const std::string& namespaceName)
{
    if (symbolLists_.is_stopping()) {
        return;
    }
    symbolCommands_.forget_namespace_paths(namespaceName);
    symbolLists_.forget_namespace(namespaceName);
    symbolLists_.start_pass();
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_begin_update(ZuvoSrv::Context)
{
    return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_end_update(ZuvoSrv::Context)
{
    return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_reloaded(ZuvoSrv::Context)
{
    return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
}

} // namespace ZuvoOpcUa
