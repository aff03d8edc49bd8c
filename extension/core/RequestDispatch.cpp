// Request dispatch: the built-in commands are answered at once; symbol commands are resolved,
// read in one batch per server and executed.
#include "extension/core/ZuvoOpcUa.h"

#include "extension/core/ResultCodes.h"

#include <chrono>
#include <cstring>
#include <string_view>

namespace ZuvoOpcUa {

namespace {

bool starts_with(const char* text, std::string_view prefix) {
    return std::string_view(text).starts_with(prefix);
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
    for (auto it = commands.begin_vector(); it != commands.end_vector(); ++it) {
        ZuvoSrv::Command& command = *it;
        const char* mapping = command.mapping();
        try {
            if (std::strcmp(mapping, "Diagnostics") == 0) {
                answer_diagnostics(command);
                command.set_extension_result(kResultSuccess);
            } else if (std::strcmp(mapping, "ListSymbols") == 0) {
                answer_list_symbols(command);
            } else if (starts_with(mapping, "GetDefinitions")) {
                answer_get_definitions(command);
                command.set_extension_result(kResultSuccess);
            } else if (is_symbol_mapping(mapping)) {
                // TODO(issue 9): resolve, batch-read and execute symbol commands. Until the
                // connections exist no namespace has a connection.
                command.set_extension_result(kResultNoConnection);
            } else {
                command.set_extension_result(kResultSuccess);
            }
        } catch (const std::exception&) {
            // Nothing escapes into the host; one failed command never stops the others.
            command.set_extension_result(ZuvoSrv::HMI_E_FAIL);
        }
    }
}

void ZuvoOpcUa::answer_list_symbols(ZuvoSrv::Command& command) {
    if (!symbolList) {
        command.set_extension_result(kResultSuccess);
        return;
    }
    std::unique_lock lock(symbolListMutex, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::nanoseconds(500'000))) {
        command.set_extension_result(kResultSymbolListBusy);
        return;
    }
    command.set_read_value(*symbolList);
    command.set_extension_result(kResultSuccess);
}

void ZuvoOpcUa::answer_get_definitions(ZuvoSrv::Command& command) {
    std::lock_guard lock(symbolListMutex);
    const ZuvoSrv::Value* definitions = symbolList ? symbolList->find("definitions") : nullptr;
    command.set_read_value(definitions != nullptr ? *definitions : ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
}

} // namespace ZuvoOpcUa
