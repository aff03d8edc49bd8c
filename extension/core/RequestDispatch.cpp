// Request dispatch: the built-in commands are answered at once; symbol commands are resolved,
// read in one batch per server and executed.
#include "extension/core/ZuvoOpcUa.h"

#include "connections/set/MultiConnectionHelper.h"
#include "extension/core/BatchedReads.h"
#include "extension/core/SchemaQueries.h"
#include "host/api/Time.h"
#include "mapping/results/ResultCodes.h"
#include "support/values/EmbeddedNul.h"

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace ZuvoOpcUa {

namespace {

// Records of a group kept for the next group on the same thread; a larger list is given back.
constexpr std::size_t kKeptGroupRecords = 65'536;

bool starts_with(const char* text, std::string_view prefix) {
    return std::string_view(text).starts_with(prefix);
}

// A text with a NUL character would be cut short on its way to the server: the command is
// refused instead.
bool refuse_embedded_nul(ZuvoSrv::Command& command) {
    const ZuvoSrv::Value* value = command.write_value();
    if (value == nullptr || !ZuvoSrv::has_embedded_nul(*value)) {
        return false;
    }
    const ZuvoSrv::Timestamp now = ZuvoSrv::Timestamp::now();
    command.set_processed_start(now);
    command.set_processed_end(now);
    command.set_result_string("the write value holds a text with a NUL character");
    command.set_extension_result(ZuvoSrv::HMI_E_INVALID_PARAMETER);
    return true;
}

bool is_symbol_mapping(const char* mapping) {
    for (const std::string_view word : {"Numeric", "GUID", "ByteString", "Root", "String"}) {
        if (starts_with(mapping, word)) {
            return true;
        }
    }
    return false;
}

} // namespace

void ZuvoOpcUa::handle_request(ZuvoSrv::Context, ZuvoSrv::CommandGroup& commands) {
    // The group's records reuse the memory of the last group answered on this thread (taken, so
    // that a request answered inside this one would start with a list of its own).
    thread_local std::vector<PendingSymbolRead> spareRecords;
    std::vector<PendingSymbolRead> pending;
    pending.swap(spareRecords);
    pending.reserve(commands.size());
    SymbolGroup symbolGroup;
    symbolGroup.connections = connection_set();
    for (auto it = commands.begin_vector(); it != commands.end_vector(); ++it) {
        ZuvoSrv::Command& command = *it;
        const char* mapping = command.mapping();
        try {
            if (refuse_embedded_nul(command)) {
                continue;
            }
            if (std::strcmp(mapping, "Diagnostics") == 0) {
                answer_diagnostics(command);
                command.set_extension_result(kResultSuccess);
            } else if (std::strcmp(mapping, "ListSymbols") == 0) {
                answer_list_symbols(command);
            } else if (starts_with(mapping, "GetDefinitions")) {
                answer_get_definitions(command);
                command.set_extension_result(kResultSuccess);
            } else if (std::strcmp(mapping, "GetSchema") == 0) {
                command.set_extension_result(answer_get_schema(command));
            } else if (is_symbol_mapping(mapping)) {
                command.set_extension_result(prepare_symbol_command(command, mapping, pending, symbolGroup));
            } else {
                command.set_extension_result(kResultSuccess);
            }
        } catch (const std::exception&) {
            // Nothing escapes into the host; one failed command never stops the others.
            command.set_extension_result(ZuvoSrv::HMI_E_FAIL);
        }
    }
    if (!pending.empty()) {
        try {
            read_pending_symbols(pending);
            note_resolved_node_classes(pending);
        } catch (const std::exception&) {
            // The records stay unread; execution reports each command's state.
        }
        execute_pending_records(pending);
    }
    pending.clear();
    if (pending.capacity() <= kKeptGroupRecords) {
        spareRecords.swap(pending);
    }
}

std::uint32_t ZuvoOpcUa::answer_get_schema(ZuvoSrv::Command& command) {
    const std::string path = command.write_value()->as_string();
    const std::vector<std::string> parts = symbol_path_parts(path);
    if (parts.size() < 2) {
        return ZuvoSrv::HMI_E_INVALID_SYMBOL;
    }
    const auto invalidState = [&command] {
        command.set_result_string("LIST_SYMBOLS_INVALID_STATE");
        return std::uint32_t{1};
    };
    const auto connections = connection_set();
    const auto connection = connections ? connections->find_connection(symbol_path_namespace(parts)) : nullptr;
    if (!connection) {
        return invalidState();
    }
    // Wait, bounded, until a symbol-list pass has described the namespace.
    for (int attempt = 0; connection->list_symbols_state() != ListSymbolsState::Finished; ++attempt) {
        if (attempt == kGetSchemaStateChecks || stopping.load()) {
            return invalidState();
        }
        std::this_thread::sleep_for(kGetSchemaStateInterval);
    }
    ZuvoSrv::Value answer;
    std::uint32_t result = 1;
    {
        std::lock_guard lock(symbolListMutex);
        if (symbolList && (!compiledSymbolList || compiledGeneration != symbolListGeneration)) {
            compiledSymbolList = compile_symbol_list(*symbolList);
            compiledGeneration = symbolListGeneration;
        }
        result = symbolList && compiledSymbolList
                     ? build_symbol_schema(*compiledSymbolList, *symbolList, path, answer)
                     : 1;
    }
    if (result == 0) {
        command.set_read_value(answer);
    } else {
        command.set_result_string("GET_SCHEMA_FAILED");
    }
    return result;
}

void ZuvoOpcUa::answer_list_symbols(ZuvoSrv::Command& command) {
    // Polled rather than try_lock_for: the deadline is short, and the timed lock of this
    // toolchain is not understood by ThreadSanitizer.
    std::unique_lock lock(symbolListMutex, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(500'000);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            command.set_extension_result(kResultSymbolListBusy);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (symbolList) {
        command.set_read_value(*symbolList);
    }
    command.set_extension_result(kResultSuccess);
}

void ZuvoOpcUa::answer_get_definitions(ZuvoSrv::Command& command) {
    std::lock_guard lock(symbolListMutex);
    const ZuvoSrv::Value* definitions = symbolList ? symbolList->find("definitions") : nullptr;
    command.set_read_value(definitions != nullptr ? *definitions : ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
}

} // namespace ZuvoOpcUa
