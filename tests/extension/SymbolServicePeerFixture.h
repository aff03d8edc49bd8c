// A fixture for the symbol-list service beside a connection set against the suite's node-opcua
// peer, wired as the main object wires them, but without a timer service: nothing is retried on
// the clock.
#pragma once

#include "connections/set/MultiConnectionHelper.h"
#include "connections/workers/WorkerGroup.h"
#include "extension/symbols/SymbolListService.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/uaclient/client/PeerSuite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoTest {

class SymbolServicePeerFixture : public UaTest::PeerSuite {
protected:
    // `compiling` (may be empty) is called on the thread that compiles a namespace's part, right
    // before the compile; `getSchemaWaitLimit` bounds a "GetSchema"'s wait for its namespace's
    // description.
    explicit SymbolServicePeerFixture(
        std::function<void(const std::string&)> compiling = {},
        std::chrono::milliseconds getSchemaWaitLimit = ZuvoOpcUa::SymbolListService::kGetSchemaWaitLimit)
        : service_{ZuvoOpcUa::SymbolListService::Sources{[this] { return set_; }, [this] { return workers_; },
                                                         [] { return std::shared_ptr<ZuvoSrv::TimerService>(); },
                                                         std::move(compiling)},
                   getSchemaWaitLimit}
    {
    }

    void TearDown() override
    {
        service_.stop();
        if (set_) {
            set_->shutdown();
        }
        service_.wait_for_pass();
        workers_->close_and_join();
        ZuvoSrv::initialize_api(nullptr);
    }

    // The host's entries of `namespaces` (name, endpoint) with connection "Con1", security "Sec1"
    // and advanced "Adv1" (`advanced`), the service begun with an empty list, and the connection
    // set, told of no section yet and telling the service of nothing.
    void configure(const std::vector<std::pair<std::string, std::string>>& namespaces,
                   const ZuvoSrv::Value& advanced = advanced_entry_from("SchemaTest"))
    {
        ZuvoSrv::initialize_api(&host_);
        for (const auto& [name, endpoint] : namespaces) {
            host_.set("namespaces::" + name, namespace_entry(endpoint));
        }
        host_.set("connectionSettings::Con1", connection_entry(10000));
        host_.set("securitySettings::Sec1", security_entry());
        host_.set("advancedSettings::Adv1", advanced);
        service_.begin(context_);
        service_.reset_list();
        set_ = std::make_shared<ZuvoOpcUa::MultiConnectionHelper>(context_, &host_, workers_);
    }

    // The set tells the service of every finished connect, as the main object has it.
    void tell_service_of_connects()
    {
        set_->set_connect_finished_observer(
            [this](const std::string& name, std::uint32_t status) { service_.connect_finished(name, status); });
    }

    ZuvoSrv::Context context_;
    TreeConfigHost host_;
    std::shared_ptr<ZuvoOpcUa::WorkerGroup> workers_ = std::make_shared<ZuvoOpcUa::WorkerGroup>();
    std::shared_ptr<ZuvoOpcUa::MultiConnectionHelper> set_;
    ZuvoOpcUa::SymbolListService service_;
};

} // namespace ZuvoTest
