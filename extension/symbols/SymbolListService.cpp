// The symbol-list service's lifecycle and the answers that read the cached list: "ListSymbols",
// "GetDefinitions" and "GetSchema".
#include "extension/symbols/SymbolListService.h"

#include "extension/symbols/SchemaQueries.h"
#include "mapping/results/ResultCodes.h"

#include <chrono>
#include <thread>
#include <utility>

namespace ZuvoOpcUa {

SymbolListService::SymbolListService(Sources sourcesOfOwner) : sources_(std::move(sourcesOfOwner)) {}

void SymbolListService::begin(const ZuvoSrv::Context& ctx)
{
    (void)move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::Restart); });
    context_ = ctx;
    schemaGenerator_.init(context_);
}

void SymbolListService::reset_list()
{
    std::lock_guard lock(symbolListMutex_);
    symbolList_ = std::make_shared<ZuvoSrv::Value>();
}

void SymbolListService::stop()
{
    (void)move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::Stop); });
}

bool SymbolListService::is_stopping() const
{
    std::lock_guard lock(passMutex_);
    return passState_.stopped();
}

bool SymbolListService::is_pass_running() const
{
    std::lock_guard lock(passMutex_);
    return passState_.running();
}

void SymbolListService::wait_for_pass() { std::lock_guard lock(symbolListMutex_); }

void SymbolListService::forget_namespace(const std::string& namespaceName)
{
    schemaGenerator_.forget_namespace(namespaceName);
}

ExtensionResult SymbolListService::answer_get_schema(ZuvoSrv::Command& command)
{
    const std::string path = command.write_value()->as_string();
    const std::vector<std::string> parts = symbol_path_parts(path);
    if (parts.size() < 2) {
        return ExtensionResult::InvalidSymbol;
    }
    const auto invalidState = [&command](const std::string& why) {
        command.set_result_string((std::string(kGetSchemaInvalidState) + ": " + why).c_str());
        return ExtensionResult::GetSchemaFailed;
    };
    const std::string namespaceName = symbol_path_namespace(parts);
    const auto connections = sources_.connections();
    const auto connection = connections ? connections->find_connection(namespaceName) : nullptr;
    if (!connection) {
        return invalidState(namespaceName.empty() ? "the path names no namespace"
                                                  : "no namespace \"" + namespaceName + "\" is configured");
    }
    // Wait, bounded, until a symbol-list pass has described the namespace.
    for (int attempt = 0; connection->list_symbols_state() != ListSymbolsState::Finished; ++attempt) {
        if (attempt == kGetSchemaStateChecks || is_stopping()) {
            return invalidState("the symbol list of \"" + namespaceName + "\" is " +
                                list_symbols_state_name(connection->list_symbols_state_value()) + ", not Finished");
        }
        std::this_thread::sleep_for(kGetSchemaStateInterval);
    }
    ZuvoSrv::Value answer;
    ExtensionResult result = ExtensionResult::GetSchemaFailed;
    std::string why = "no symbol list has been built";
    {
        std::lock_guard lock(symbolListMutex_);
        if (symbolList_ && (!compiledSymbolList_ || compiledGeneration_ != symbolListGeneration_)) {
            compiledSymbolList_ = compile_symbol_list(*symbolList_, &why);
            compiledGeneration_ = symbolListGeneration_;
        }
        if (symbolList_ && compiledSymbolList_) {
            result = build_symbol_schema(*compiledSymbolList_, *symbolList_, path, answer, &why);
        }
    }
    if (result == ExtensionResult::Success) {
        command.set_read_value(answer);
    } else {
        command.set_result_string((std::string(kGetSchemaFailed) + ": " + why).c_str());
    }
    return result;
}

bool SymbolListService::list_in_progress() const
{
    const std::shared_ptr<MultiConnectionHelper> connections = sources_.connections();
    if (!connections) {
        return false;
    }
    for (const std::string& name : connections->configuration().namespace_names()) {
        const auto connection = connections->find_connection(name);
        if (!connection) {
            continue;
        }
        switch (connection->list_symbols_state()) {
        case ListSymbolsState::Finished:
        case ListSymbolsState::Error: break;
        case ListSymbolsState::NotInit: return true; // no pass has come to it yet
        default:
            // A server that cannot be reached is left out until it can (also while a retry of its
            // connect runs); one that is connected, still connecting, or not yet tried (its first
            // connect may still wait for a worker) is described by the next pass.
            if (connection->is_connected() || (connection->has_pending_connect() && !connection->is_retrying()) ||
                connection->connection_phase() == ConnectionPhase::NotConnectedYet) {
                return true;
            }
            break;
        }
    }
    return false;
}

ExtensionResult SymbolListService::answer_list_symbols(ZuvoSrv::Command& command)
{
    if (list_in_progress()) {
        return ExtensionResult::SymbolListBusy;
    }
    // Polled rather than try_lock_for: the deadline is short, and the timed lock of this
    // toolchain is not understood by ThreadSanitizer.
    std::unique_lock lock(symbolListMutex_, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(500'000);
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ExtensionResult::SymbolListBusy;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (symbolList_) {
        command.set_read_value(*symbolList_);
    }
    return ExtensionResult::Success;
}

ExtensionResult SymbolListService::answer_get_definitions(ZuvoSrv::Command& command)
{
    std::lock_guard lock(symbolListMutex_);
    const ZuvoSrv::Value* definitions = symbolList_ ? symbolList_->find("definitions") : nullptr;
    command.set_read_value(definitions != nullptr ? *definitions : ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
