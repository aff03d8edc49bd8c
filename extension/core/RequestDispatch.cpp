// Request dispatch: one table of command kinds, each with the mapping that names it and the
// handler that answers it. Built-in commands are answered at once; symbol commands are resolved
// and queued, then read in one batch per server and executed when the whole group has been seen.
#include "extension/core/ZuvoOpcUa.h"

#include "extension/core/CommandKinds.h"
#include "extension/core/Diagnostics.h"
#include "host/api/Time.h"
#include "mapping/results/ResultCodes.h"
#include "support/values/EmbeddedNul.h"
#include "uaclient/transport/ThreadDataRoom.h"

#include <array>
#include <vector>

namespace ZuvoOpcUa {

namespace {

// A text with a NUL character would be cut short on its way to the server: the command is
// refused instead.
bool refuse_embedded_nul(ZuvoSrv::Command& command)
{
    const ZuvoSrv::Value* value = command.write_value();
    if (value == nullptr || !ZuvoSrv::has_embedded_nul(*value)) {
        return false;
    }
    const ZuvoSrv::Timestamp now = ZuvoSrv::Timestamp::now();
    command.set_processed_start(now);
    command.set_processed_end(now);
    command.set_result_string("the write value holds a text with a NUL character");
    command.set_extension_result(result_number(ExtensionResult::InvalidParameter));
    return true;
}

// What the handlers of one command group work with.
struct DispatchScope {
    const ZuvoOpcUa& extension;
    SymbolListService& symbolLists;
    SymbolCommandExecutor& symbolCommands;
    SymbolCommandExecutor::Group& symbolGroup;
    // "Diagnostics" commands, answered when the group's symbol commands are done.
    std::vector<ZuvoSrv::Command*> diagnostics;
};

// A handler answers one command (whose mapping it is given too) and returns its extension
// result, which the dispatcher writes.
using CommandHandler = ExtensionResult (*)(DispatchScope&, ZuvoSrv::Command&, std::string_view);

enum class MappingMatch : std::uint8_t { Whole, Prefix };

struct CommandRoute {
    std::string_view word;
    MappingMatch match;
    CommandKind kind;
    CommandHandler handler;
};

// Answered after the group's symbol commands (finish_diagnostics), so that what they found of a
// namespace and its state here agree: one group sees one state.
ExtensionResult answer_diagnostics_kind(DispatchScope& scope, ZuvoSrv::Command& command, std::string_view)
{
    scope.diagnostics.push_back(&command);
    return ExtensionResult::Success;
}

void finish_diagnostics(DispatchScope& scope)
{
    for (ZuvoSrv::Command* command : scope.diagnostics) {
        try {
            answer_diagnostics(scope.extension.connection_set().get(), *command, scope.symbolGroup.unreachable());
        } catch (const std::exception&) {
            command->set_extension_result(result_number(ExtensionResult::Fail));
        }
    }
}

ExtensionResult answer_list_symbols_kind(DispatchScope& scope, ZuvoSrv::Command& command, std::string_view)
{
    return scope.symbolLists.answer_list_symbols(command);
}

ExtensionResult answer_get_definitions_kind(DispatchScope& scope, ZuvoSrv::Command& command, std::string_view)
{
    return scope.symbolLists.answer_get_definitions(command);
}

ExtensionResult answer_get_schema_kind(DispatchScope& scope, ZuvoSrv::Command& command, std::string_view)
{
    return scope.symbolLists.answer_get_schema(command);
}

ExtensionResult prepare_symbol_kind(DispatchScope& scope, ZuvoSrv::Command& command, std::string_view mapping)
{
    return scope.symbolCommands.prepare_symbol_command(command, mapping, scope.symbolGroup);
}

// The command kinds, tested in this order; a mapping that matches no row is answered 0.
constexpr std::array kCommandRoutes{
    CommandRoute{"Diagnostics", MappingMatch::Whole, CommandKind::Diagnostics, &answer_diagnostics_kind},
    CommandRoute{"ListSymbols", MappingMatch::Whole, CommandKind::ListSymbols, &answer_list_symbols_kind},
    CommandRoute{"GetDefinitions", MappingMatch::Prefix, CommandKind::GetDefinitions, &answer_get_definitions_kind},
    CommandRoute{"GetSchema", MappingMatch::Whole, CommandKind::GetSchema, &answer_get_schema_kind},
    CommandRoute{"Numeric", MappingMatch::Prefix, CommandKind::Symbol, &prepare_symbol_kind},
    CommandRoute{"GUID", MappingMatch::Prefix, CommandKind::Symbol, &prepare_symbol_kind},
    CommandRoute{"ByteString", MappingMatch::Prefix, CommandKind::Symbol, &prepare_symbol_kind},
    CommandRoute{"Root", MappingMatch::Prefix, CommandKind::Symbol, &prepare_symbol_kind},
    CommandRoute{"String", MappingMatch::Prefix, CommandKind::Symbol, &prepare_symbol_kind},
};

const CommandRoute* find_command_route(std::string_view mapping)
{
    if (mapping.empty()) {
        return nullptr; // no word is empty
    }
    for (const CommandRoute& route : kCommandRoutes) {
        if (mapping.front() != route.word.front()) {
            continue; // most rows differ in the first letter already
        }
        if (route.match == MappingMatch::Whole ? mapping == route.word : mapping.starts_with(route.word)) {
            return &route;
        }
    }
    return nullptr;
}

} // namespace

CommandKind command_kind(std::string_view mapping)
{
    const CommandRoute* route = find_command_route(mapping);
    return route != nullptr ? route->kind : CommandKind::Other;
}

void ZuvoOpcUa::handle_request(ZuvoSrv::Context, ZuvoSrv::CommandGroup& commands)
{
    if (!UaStack::reserve_thread_data()) {
        // Short of memory for what the commands keep per thread: none of them runs.
        for (auto it = commands.begin_vector(); it != commands.end_vector(); ++it) {
            it->set_extension_result(result_number(ExtensionResult::Fail));
        }
        return;
    }
    SymbolCommandExecutor::Group symbolGroup(connection_set(), context_, commands.size());
    DispatchScope scope{*this, symbolLists_, symbolCommands_, symbolGroup, {}};
    for (auto it = commands.begin_vector(); it != commands.end_vector(); ++it) {
        ZuvoSrv::Command& command = *it;
        try {
            if (refuse_embedded_nul(command)) {
                continue;
            }
            const std::string_view mapping = command.mapping();
            const CommandRoute* route = find_command_route(mapping);
            command.set_extension_result(
                result_number(route != nullptr ? route->handler(scope, command, mapping) : ExtensionResult::Success));
        } catch (const std::exception&) {
            // Nothing escapes into the host; one failed command never stops the others.
            command.set_extension_result(result_number(ExtensionResult::Fail));
        }
    }
    symbolCommands_.finish_group(symbolGroup);
    finish_diagnostics(scope);
}

} // namespace ZuvoOpcUa
