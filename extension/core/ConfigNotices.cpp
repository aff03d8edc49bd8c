// Configuration notices: each change, removal or rename of an entry of the extension's
// configuration is routed by its path to the section handler of the connection set, and may
// start a symbol-list pass.
#include "extension/core/ZuvoOpcUa.h"

#include "support/log/Log.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringSplit.h"
#include "uaclient/transport/ThreadDataRoom.h"

#include <array>
#include <functional>

namespace ZuvoOpcUa {

namespace {

using Handler = void (MultiConnectionHelper::*)(const ZuvoSrv::Context&, const std::string&);

struct SectionRoute {
    const char* prefix;
    Handler handler;
};

// Sections are recognised by a prefix of the whole path, in this order.
constexpr std::array<SectionRoute, 4> kRoutes{{
    {"advancedSettings", &MultiConnectionHelper::on_advanced_settings_changed},
    {"securitySettings", &MultiConnectionHelper::on_security_settings_changed},
    {"connectionSettings", &MultiConnectionHelper::on_connection_settings_changed},
    {"namespaces", &MultiConnectionHelper::on_namespaces_changed},
}};

std::vector<std::string> parts_of(const char* path) { return ZuvoSrv::split_path(path != nullptr ? path : ""); }

// Nothing may cross into the host: a failure (no thread could be started) is logged and
// answered as such.
template <class Body>
ZuvoSrv::ResultPair guarded(const ZuvoSrv::Context& context, const char* path, Body&& body)
{
    if (!UaStack::reserve_thread_data()) {
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_FAIL); // short of memory: not even a log line
    }
    try {
        return body();
    } catch (const std::exception& error) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Error, "OPCUA_CONFIG_NOTICE_FAILED", context)
            .add_parameter(path != nullptr ? path : "")
            .add_parameter(error.what());
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_FAIL);
    }
}

} // namespace

void ZuvoOpcUa::route_to_section_handler(const ZuvoSrv::Context& ctx, const std::string& path, const std::string& entry)
{
    const std::shared_ptr<MultiConnectionHelper> connections = connection_set();
    if (!connections) {
        return;
    }
    for (const SectionRoute& route : kRoutes) {
        if (ZuvoSrv::starts_with(path, route.prefix)) {
            std::invoke(route.handler, *connections, ctx, entry);
            symbolCommands_.forget_resolved_paths(route.prefix, entry);
            return;
        }
    }
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_changed(ZuvoSrv::Context ctx, const char* path)
{
    return guarded(ctx, path, [&] {
        const std::vector<std::string> parts = parts_of(path);
        // The notice of the extension's own certificate write-back (that path with that content)
        // changes nothing a connection uses: no reconnect, and the running pass goes on.
        if (const auto connections = connection_set();
            connections && parts.size() == 3 && connections->take_own_write_back_notice(ctx, path)) {
            return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
        }
        if (parts.size() == 2) {
            symbolLists_.cancel_pass(); // the entry itself changed: a running pass gives up for good
        }
        if (parts.size() >= 2) {
            route_to_section_handler(ctx, path, parts[1]);
            const auto connections = connection_set();
            if (connections && connections->is_loaded()) {
                symbolLists_.start_pass();
            }
        }
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
    });
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_removed(ZuvoSrv::Context ctx, const char* path)
{
    return guarded(ctx, path, [&] {
        const std::vector<std::string> parts = parts_of(path);
        if (parts.size() == 2 && ZuvoSrv::starts_with(path, "namespaces")) {
            symbolLists_.forget_namespace(parts[1]);
        }
        return apply_config_removal(ctx, path);
    });
}

ZuvoSrv::ResultPair ZuvoOpcUa::apply_config_removal(ZuvoSrv::Context ctx, const char* path)
{
    const std::vector<std::string> parts = parts_of(path);
    if (parts.size() < 2) {
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
    }
    route_to_section_handler(ctx, path, parts[1]);
    symbolLists_.start_pass();
    return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
}

ZuvoSrv::ResultPair ZuvoOpcUa::handle_config_renamed(ZuvoSrv::Context ctx, const char* oldPath, const char* newPath)
{
    return guarded(ctx, oldPath, [&] {
        const std::vector<std::string> oldParts = parts_of(oldPath);
        const std::vector<std::string> newParts = parts_of(newPath);
        if (oldParts.size() != 2) {
            return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
        }
        const std::shared_ptr<MultiConnectionHelper> connections = connection_set();
        if (connections) {
            for (const SectionRoute& route : kRoutes) {
                if (!ZuvoSrv::starts_with(oldPath, route.prefix)) {
                    continue;
                }
                std::invoke(route.handler, *connections, ctx, oldParts[1]);
                symbolCommands_.forget_resolved_paths(route.prefix, oldParts[1]);
                // A new path without an entry name names nothing to load.
                if (newParts.size() >= 2) {
                    std::invoke(route.handler, *connections, ctx, newParts[1]);
                }
            }
        }
        symbolLists_.start_pass();
        return ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SUCCESS);
    });
}

} // namespace ZuvoOpcUa
