/*
 * Keeps a name-to-definition table of user symbols under one mutex and serves it three ways:
 * validated edits, a JSON schema of the symbols, and batched device access. A command batch passes
 * through preparation, device access and finishing, in that order, over one Batch. Preparation
 * resolves each command's datatype and address and builds the sum-read headers and the sum-write
 * body. Access sends the optional sum write, then the sum read. Finishing splits the read answer
 * into per-command values and write results. Commands rejected during preparation never enter the
 * pending list, so later steps see only commands that sent a sub-request.
 */
#include "device/values/UserSymbolManager.h"

#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/requests/OxaConnection.h"
#include "device/symbols/requests/SumLayout.h"
#include "device/values/OxaSchemaGenerator.h"
#include "device/values/SchemaValueHelpers.h"
#include "device/values/UserSymbolAccess.h"
#include "host/api/Command.h"
#include "support/log/Log.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace ZuvoOxa {

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// With a null provider the table gets an empty source; otherwise runtimes are looked up by the
// settings' name through the provider.
BaseTypeTable::RuntimeSource runtime_source(OxaSymbolProvider* provider)
{
    if (provider == nullptr) {
        return {};
    }
    return [provider](const RuntimeSettings& settings) { return provider->get_runtime(settings.name, true); };
}

// A user symbol is a single member appended under the manager's name, so add and contains reject
// names the path splits into elements.
bool has_separator(const UnqualifiedOxaPath& name) { return name.element_count() != 0; }

// Builds the message as text, the quoted name, then tail, under the given code.
OxaError command_error(std::uint32_t code, const char* text, const std::string& name, const char* tail = "")
{
    OxaErrorStream stream(code);
    stream << text;
    stream.append_quoted(name);
    stream << tail;
    return stream.to_error();
}

} // namespace

// One command that sent a sub-request, in map order.
struct UserSymbolManager::Pending {
    // Not owned; the command belongs to the caller's map for the whole batch.
    ZuvoSrv::Command* command = nullptr;
    std::string name;
    DatatypePtr datatype;
    // Set only when the write image was built, which gives this command an index in the sum write.
    bool writes = false;
};

struct UserSymbolManager::Batch {
    std::vector<Pending> pending;
    std::vector<std::uint8_t> readHeaders;
    // Sum of the data sizes of all read sub-requests; the read length adds 4 bytes of result code
    // per sub-request.
    std::uint64_t readTotal = 0;
    std::vector<std::uint8_t> writeHeaders;
    std::vector<std::uint8_t> writeImages;
    // Number of sub-requests in the sum write; 0 means no write is sent.
    std::uint32_t writeCount = 0;
    OxaResponse writeAnswer;
    OxaResponse readAnswer;
};

UserSymbolManager::UserSymbolManager(OxaSymbolProvider* provider)
    : provider_(provider), baseTypes_(runtime_source(provider))
{
}

// Only other's mutex is locked: this object is not yet shared, and it gets its own fresh mutex
// because mutexes are not copied.
UserSymbolManager::UserSymbolManager(const UserSymbolManager& other)
{
    std::lock_guard<std::mutex> lock(other.mutex_);
    name_ = other.name_;
    definitions_ = other.definitions_;
    provider_ = other.provider_;
    baseTypes_ = other.baseTypes_;
}

UserSymbolManager& UserSymbolManager::operator=(const UserSymbolManager& other)
{
    if (this == &other) {
        return *this;
    }
    // Both mutexes together, in an order that is the same for a = b and b = a.
    std::scoped_lock lock(mutex_, other.mutex_);
    name_ = other.name_;
    definitions_ = other.definitions_;
    provider_ = other.provider_;
    baseTypes_ = other.baseTypes_;
    return *this;
}

// Same effect as assignment, including the locking of both mutexes.
void UserSymbolManager::copy_from(const UserSymbolManager& other) { *this = other; }

