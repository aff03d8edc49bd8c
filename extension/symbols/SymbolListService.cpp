// The symbol-list service's lifecycle and the answers that read the cached list: "ListSymbols",
// "GetDefinitions" and "GetSchema".
#include "extension/symbols/SymbolListService.h"

#include "extension/symbols/SchemaQueries.h"
#include "mapping/results/ResultCodes.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace ZuvoOpcUa {

SymbolListService::SymbolListService(Sources sourcesOfOwner, std::chrono::milliseconds getSchemaWaitLimit)
    : sources_(std::move(sourcesOfOwner)), getSchemaWaitLimit_(getSchemaWaitLimit)
{
}

void SymbolListService::begin(const ZuvoSrv::Context& ctx)
{
    (void)move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::Restart); });
    context_ = ctx;
    schemaGenerator_.init(context_);
}

void SymbolListService::reset_list()
{
    auto empty = std::make_shared<const ZuvoSrv::Value>();
    auto none = std::make_shared<const NamespaceParts>();
    std::lock_guard lock(listMutex_);
    symbolList_ = std::move(empty);
    namespaceParts_ = std::move(none);
}

void SymbolListService::stop()
{
    (void)move_pass([](SymbolListPassMachine& pass) { return pass.move(SymbolListEvent::Stop); });
    note_list_change(); // a "GetSchema" waiting answers now
}

void SymbolListService::note_list_change()
{
    {
        std::lock_guard lock(changeMutex_);
        ++listChanges_;
    }
    listChanged_.notify_all();
}

std::uint64_t SymbolListService::list_changes() const
{
    std::lock_guard lock(changeMutex_);
    return listChanges_;
}

bool SymbolListService::wait_for_list_change(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(changeMutex_);
    return listChanged_.wait_until(lock, deadline, [&] { return listChanges_ != seen; });
}

void SymbolListService::wait_for_list_change(std::uint64_t seen) const
{
    std::unique_lock lock(changeMutex_);
    listChanged_.wait(lock, [&] { return listChanges_ != seen; });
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

void SymbolListService::wait_for_pass() { std::lock_guard lock(passRunMutex_); }

SymbolListService::PublishedList SymbolListService::published_list() const
{
    std::lock_guard lock(listMutex_);
    return PublishedList{symbolList_, namespaceParts_, symbolListGeneration_.load()};
}

void SymbolListService::publish_part(const std::string& namespaceName, std::shared_ptr<SymbolListPart> part)
{
    // Only the pass changes the parts (one pass at a time): the map copied here is the last one.
    std::shared_ptr<const NamespaceParts> before = published_list().parts;
    auto parts = before ? std::make_shared<NamespaceParts>(*before) : std::make_shared<NamespaceParts>();
    if (part) {
        (*parts)[namespaceName] = std::move(part);
    } else if (parts->erase(namespaceName) == 0) {
        return;
    }
    std::shared_ptr<const NamespaceParts> published = std::move(parts);
    {
        std::lock_guard lock(listMutex_);
        namespaceParts_.swap(published);
    }
    // The map let go of here (and the parts only it held) is freed outside the lock.
}

SymbolListService::PassCounts SymbolListService::pass_counts()
{
    PassCounts counts;
    counts.started = passesStarted_.load();
    counts.superseded = passesSuperseded_.load();
    counts.cancelled = passesCancelled_.load();
    counts.followUps = followUpsAsked_.load();
    counts.described = namespacesDescribed_.load();
    counts.compiled = partsCompiled_.load();
    counts.cachedNamespaces = schemaGenerator_.cached_namespace_count();
    const SchemaServiceCounts& services = schemaGenerator_.service_counts();
    counts.browses = services.browse.load() + services.browseNext.load();
    return counts;
}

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
    // Wait, bounded, until the namespace's state is Finished: its part is then published. A pass
    // busy with another namespace, whose server may not answer, is not waited for: the namespace
    // answers from its part. The count of changes is taken before the look, so a change made
    // after the look wakes the wait.
    const auto deadline = std::chrono::steady_clock::now() + getSchemaWaitLimit_;
    PublishedList published;
    std::shared_ptr<SymbolListPart> part;
    for (;;) {
        const std::uint64_t seen = list_changes();
        const ListSymbolsState state = connection->list_symbols_state();
        published = published_list();
        part = published.part(namespaceName);
        if (state == ListSymbolsState::Finished && part) {
            break;
        }
        if (is_stopping() || !wait_for_list_change(seen, deadline)) {
            // Finished without a part (not seen so far): to the list, still Pending.
            const ListSymbolsState shown = state == ListSymbolsState::Finished ? ListSymbolsState::Pending : state;
            return invalidState("the symbol list of \"" + namespaceName + "\" is " +
                                list_symbols_state_name(static_cast<std::int32_t>(shown)) + ", not Finished");
        }
    }
    // The part is compiled once, for the first answer that needs it; then every answer only looks
    // its symbol up, with no lock of the service held. The compile is waited for to its end,
    // whatever is left of the limit.
    std::string why = await_compiled(part, namespaceName);
    if (!why.empty()) {
        command.set_result_string((std::string(kGetSchemaFailed) + ": " + why).c_str());
        return ExtensionResult::GetSchemaFailed;
    }
    ZuvoSrv::Value answer;
    const ExtensionResult result = build_symbol_schema(*part, path, answer, &why);
    if (result == ExtensionResult::Success) {
        command.set_read_value(answer);
    } else {
        command.set_result_string((std::string(kGetSchemaFailed) + ": " + why).c_str());
    }
    return result;
}

