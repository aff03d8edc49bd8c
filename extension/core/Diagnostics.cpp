// The "Diagnostics" command: the state of every configured namespace: its connection's status
// (the outcome of its last connect attempt, a lost session, the reconnect), the state of its
// symbol-list pass and, when connected, the server's namespace URIs.
#include "extension/core/Diagnostics.h"

#include "connections/services/UaServiceHelper.h"
#include "extension/commands/BatchedReads.h"
#include "extension/commands/SymbolMapping.h"
#include "extension/core/StatusCodeNames.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace ZuvoOpcUa {

namespace {

constexpr std::int32_t kHighestListSymbolsState = static_cast<std::int32_t>(ListSymbolsState::Error);

// The URIs of the reader's namespace table, index 0 first (none after a failed read).
ZuvoSrv::Value namespace_uris(const UaServiceHelper& reader)
{
    ZuvoSrv::Value uris(ZuvoSrv::ValueType::Vector);
    std::uint32_t count = 0;
    reader.namespace_table_size(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        std::string uri;
        if (reader.find_namespace_uri(static_cast<std::int32_t>(index), uri)) {
            uris << ZuvoSrv::Value(uri);
        }
    }
    return uris;
}

} // namespace

void answer_diagnostics(const MultiConnectionHelper* connections, ZuvoSrv::Command& command,
                        const std::vector<std::pair<std::string, std::uint32_t>>& unreachable)
{
    ZuvoSrv::Value answer(ZuvoSrv::ValueType::Struct);
    ZuvoSrv::Value all(ZuvoSrv::ValueType::Map);
    if (connections != nullptr) {
        const MultiConnectionConfiguration& config = connections->configuration();
        // By index, skipping the gaps of entries that did not parse; the count is read afresh
        // for every namespace.
        for (std::size_t i = 0; i < config.namespace_count(); ++i) {
            const std::string name = config.namespace_name(i);
            if (name.empty()) {
                continue;
            }
            // A namespace whose first connect attempt has not finished is not connected yet;
            // after it, the state follows the session: lost, then Good again on the reconnect.
            const std::optional<std::uint32_t> recorded = config.connect_status(name);
            auto connection = connections->find_connection(name);
            std::uint32_t status = !recorded    ? UaHmiNamespaceConnection::kNotYetConnected
                                   : connection ? connection->status()
                                                : *recorded;
            const auto seen = std::find_if(unreachable.begin(), unreachable.end(),
                                           [&](const auto& item) { return item.first == name; });
            if (seen != unreachable.end()) {
                status = seen->second; // what the group's commands answered
            }
            // The server's namespace URIs while connected. A server that does not answer the
            // read is not shown as Good: its state is the read's status, as for a command. A read
            // that the session's shutdown ended (a change of the namespace's entries withdrew the
            // session meanwhile) shows the connection's status after it, as its commands answer.
            std::optional<ZuvoSrv::Value> uris;
            if (status == 0 && connection) {
                UaServiceHelper reader;
                const UaStatus read = reader.read_namespace_array(connection->session());
                if (is_unanswered_call(read.statusCode())) {
                    status = UaStack::masked(ended_call_status(*connection, read.statusCode()));
                } else {
                    uris = namespace_uris(reader);
                }
            }
            ZuvoSrv::Value entry(ZuvoSrv::ValueType::Struct);
            entry.insert("state", ZuvoSrv::Value(status_code_text(status)));
            entry.insert("name", ZuvoSrv::Value(name));

            const char* stateName = "Unknown";
            if (connection) {
                std::int32_t state = connection->list_symbols_state_value();
                if (state > kHighestListSymbolsState) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    connection = connections->find_connection(name);
                    state = connection ? connection->list_symbols_state_value() : -1;
                }
                stateName = connection ? list_symbols_state_name(state) : "Unknown";
            }
            entry.insert("list_symbols_state", ZuvoSrv::Value(stateName));
            if (uris) {
                entry.insert("available_ua_namespaces", std::move(*uris));
            }
            all.insert_or_update(name, std::move(entry));
        }
    }
    answer.insert_or_update("diag_namespaces", std::move(all));
    command.set_read_value(answer);
}

} // namespace ZuvoOpcUa