bool UserSymbolManager::add(const UnqualifiedOxaPath& name, std::string typeName, std::int32_t indexGroup,
                            std::int32_t indexOffset, bool readOnly)
{
    // Checked before locking, since it needs only the argument.
    if (has_separator(name)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The type name is upper-cased before validation and storage, so "int" and "INT" denote the
    // same type.
    for (char& c : typeName) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (name.empty() || typeName.empty()) {
        return false;
    }
    // The cast makes negative groups large, so they are rejected too: -1 becomes 0xFFFFFFFF, which
    // is at least 0xF000.
    if (static_cast<std::uint32_t>(indexGroup) >= kFirstServiceIndexGroup) {
        return false;
    }
    // Only type names that the base-type table can supply are accepted.
    if (!baseTypes_.ensure_datatype(typeName)) {
        return false;
    }
    // A definition with the same name is replaced.
    definitions_.insert_or_assign(name, UserSymbolDefinition{name, typeName, indexGroup, indexOffset, readOnly});
    return true;
}

UserSymbolDefinition UserSymbolManager::get(const UnqualifiedOxaPath& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = definitions_.find(name);
    return it == definitions_.end() ? UserSymbolDefinition{} : it->second;
}

// The caller must hold mutex_; contains and partition_mappings do.
bool UserSymbolManager::contains_locked(const UnqualifiedOxaPath& name) const
{
    return definitions_.find(name) != definitions_.end();
}

bool UserSymbolManager::contains(const UnqualifiedOxaPath& name) const
{
    if (has_separator(name)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return contains_locked(name);
}

void UserSymbolManager::remove(const UnqualifiedOxaPath& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    definitions_.erase(name);
}

bool UserSymbolManager::is_empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return definitions_.empty();
}

DatatypePtr UserSymbolManager::get_datatype(const std::string& typeName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return baseTypes_.get_datatype(typeName);
}

std::string UserSymbolManager::normalize_type_name(const std::string& typeName)
{
    return BaseTypeTable::normalize_name(typeName);
}

// Example: "__Manual.Speed" gives "Speed"; "Other.Speed" and "__ManualSpeed" come back unchanged,
// since the prefix includes the dot.
UnqualifiedOxaPath UserSymbolManager::name_from_mapping(const UnqualifiedOxaPath& mapping) const
{
    const std::string prefix = name_ + ".";
    const std::string& text = mapping.str();
    if (text.compare(0, prefix.size(), prefix) == 0) {
        return UnqualifiedOxaPath(text.substr(prefix.size()));
    }
    return mapping;
}

std::shared_ptr<UserSymbolManager::SchemaDefinitions> UserSymbolManager::schema(const RuntimeConfigPtr& runtime,
                                                                                Value& root)
{
    // Created before the try so that an exception still returns this (possibly partial) map.
    auto definitions = std::make_shared<SchemaDefinitions>();
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (definitions_.empty()) {
            return definitions;
        }
        if (!runtime) {
            ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OXA_USER_SYMBOL_SCHEMA_FAILED", "ZuvoOxa")
                .add_parameter("no runtime");
            return definitions;
        }
        OxaSchemaGenerator generator(provider_, definitions);
        const std::string runtimeName = runtime->settings().name;
        // The definition key combines runtime and manager names, e.g. runtime "PLC1" gives
        // "PLC1.__Manual".
        const std::string key = runtimeName + "." + name_;

        Value own(ValueType::Struct);
        own.insert("allowMapping", Value(false));
        own.insert("type", Value("object"));
        own.insert("properties", Value(ValueType::Struct));
        // ownDefinition is a reference into the map; std::map references stay valid when the
        // generator inserts further entries, so its properties can be filled in after the loop.
        Value& ownDefinition = (*definitions)[key] = std::move(own);

        // A root that is no object is replaced by an empty struct so that the runtime's entry can
        // be added.
        if (!is_schema_object(root)) {
            root = Value(ValueType::Struct);
        }
        Value* properties = root.find("properties");
        if (properties == nullptr || !is_schema_object(*properties)) {
            properties = &root.insert_or_update("properties", Value(ValueType::Struct));
        }
        Value entry(ValueType::Struct);
        entry.insert("allowMapping", Value(false));
        entry.insert("type", Value("object"));
        Value manual(ValueType::Struct);
        manual.insert(name_, reference_value("#/definitions/" + key));
        entry.insert("properties", std::move(manual));
        // The runtime's entry is replaced whole:
        // {"allowMapping":false,"type":"object","properties":{"__Manual":{"$ref":"#/definitions/PLC1.__Manual"}}}.
        properties->insert_or_update(runtimeName, std::move(entry));

        Value symbols(ValueType::Struct);
        for (const auto& [name, definition] : definitions_) {
            // Each symbol's path is the manager's name with the symbol's name as member, e.g.
            // "__Manual" plus "Speed".
            SanitizedUniqueOxaPath path = SanitizedUniqueOxaPath::from_text(name_);
            path.append_member(name.str());
            Value schema;
            generator.symbol_schema(runtime, path, schema, baseTypes_.get_datatype(definition.typeName),
                                    SymbolAttributes(), false);
            // A symbol whose type gives no schema is left out of the properties.
            if (!schema.isset()) {
                continue;
            }
            if (definition.readOnly) {
                OxaSchemaGenerator::add_keywords(schema, true, Value());
            }
            symbols.insert_or_update(name.str(), std::move(schema));
        }
        *ownDefinition.find("properties") = std::move(symbols);
    } catch (const std::exception& e) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OXA_USER_SYMBOL_SCHEMA_FAILED", "ZuvoOxa")
            .add_parameter(std::string(e.what()));
    } catch (...) {
        ZuvoSrv::Log(ZuvoSrv::Severity::Warning, "OXA_USER_SYMBOL_SCHEMA_FAILED", "ZuvoOxa")
            .add_parameter("unknown exception");
    }
    return definitions;
}

