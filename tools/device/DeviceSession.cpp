/*
 * Serves a device over one TCP port, answering command objects with result objects. The
 * constructor prepares the provider and the project's runtime. upload opens the port, checks that
 * the device answers, enters the project's datatypes and uploads its symbols. handle passes each
 * command to list, read, write, schema or userSymbols, all of which use the port upload opened.
 * Read, write and schema go through resolve, which fills a Target with the symbol's record, type
 * and attributes. When the device reports SymbolVersionInvalid, renew_handles acquires every
 * handle again once per command.
 */
#include "tools/device/DeviceSession.h"

#include "device/oxa/KavOxaDll.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/values/OxaSchemaGenerator.h"
#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"
#include "device/values/UserSymbolManager.h"
#include "device/values/ValueErrors.h"
#include "host/api/Command.h"
#include "jsonschema/codec/JsonText.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ZuvoOxa::tools {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// The steering attributes: the library acts on them; schemas show only the others.
const std::unordered_set<std::string> kSteeringAttributes = {"ZuvoSymbol.Show",     "ZuvoSymbol.ShowRecursively",
                                                             "ZuvoSymbol.Hide",     "hide",
                                                             "ZuvoSymbol.ReadOnly", "ZuvoSymbol.BLOB",
                                                             "LowerBorder",         "UpperBorder",
                                                             "KavSwapWord",         "KavSwapDWord",
                                                             "KavEncoding"};

// The base of every answer: a struct with the command's name and result 0, to which the callers
// add their own members.
Value answer(const char* command)
{
    Value out(ValueType::Struct);
    out.insert("command", Value(command));
    out.insert("result", Value(0));
    return out;
}

// "result" already exists from answer, so it is overwritten with the error's code rather than
// inserted a second time; the error's message goes into "message".
Value error_answer(const char* command, const OxaError& error)
{
    Value out = answer(command);
    out.insert_or_update("result", Value(static_cast<std::int64_t>(error.code)));
    out.insert("message", Value(error.message));
    return out;
}

// Streams the text into an OxaErrorStream that carries the code and the path, and takes the error
// from it; with no path given, the path is empty.
OxaError error_of(std::uint32_t code, const std::string& text, const std::string& path = {})
{
    OxaErrorStream stream(code, path);
    stream << text;
    return stream.to_error();
}

