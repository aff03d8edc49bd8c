// A fixture for symbol commands through the main object against the node-opcua peer: one peer
// for the suite, namespace "A" configured and connected before each test, groups run in turn.
#pragma once

#include "extension/core/ZuvoOpcUa.h"
#include "tests/connections/PeerTestSupport.h"
#include "tests/uaclient/client/PeerSuite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ZuvoTest {

// One command of a group. The mapping and path pointers must stay valid until run returns. A write
// value that is left unset makes the command a read.
struct Request {
    const char* mapping;
    const char* path;
    ZuvoSrv::Value write;
    std::uint32_t options = 0;
};

class SymbolCommandTest : public UaTest::PeerSuite {
protected:
    // Returns early if the peer suite skipped or failed. Otherwise it sets the four entries,
    // initialises, reports each entry as changed, and waits up to 60 s for "A" to connect, so each
    // test starts with A connected.
    void SetUp() override
    {
        PeerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        host_.set("namespaces::A", ZuvoTest::namespace_entry(peer->url()));
        host_.set("connectionSettings::Con1", ZuvoTest::connection_entry(2000));
        host_.set("advancedSettings::Adv1", advanced_settings());
        host_.set("securitySettings::Sec1", ZuvoTest::security_entry());
        ASSERT_TRUE(extension_->init(ZuvoSrv::Context()).ok());
        for (const char* path :
             {"namespaces::A", "connectionSettings::Con1", "advancedSettings::Adv1", "securitySettings::Sec1"}) {
            ASSERT_TRUE(extension_->handle_config_changed(ZuvoSrv::Context(), path).ok()) << path;
        }
        ASSERT_TRUE(eventually([&] { return extension_->connection_set()->find_connection("A")->is_connected(); },
                               std::chrono::seconds(60)));
    }

    // The namespace's advanced settings entry; a suite may describe another start point.
    virtual ZuvoSrv::Value advanced_settings() const { return ZuvoTest::advanced_entry(); }

    void TearDown() override
    {
        // Ends the connects and waits under way before the object is destroyed.
        extension_->handle_shutdown(ZuvoSrv::Context());
        extension_.reset();
    }

    // Adds one command per request in order, so command i answers request i. The group is handled
    // on the calling thread and returned with its results.
    ZuvoSrv::CommandGroup run(const std::vector<Request>& requests)
    {
        ZuvoSrv::CommandGroup group;
        for (const Request& request : requests) {
            ZuvoSrv::Command& command = group.add();
            command.set_mapping(request.mapping);
            command.set_path(request.path);
            command.set_options(request.options);
            // Only a set value turns the command into a write.
            if (request.write.isset()) {
                command.set_write_value(request.write);
            }
        }
        extension_->handle_request(ZuvoSrv::Context(), group);
        return group;
    }

    // The index is not checked; callers keep it below group.size().
    static ZuvoSrv::Command& at(ZuvoSrv::CommandGroup& group, std::size_t index)
    {
        return *(group.begin_vector() + static_cast<std::ptrdiff_t>(index));
    }

    ZuvoTest::TreeConfigHost host_;
    // The extension is given host_'s address, so host_ is declared first and outlives it.
    std::unique_ptr<ZuvoOpcUa::ZuvoOpcUa> extension_ = std::make_unique<ZuvoOpcUa::ZuvoOpcUa>(&host_);
};

} // namespace ZuvoTest