OxaError UserSymbolManager::process_commands(const Commands& commands, const RuntimeConfigPtr& runtime,
                                             std::int32_t port)
{
    // The lock covers preparation, both device round trips and the distribution of answers.
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a runtime no command is processed: every non-null command gets the same error, which
    // is also returned.
    if (!runtime) {
        OxaError error{HMI_OXA_E_INVALID_RUNTIME, "No runtime is given for the user symbols."};
        for (const auto& [command, name] : commands) {
            if (command != nullptr) {
                apply_error_to_command(error, *command);
            }
        }
        return error;
    }
    // The order is needed: access_device sends what prepare_access built, and finish_access reads
    // the answers stored in the batch.
    Batch batch;
    prepare_access(commands, runtime, batch);
    const OxaError result = access_device(runtime, port, batch);
    finish_access(runtime, batch);
    return result;
}

DatatypePtr UserSymbolManager::command_datatype(const RuntimeConfigPtr& runtime, const std::string& typeName)
{
    DatatypePtr datatype;
    if (provider_ != nullptr) {
        datatype = provider_->get_datatype_by_name(*runtime, typeName, DatatypeLookup::CreateAndLock);
    }
    // A missing datatype or one with id 0 from the provider is treated as not found, and the
    // base-type table is asked instead.
    if (!datatype || datatype->id == 0) {
        datatype = baseTypes_.get_datatype(typeName);
    }
    return datatype;
}