// "1 symbol", "6 symbols".
std::string count_of(std::size_t count, const char* one, const char* many)
{
    // Only a count of exactly 1 takes the singular: 0 gives "0 symbols".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// What resolve finds for one path. read_image, read_value and write pass it along, and
// renew_handles replaces its record.
struct DeviceSession::Target {
    UniqueOxaPath path;
    DatatypePtr datatype;
    SymbolInfoPtr record;
    PathAttributes attributes; // what holds for the value at the path (a member's borders, ...)
    bool renewed = false;      // the handles were acquired again for this command
};

// The steering attribute names are handed to the provider before the runtime is fetched. The
// runtime's settings are copied, given a fixed net id and the project's runtime port, and set back
// whole.
DeviceSession::DeviceSession(std::string host, std::uint16_t tcpPort, ProjectFile project)
    : host_(std::move(host)), tcpPort_(tcpPort), project_(std::move(project))
{
    provider_.set_listed_attribute_names(kSteeringAttributes);
    install_user_symbol_managers(provider_);
    runtime_ = provider_.get_runtime(project_.runtimeName, true);
    RuntimeSettings settings = runtime_->settings();
    settings.target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
    settings.target.port = project_.runtimePort;
    runtime_->set_settings(settings);
}

// Only a positive port number is one upload opened; a session whose upload never ran or failed to
// open the port has nothing to close.
DeviceSession::~DeviceSession()
{
    if (port_ > 0) {
        close_port(port_);
    }
}

Value DeviceSession::upload()
{
    // A result of zero or less means no port, and the session stays without one.
    port_ = open_tcp_port(host_, tcpPort_);
    if (port_ <= 0) {
        return error_answer("upload", error_of(HMI_OXA_E_CONFIGDIR, "The device port cannot be opened"));
    }
    // The device must answer a state request before anything is entered or uploaded. A non-zero
    // state code ends the upload with that code and a message naming the host and port.
    OxaConnection connection(port_, runtime_->settings().target, runtime_);
    const OxaStateResponse state = connection.read_state();
    if (state.code != 0) {
        return error_answer(
            "upload", error_of(state.code, "The device does not answer at " + host_ + ":" + std::to_string(tcpPort_)));
    }
    // All of the project's datatypes are entered first, so that the names looked up in the next
    // loop can find those the project defines.
    for (const DatatypeEntry& entry : project_.datatypes) {
        provider_.insert_or_assign_datatype(*runtime_, entry, true);
    }
    // The member and element types the project names (INT, STRING(20), ...) are entered by name;
    // the refresh after the upload completes them from their names.
    for (const DatatypeEntry& entry : project_.datatypes) {
        std::vector<std::string> names;
        for (const SubItem& item : entry.subItems) {
            names.push_back(item.typeName);
        }
        if (!entry.array.baseType.empty()) {
            names.push_back(entry.array.baseType);
        }
        for (const std::string& name : names) {
            provider_.get_datatype_by_name(*runtime_, name, DatatypeLookup::CreateAndLock);
        }
    }
    // Each project symbol name becomes a path. update_symbols uploads them all over the port, and
    // a failure there ends the upload with its error.
    std::vector<UniqueOxaPath> paths;
    for (const std::string& name : project_.symbols) {
        paths.emplace_back(name);
    }
    const OxaError uploaded = provider_.update_symbols(runtime_, paths, port_);
    if (uploaded.failed()) {
        return error_answer("upload", uploaded);
    }
    // Both run whatever the other returns; their failures become a "warning" below, not the
    // answer's result.
    const OxaError finished = provider_.finish_refresh(*runtime_);
    const OxaError refreshed = provider_.refresh(*runtime_);
    Value out = answer("upload");
    out.insert("runtime", Value(project_.runtimeName));
    std::int64_t valid = 0;
    Value missing(ValueType::Vector);
    // Valid symbols are only counted. Each other one is listed with the device's status for it, or
    // with HMI_OXA_E_INVALID_SYMBOL when there is no record or its status is 0.
    for (const UniqueOxaPath& path : paths) {
        if (runtime_->has_valid_symbol(path)) {
            ++valid;
            continue;
        }
        // The device's answer for the symbol: 0x710 when it does not know the name.
        const SymbolInfoPtr record = runtime_->symbols.find(path, true);
        Value item(ValueType::Struct);
        item.insert("path", Value(path.str()));
        item.insert("result",
                    Value(static_cast<std::int64_t>(record && record->statusValue != 0 ? record->statusValue
                                                                                       : HMI_OXA_E_INVALID_SYMBOL)));
        missing.append(std::move(item));
    }
    out.insert("symbols", Value(valid));
    if (!missing.empty()) {
        // The result becomes an error only when no symbol is valid. With 3 of 5 valid, the answer
        // has result 0, "symbols" 3 and two "missing" entries.
        if (valid == 0) {
            // None of them: the device is not the project's (or runs another program).
            const OxaError none = error_of(HMI_OXA_E_INVALID_SYMBOL, "The device knows none of the project's " +
                                                                         count_of(paths.size(), "symbol", "symbols"));
            out.insert_or_update("result", Value(static_cast<std::int64_t>(none.code)));
            out.insert("message", Value(none.message));
        }
        out.insert("missing", std::move(missing));
    }
    // A type problem (a cycle, a structure within itself) is reported; the rest works.
    for (const OxaError* problem : {&finished, &refreshed}) {
        if (problem->failed()) {
            out.insert_or_update("warning", Value(problem->message));
        }
    }
    return out;
}

// Turns a command object into one answer. A missing or non-text "command" and an unknown command
// are both answered with the name "?".
Value DeviceSession::handle(const Value& command)
{
    const Value* name = command.find("command");
    if (name == nullptr || !name->is(ValueType::String)) {
        return error_answer("?", error_of(HMI_OXA_E_MISSING_PARAMETER, "A command object needs a \"command\" text"));
    }
    const std::string kind = name->as_string();
    const Value* path = command.find("path");
    // A path counts only as a non-empty text; anything else is treated as no path.
    const bool hasPath = path != nullptr && path->is(ValueType::String) && !path->empty();
    if (kind == "list") {
        return list();
    }
    if (kind == "read" || kind == "write" || kind == "schema") {
        if (!hasPath) {
            // Picks the literal name that matches kind, so the error answer names the command that
            // was sent.
            return error_answer(kind == "read"    ? "read"
                                : kind == "write" ? "write"
                                                  : "schema",
                                error_of(HMI_OXA_E_MISSING_PARAMETER, "The command needs a \"path\" text"));
        }
        if (kind == "read") {
            return read(path->as_string());
        }
        if (kind == "schema") {
            return schema(path->as_string());
        }
        // The value may be of any type here; the writer decides whether it fits the symbol's type.
        const Value* value = command.find("value");
        if (value == nullptr) {
            return error_answer("write", error_of(HMI_OXA_E_MISSING_PARAMETER, "A write needs a \"value\""));
        }
        return write(path->as_string(), *value);
    }
    if (kind == "userSymbols") {
        return user_symbols(command);
    }
    return error_answer("?", error_of(HMI_OXA_E_INVALID_PARAMETER,
                                      "Unknown command '" + kind + "' (list, read, write, schema, userSymbols)"));
}

// Lists every established, valid, visible symbol with its type and whether it is read-only, sorted
// by path text.
Value DeviceSession::list()
{
    std::vector<std::pair<std::string, SymbolInfoPtr>> records;
    {
        // The records are copied out under the map's mutex. Sorting and the hidden and read-only
        // queries run after the lock is released.
        std::lock_guard<std::mutex> lock(runtime_->symbols.mutex);
        for (const auto& [path, record] : runtime_->symbols.map) {
            if (record && record->established && record->is_valid()) {
                records.emplace_back(path.str(), record);
            }
        }
    }
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value symbols(ValueType::Vector);
    for (const auto& [path, record] : records) {
        const UniqueOxaPath unique(path);
        if (runtime_->is_hidden(unique)) {
            continue;
        }
        Value item(ValueType::Struct);
        item.insert("path", Value(path));
        item.insert("type", Value(record->typeName));
        item.insert("readOnly", Value(runtime_->is_read_only(unique)));
        symbols.append(std::move(item));
    }
    Value out = answer("list");
    out.insert("symbols", std::move(symbols));
    return out;
}

// Fills target for path, uploading whatever the resolution asks for. It returns a default OxaError
// on success and the first failure otherwise.
OxaError DeviceSession::resolve(const std::string& path, Target& target)
{
    std::vector<UniqueOxaPath> toUpload;
    // toUpload collects the paths that resolve_paths asks to have uploaded. They are uploaded
    // before the record is looked up, so that the lookup can find their handles.
    const PathResolution resolution = provider_.resolve_paths(*runtime_, UnqualifiedOxaPath(path), toUpload);
    if (resolution.error.failed()) {
        // A symbol of the project that the upload did not find has no type to walk from.
        const SymbolInfoPtr top = resolution.path.empty() ? nullptr : runtime_->symbols.find(resolution.path, true);
        // A top symbol that exists but is invalid and has no type name is one the upload did not
        // find. Its own device status is reported in place of the resolution's error.
        if (top && !top->is_valid() && top->typeName.empty()) {
            return error_of(top->statusValue != 0 ? top->statusValue : HMI_OXA_E_INVALID_SYMBOL,
                            "The device does not know the symbol (the upload did not find it)", resolution.path.str());
        }
        return resolution.error;
    }
    if (!toUpload.empty()) {
        const OxaError uploaded = provider_.update_symbols(runtime_, toUpload, port_);
        if (uploaded.failed()) {
            return uploaded;
        }
    }
    target.path = resolution.path;
    // The hidden check runs on the resolved path, after any upload, so it covers whatever the
    // unqualified text resolved to.
    if (runtime_->is_hidden(target.path)) {
        return error_of(HMI_OXA_E_SYMBOL_HIDDEN, "Symbol is hidden", path);
    }
    target.record = runtime_->symbols.find(target.path, true);
    if (!target.record || !target.record->is_valid()) {
        // The device's status for the symbol is reported when there is one; otherwise
        // HMI_OXA_E_INVALID_SYMBOL_HANDLE is used.
        return error_of(target.record && target.record->statusValue != 0 ? target.record->statusValue
                                                                         : HMI_OXA_E_INVALID_SYMBOL_HANDLE,
                        "The device has no handle for the symbol", target.path.str());
    }
    const SymbolAccessResult access = provider_.get_symbol_access(*runtime_, target.path, true);
    if (access.error.failed()) {
        return access.error;
    }
    target.datatype = access.datatype;
    // A type of size 0 is refused, because read_image asks for exactly the type's size and checks
    // the answer against it.
    if (!target.datatype || target.datatype->size == 0) {
        return error_of(HMI_OXA_E_MISSING_SYMBOL_TYPE, "No type information for the symbol", target.path.str());
    }
    target.attributes = provider_.attributes_at(*runtime_, target.path);
    return {};
}

// Acquires the handle of every valid symbol and path again and then refreshes target's record. It
// reports the outcome on stderr.
OxaError DeviceSession::renew_handles(Target& target)
{
    // Set first, so that a second SymbolVersionInvalid in the same command is returned as an error
    // and does not lead to another renewal.
    target.renewed = true;
    std::vector<UniqueOxaPath> paths;
    {
        std::lock_guard<std::mutex> lock(runtime_->symbols.mutex);
        for (auto& [path, record] : runtime_->symbols.map) {
            if (!record || !record->is_valid()) {
                continue;
            }
            // The record keeps its type, attributes and access; only the handle is fetched again.
            auto stale = std::make_shared<SymbolInfo>(*record);
            stale->handle = 0;
            stale->status = SymbolStatusNone;
            stale->statusValue = 0;
            record = std::move(stale);
            paths.push_back(path);
        }
    }
    const std::string lost =
        "zuvo-device: the device does not know the handle of " + target.path.str() + " any more (restarted?): ";
    // All cleared paths are uploaded again in one call; if that fails, the command fails with its
    // error.
    if (OxaError fetched = provider_.update_symbols(runtime_, paths, port_); fetched.failed()) {
        std::cerr << lost << "the handles cannot be acquired again: " << fetched.message << "\n";
        return fetched;
    }
    // Besides the uploaded symbols, each member or element path used so far has a handle of its own.
    std::size_t symbols = 0;
    std::size_t parts = 0;
    // Valid paths named in the project's symbol list count as symbols, other valid paths as parts,
    // and invalid ones are missed. With 4 paths, 2 valid project symbols, 1 valid member and 1
    // invalid path, the line reads "acquired the handles of 2 symbols and of 1 member or element
    // path again; the device does not know 1 other path any more".
    for (const UniqueOxaPath& path : paths) {
        if (runtime_->has_valid_symbol(path)) {
            const bool uploaded =
                std::find(project_.symbols.begin(), project_.symbols.end(), path.str()) != project_.symbols.end();
            ++(uploaded ? symbols : parts);
        }
    }
    std::cerr << lost << "acquired the handles of " << count_of(symbols, "symbol", "symbols");
    if (parts != 0) {
        std::cerr << " and of " << count_of(parts, "member or element path", "member or element paths");
    }
    std::cerr << " again";
    // symbols and parts only count paths from this list, so missed cannot wrap below zero.
    if (const std::size_t missed = paths.size() - symbols - parts; missed != 0) {
        std::cerr << "; the device does not know " << count_of(missed, "other path", "other paths") << " any more";
    }
    std::cerr << "\n";
    // Looked up again because target.record still points to the record from before the renewal,
    // with its old handle.
    target.record = runtime_->symbols.find(target.path, true);
    if (!target.record || !target.record->is_valid()) {
        return error_of(target.record && target.record->statusValue != 0 ? target.record->statusValue
                                                                         : HMI_OXA_E_INVALID_SYMBOL_HANDLE,
                        "The device has no handle for the symbol", target.path.str());
    }
    return {};
}

OxaError DeviceSession::read_image(Target& target, std::vector<std::uint8_t>& image)
{
    OxaConnection connection(port_, runtime_->settings().target, runtime_);
    OxaResponse response = connection.read_by_handle(target.record->handle, target.datatype->size);
    // Retries at most once: renew_handles sets renewed, so the recursive call returns this error
    // code and does not renew again.
    if (response.code == DeviceCode::SymbolVersionInvalid && !target.renewed) {
        if (OxaError renewed = renew_handles(target); renewed.failed()) {
            return renewed;
        }
        return read_image(target, image);
    }
    if (response.code != 0) {
        return error_of(response.code, "OXA read request failed", target.path.str());
    }
    // The answer must hold exactly the type's size in bytes; a shorter or longer answer is an
    // error and image is left as it was.
    if (response.data.size() != target.datatype->size) {
        return error_of(HMI_OXA_E_UNEXPECTED,
                        "The device answered " + std::to_string(response.data.size()) + " bytes for a value of " +
                            std::to_string(target.datatype->size),
                        target.path.str());
    }
    image = std::move(response.data);
    return {};
}

OxaError DeviceSession::read_value(Target& target, Value& value)
{
    std::vector<std::uint8_t> image;
    if (OxaError error = read_image(target, image); error.failed()) {
        return error;
    }
    // Decodes the bytes by the target's type and the attributes at its path, starting at offset 0.
    OxaValueReader reader(runtime_, &provider_, 0);
    return reader.read_value(SanitizedUniqueOxaPath(target.path), *target.datatype,
                             ValueSource(image.data(), image.size()), value, target.attributes.attributes, 0, false);
}

// The answer carries the path as it was sent, not the resolved one, whether the read succeeded or
// failed.
Value DeviceSession::read(const std::string& path)
{
    Target target;
    Value value;
    OxaError error = resolve(path, target);
    if (!error.failed()) {
        error = read_value(target, value);
    }
    if (error.failed()) {
        Value out = error_answer("read", error);
        out.insert("path", Value(path));
        return out;
    }
    Value out = answer("read");
    out.insert("path", Value(path));
    out.insert("value", std::move(value));
    return out;
}

Value DeviceSession::write(const std::string& path, const Value& value)
{
    Target target;
    OxaError error = resolve(path, target);
    std::vector<std::uint8_t> image;
    if (!error.failed()) {
        // Members the value leaves out keep what the device holds: start from its bytes.
        OxaValueWriter writer(runtime_, &provider_, true);
        const SanitizedUniqueOxaPath sanitized(target.path);
        // When the writer does not need the current bytes, image is passed to write empty.
        if (writer.needs_current_image(sanitized, *target.datatype)) {
            error = read_image(target, image);
        }
        if (!error.failed()) {
            error = writer.write(target.path, *target.datatype, value, image, 0, target.attributes.attributes);
        }
    }
    if (!error.failed()) {
        OxaConnection connection(port_, runtime_->settings().target, runtime_);
        // Writes by handle. After a SymbolVersionInvalid, the same image is written once more with
        // the renewed handle.
        std::uint32_t code = connection.write(IndexGroup::ValueByHandle, target.record->handle, image);
        if (code == DeviceCode::SymbolVersionInvalid && !target.renewed) {
            // An unknown handle wrote nothing: acquired again, the write goes ahead.
            error = renew_handles(target);
            if (!error.failed()) {
                code = connection.write(IndexGroup::ValueByHandle, target.record->handle, image);
            }
        }
        if (!error.failed() && code != 0) {
            error = error_of(code, "OXA write request failed", target.path.str());
        }
    }
    // A successful write is read back, so the answer shows what the device holds rather than what
    // was sent. A failing read-back makes the whole answer an error.
    Value readBack;
    if (!error.failed()) {
        error = read_value(target, readBack);
    }
    Value out = error.failed() ? error_answer("write", error) : answer("write");
    out.insert("path", Value(path));
    if (!error.failed()) {
        out.insert("value", std::move(readBack));
    }
    return out;
}

Value DeviceSession::schema(const std::string& path)
{
    auto definitions = std::make_shared<OxaSchemaGenerator::Definitions>();
    Value schema;
    // The user-symbol manager's name as path gives the schema of the user symbols. Without a
    // manager, the schema and the definitions stay empty.
    if (path == UserSymbolManager::kName) {
        const auto manager = provider_.user_symbols().get_or_create(project_.runtimeName);
        Value root;
        if (manager) {
            definitions = manager->schema(runtime_, root);
        }
        schema = std::move(root);
    } else {
        Target target;
        if (OxaError error = resolve(path, target); error.failed()) {
            Value out = error_answer("schema", error);
            out.insert("path", Value(path));
            return out;
        }
        OxaSchemaGenerator generator(&provider_, definitions);
        // A member's schema is the one it has in its structure's schema.
        generator.symbol_schema(runtime_, SanitizedUniqueOxaPath(target.path), schema, target.datatype,
                                target.attributes.attributes, target.attributes.member);
    }
    Value out = answer("schema");
    out.insert("path", Value(path));
    out.insert("schema", std::move(schema));
    Value defs(ValueType::Struct);
    // Definitions gathered by either branch are moved into the answer's "definitions" struct under
    // their keys.
    for (auto& [key, value] : *definitions) {
        defs.insert(key, std::move(value));
    }
    out.insert("definitions", std::move(defs));
    return out;
}

Value DeviceSession::user_symbols(const Value& command)
{
    Value batch;
    const Value* file = command.find("file");
    // With a "file" text, the batch is read as JSON from that file; otherwise the command object
    // itself is the batch.
    if (file != nullptr && file->is(ValueType::String)) {
        std::ifstream in(file->as_string(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The stream's state after reading rdbuf tells whether the file could be opened and read.
        if (!in) {
            return error_answer("userSymbols", error_of(HMI_OXA_E_INVALID_PARAMETER,
                                                        "The file '" + file->as_string() + "' cannot be read"));
        }
        const ZuvoSrv::ResultPair parsed = ZuvoSrv::value_from_json_text(text.str(), batch, file->as_string());
        if (parsed.result() != 0) {
            return error_answer("userSymbols", error_of(HMI_OXA_E_INVALID_PARAMETER, parsed.text()));
        }
    } else {
        batch = command;
    }
    const auto manager = provider_.user_symbols().get_or_create(project_.runtimeName);
    if (!manager) {
        return error_answer("userSymbols", error_of(HMI_OXA_E_UNEXPECTED, "No user-symbol manager"));
    }

    Value out = answer("userSymbols");
    Value refused(ValueType::Vector);
    if (const Value* symbols = batch.find("symbols"); symbols != nullptr && symbols->is(ValueType::Vector)) {
        for (auto it = symbols->begin_vector(); it != symbols->end_vector(); ++it) {
            const Value& item = *it;
            std::int64_t group = 0;
            std::int64_t offset = 0;
            const Value& name = item["name"];
            const Value& type = item["type"];
            const bool readOnly = item["readOnly"].is(ValueType::Bool) && item["readOnly"].as_bool();
            // Both index numbers must be integers within 0..0xFFFFFFFF. They are cast through
            // uint32 so their bits are kept: 0x80000000 arrives as INT32_MIN.
            const bool numbers = number_member(item, "indexGroup", group) &&
                                 number_member(item, "indexOffset", offset) && group >= 0 && group <= 0xFFFFFFFFll &&
                                 offset >= 0 && offset <= 0xFFFFFFFFll;
            // An item is refused if its name or type is not text, if a number is out of range, or
            // if the manager's add returns false. readOnly is true only for a Bool true.
            if (!name.is(ValueType::String) || !type.is(ValueType::String) || !numbers ||
                !manager->add(UnqualifiedOxaPath(name.as_string()), type.as_string(),
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(group)),
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)), readOnly)) {
                refused.append(item);
            }
        }
    }
    if (!refused.empty()) {
        out.insert("refused", std::move(refused));
    }

    // A deque, because the map is keyed by command pointers and emplace_back on a deque does not
    // move the elements already in it.
    std::deque<ZuvoSrv::Command> commands;
    UserSymbolManager::Commands map;
    if (const Value* list = batch.find("commands"); list != nullptr && list->is(ValueType::Vector)) {
        for (auto it = list->begin_vector(); it != list->end_vector(); ++it) {
            ZuvoSrv::Command& c = commands.emplace_back();
            const Value& symbol = (*it)["symbol"];
            const std::string name = symbol.is(ValueType::String) ? symbol.as_string() : std::string();
            // A set writeValue makes a write. A writeValue that is present but unset gets an
            // error, and an absent one leaves a read.
            if (const Value* write = it->find("writeValue"); write != nullptr && write->isset()) {
                c.set_write_value(*write);
            } else if (write != nullptr) {
                // A null write value is no value: refused, and the symbol is only read.
                const std::string path = std::string(UserSymbolManager::kName) + "." + name;
                apply_error_to_command(not_convertible(SanitizedUniqueOxaPath::from_text(path), *write), c);
            }
            // A symbol that is not text maps to an empty name.
            map.emplace(&c, UnqualifiedOxaPath(name));
        }
    }
    // A failed batch sets the answer's result, but the answer for each command is still listed.
    const OxaError result = manager->process_commands(map, runtime_, port_);
    if (result.failed()) {
        out.insert_or_update("result", Value(static_cast<std::int64_t>(result.code)));
    }
    Value answers(ValueType::Vector);
    // Each command is answered in the batch's order. A message is added only when it is not empty,
    // and a value only when the read value is set.
    for (ZuvoSrv::Command& command : commands) {
        const ZuvoSrv::Command* c = &command;
        Value item(ValueType::Struct);
        item.insert("symbol", Value(map.at(&command).str()));
        item.insert("result", Value(static_cast<std::int64_t>(c->extension_result())));
        if (c->has_result_string() && *c->result_string() != '\0') {
            item.insert("message", Value(c->result_string()));
        }
        if (c->read_value()->isset()) {
            item.insert("value", *c->read_value());
        }
        answers.append(std::move(item));
    }
    out.insert("answers", std::move(answers));
    return out;
}

} // namespace ZuvoOxa::tools