std::string SymbolListService::await_compiled(const std::shared_ptr<SymbolListPart>& part,
                                              const std::string& namespaceName)
{
    // A compile that ends without compiling the part (short of memory) answers its failure to
    // the answers that waited for it; a later answer tries again. A compile under way is waited
    // for without a bound of its own: it waits on nothing and ends (compiled, not compilable, or
    // short of memory), and its end, as the stop, is a change that wakes this wait.
    const std::uint64_t endedBefore = part->compiles_ended();
    for (;;) {
        const std::uint64_t seen = list_changes();
        if (part->is_compiled()) {
            return {};
        }
        if (part->compiles_ended() != endedBefore) {
            return part->attempt_failure();
        }
        // Once the passes stop no compile starts: the workers are closing.
        if (is_stopping()) {
            return "the extension is stopping";
        }
        if (part->claim_compile()) {
            compile_part(part, namespaceName);
            continue;
        }
        wait_for_list_change(seen);
    }
}

void SymbolListService::compile_part(const std::shared_ptr<SymbolListPart>& part, const std::string& namespaceName)
{
    const auto compile = [this, part, namespaceName] {
        if (sources_.compiling) {
            sources_.compiling(namespaceName);
        }
        part->compile();
        ++partsCompiled_;
        note_list_change();
    };
    // On a worker, so that its allocations and those of the part's later release by a pass stay
    // off the request threads. Here only when no worker can be had.
    try {
        const std::shared_ptr<WorkerGroup> group = sources_.workers();
        if (group && group->start(compile)) {
            return;
        }
    } catch (const std::exception&) {
        // No thread could be started: compiled on this thread.
    }
    compile();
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
    if (list_in_progress() || is_pass_running()) {
        return ExtensionResult::SymbolListBusy;
    }
    if (const std::shared_ptr<const ZuvoSrv::Value> list = published_list().list) {
        command.set_read_value(*list);
    }
    return ExtensionResult::Success;
}

ExtensionResult SymbolListService::answer_get_definitions(ZuvoSrv::Command& command)
{
    const std::shared_ptr<const ZuvoSrv::Value> list = published_list().list;
    const ZuvoSrv::Value* definitions = list ? list->find("definitions") : nullptr;
    command.set_read_value(definitions != nullptr ? *definitions : ZuvoSrv::Value(ZuvoSrv::ValueType::Map));
    return ExtensionResult::Success;
}

} // namespace ZuvoOpcUa