void UserSymbolManager::prepare_access(const Commands& commands, const RuntimeConfigPtr& runtime, Batch& batch)
{
    // Writes are gathered apart because the sum-write body puts every header before every image.
    std::vector<std::pair<SubRequest, std::vector<std::uint8_t>>> writes;
    for (const auto& [command, mapping] : commands) {
        if (command == nullptr) {
            continue;
        }
        // The mapping is looked up as a user symbol name exactly as it stands.
        const auto found = definitions_.find(mapping);
        if (found == definitions_.end()) {
            apply_error_to_command(
                command_error(HMI_OXA_E_INVALID_SYMBOL, "User symbol ", mapping.str(), " is unknown"), *command);
            continue;
        }
        const UserSymbolDefinition& definition = found->second;
        const std::string& name = mapping.str();
        const DatatypePtr datatype = command_datatype(runtime, definition.typeName);
        // A datatype of size 0 or id 0 cannot be read, so the command is rejected.
        if (!datatype || datatype->size == 0 || datatype->id == 0) {
            OxaErrorStream stream(HMI_OXA_E_MISSING_SYMBOL_TYPE);
            stream << "No type information for datatype ";
            stream.append_quoted(definition.typeName);
            stream << " for user symbol ";
            stream.append_quoted(name);
            apply_error_to_command(stream.to_error(), *command);
            continue;
        }
        // The limit counts only data bytes of accepted reads; a command that would exceed it is
        // skipped, but later smaller ones may still fit.
        if (batch.readTotal + datatype->size > kMaxBatchBytes) {
            apply_error_to_command(command_error(HMI_OXA_E_OUT_OF_RANGE,
                                                 "The batch is larger than 16 MiB; user symbol ", name,
                                                 " is not accessed"),
                                   *command);
            continue;
        }
        const SubRequest header{static_cast<std::uint32_t>(definition.indexGroup),
                                static_cast<std::uint32_t>(definition.indexOffset), datatype->size};
        // Every accepted command gets a read sub-request, writing or not, so written values are
        // read back.
        SumLayout::append_sub_request(batch.readHeaders, header);
        batch.readTotal += datatype->size;
        Pending pending{command, name, datatype, false};

        const Value* writeValue = command->write_value();
        if (writeValue != nullptr && writeValue->isset()) {
            // A read-only symbol's write is refused with an error, but the symbol stays in the sum
            // read.
            if (definition.readOnly) {
                apply_error_to_command(command_error(HMI_OXA_E_READONLY, "User symbol ", name, " is read-only"),
                                       *command);
            } else {
                std::vector<std::uint8_t> image;
                SanitizedUniqueOxaPath path = SanitizedUniqueOxaPath::from_text(name_);
                path.append_member(name);
                // A failed image gives the command that error; no write is sent for it, but it is
                // still read.
                const OxaError error = write_user_symbol_image(provider_, runtime, path, *datatype, *writeValue, image);
                if (error.failed()) {
                    apply_error_to_command(error, *command);
                } else {
                    // The write reuses the read header (same group, offset and length) and the
                    // image sized to the datatype.
                    writes.emplace_back(header, std::move(image));
                    pending.writes = true;
                }
            }
        }
        // pending keeps the command order, which is the order of the read sub-requests and, for
        // writing commands, of the write sub-requests.
        batch.pending.push_back(std::move(pending));
    }
    // A sum write carries every header first, then every image in the same order.
    for (const auto& [header, image] : writes) {
        SumLayout::append_sub_request(batch.writeHeaders, header);
    }
    for (const auto& [header, image] : writes) {
        batch.writeHeaders.insert(batch.writeHeaders.end(), image.begin(), image.end());
    }
    // Number of write sub-requests, the count the sum-write request is sent with.
    batch.writeCount = static_cast<std::uint32_t>(writes.size());
}

OxaError UserSymbolManager::access_device(const RuntimeConfigPtr& runtime, std::int32_t port, Batch& batch)
{
    const std::uint32_t readCount = static_cast<std::uint32_t>(batch.pending.size());
    // Nothing was accepted, so no connection is opened and success is returned; there can be no
    // writes without pending commands.
    if (readCount == 0) {
        return {};
    }
    OxaConnection connection(port, runtime->settings().target, runtime);
    // The write goes first so that the following read returns the written values.
    if (batch.writeCount != 0) {
        batch.writeAnswer = connection.sum_write(batch.writeCount, batch.writeHeaders);
        // A failing sum write aborts the whole batch; no read is sent.
        if (batch.writeAnswer.code != 0) {
            fail_pending(batch, batch.writeAnswer.code, true);
            return {batch.writeAnswer.code, {}};
        }
    }
    // The answer holds one 4-byte result code per sub-request, then all data: three reads of 2, 4
    // and 4 bytes ask for 12 + 10 = 22 bytes.
    const std::uint64_t readLength = 4 * std::uint64_t{readCount} + batch.readTotal;
    batch.readAnswer = connection.sum_read(readCount, batch.readHeaders, static_cast<std::uint32_t>(readLength));
    if (batch.readAnswer.code != 0) {
        fail_pending(batch, batch.readAnswer.code, false);
        return {batch.readAnswer.code, {}};
    }
    return {};
}

void UserSymbolManager::fail_pending(Batch& batch, std::uint32_t code, bool inWrite)
{
    for (const Pending& pending : batch.pending) {
        // Commands that sent a write are told the write failed; all others that the read failed.
        const char* text = inWrite && pending.writes ? "OXA write request failed for user symbol "
                                                     : "OXA read request failed for user symbol ";
        apply_error_to_command(command_error(code, text, pending.name), *pending.command);
    }
    // Clearing pending leaves finish_access nothing to do after a failed request.
    batch.pending.clear();
}

void UserSymbolManager::finish_access(const RuntimeConfigPtr& runtime, Batch& batch)
{
    const std::vector<std::uint8_t>& readData = batch.readAnswer.data;
    const std::vector<std::uint8_t>& writeData = batch.writeAnswer.data;
    const std::uint64_t count = batch.pending.size();
    // Data starts after the codes of all sub-requests; with sizes 2 and 4, the codes take bytes 0
    // to 7, the first value bytes 8 and 9 and the second bytes 10 to 13.
    std::uint64_t dataOffset = 4 * count;
    std::uint64_t writeIndex = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const Pending& pending = batch.pending[i];
        ZuvoSrv::Command& command = *pending.command;
        const std::uint64_t size = pending.datatype->size;
        const std::uint64_t at = dataOffset;
        // The offset advances before any check, so a command that fails does not shift the data of
        // the ones after it.
        dataOffset += size;
        // The write index is also taken before any check, so it stays aligned with the order of
        // the sum write's result codes.
        const std::uint64_t ownWrite = pending.writes ? writeIndex++ : 0;

        // An answer without this command's result code or data is an error for the command.
        if (4 * i + 4 > readData.size() || at + size > readData.size()) {
            // With the example sizes, an answer of fewer than 14 bytes fails the second command
            // here, while the first can still be read.
            apply_error_to_command(
                command_error(HMI_OXA_E_UNEXPECTED, "The device's answer is too short for user symbol ", pending.name),
                command);
            continue;
        }
        // The result code of the i-th sub-request sits at 4 * i in the read answer.
        const std::uint32_t readCode = SumLayout::read_u32(readData.data() + 4 * i);
        if (readCode != 0) {
            apply_error_to_command(command_error(readCode, "OXA read request failed for user symbol ", pending.name),
                                   command);
            continue;
        }
        SanitizedUniqueOxaPath path = SanitizedUniqueOxaPath::from_text(name_);
        path.append_member(pending.name);
        Value value;
        // Decoding starts at this command's own offset within the whole answer.
        const OxaError error = read_user_symbol_value(provider_, runtime, path, *pending.datatype, readData, at, value);
        if (error.failed()) {
            apply_error_to_command(error, command);
            continue;
        }
        *command.read_value() = std::move(value);
        // Commands that wrote nothing are done once their value is stored.
        if (!pending.writes) {
            continue;
        }
        // The write result is the code at the command's index among writing commands; a write
        // answer too short to hold it gives HMI_OXA_E_UNEXPECTED.
        const std::uint32_t writeCode = 4 * ownWrite + 4 <= writeData.size()
                                            ? SumLayout::read_u32(writeData.data() + 4 * ownWrite)
                                            : HMI_OXA_E_UNEXPECTED;
        apply_error_to_command(command_error(writeCode, "OXA write request failed for user symbol ", pending.name),
                               command);
    }
}

void install_user_symbol_managers(OxaSymbolProvider& provider)
{
    // Each manager the registry creates gets the owning provider; the string argument is not used.
    provider.user_symbols().set_factory(
        [](OxaSymbolProvider& owner, const std::string&) { return std::make_shared<UserSymbolManager>(&owner); });
}

} // namespace ZuvoOxa
