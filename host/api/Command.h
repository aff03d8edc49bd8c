// Command and CommandGroup: one host command with its answer, and the group handed to the
// request listener.
#pragma once

#include "host/api/Containers.h"
#include "host/api/ErrorValue.h"
#include "host/api/Time.h"
#include "host/api/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ZuvoSrv {

// Supplies the part of a command's name that belongs to the mapping (the symbol prefix the
// host mapped to the extension).
class ICommandMapper {
public:
    virtual ~ICommandMapper() = default;
    virtual const char* mapping_prefix() const = 0;
};

// Options bit: read the attribute map of a node instead of its value.
constexpr uint32_t kCommandOptionAttributes = 0x10000;

// One command. The host fills the request part (mapping, path, name, options, write value,
// paging); the extension writes the answer (read value, extension result, result string,
// processing times). Answer members that were never set stay unset.
class Command {
public:
    Command() = default;

    // --- request ---
    const char* mapping() const { return mapping_.c_str(); }
    void set_mapping(const char* mapping) { mapping_ = mapping ? mapping : ""; }
    const char* path() const { return path_.c_str(); }
    void set_path(const char* path) { path_ = path ? path : ""; }
    // The command's full symbol name as the host knows it.
    const char* name() const { return name_.c_str(); }
    void set_name(const char* name) { name_ = name ? name : ""; }
    uint32_t options() const { return options_; }
    void set_options(uint32_t options) { options_ = options; }
    Value* write_value() { return &writeValue_; }
    const Value* write_value() const { return &writeValue_; }
    void set_write_value(Value v) { writeValue_ = std::move(v); }
    // Paging parameters of a list command; null value when there are none.
    const Value& paging() const { return paging_; }
    bool has_paging() const { return paging_.isset(); }
    void set_paging(Value paging) { paging_ = std::move(paging); }
    // May be null.
    const ICommandMapper* mapper() const { return mapper_; }
    void set_mapper(const ICommandMapper* mapper) { mapper_ = mapper; }

    // --- answer ---
    Value* read_value() { return &readValue_; }
    const Value* read_value() const { return &readValue_; }
    // Stores a copy of the value.
    void set_read_value(const Value& v) { readValue_ = v; }
    // The last value set is the answer; 0 when none was set.
    void set_extension_result(uint32_t code) { extensionResult_ = code; }
    uint32_t extension_result() const { return extensionResult_.value_or(0); }
    bool has_extension_result() const { return extensionResult_.has_value(); }
    void set_result_string(const char* text) { resultString_ = text ? text : ""; }
    const char* result_string() const { return resultString_ ? resultString_->c_str() : ""; }
    bool has_result_string() const { return resultString_.has_value(); }
    void set_processed_start(Timestamp t) { processedStart_ = t; }
    void set_processed_end(Timestamp t) { processedEnd_ = t; }
    std::optional<Timestamp> processed_start() const { return processedStart_; }
    std::optional<Timestamp> processed_end() const { return processedEnd_; }
    // The host's own result for the command (0 success).
    ErrorValue result() const { return result_; }
    void set_result(ErrorValue code) { result_ = code; }

private:
    std::string mapping_;
    std::string path_;
    std::string name_;
    uint32_t options_ = 0;
    Value writeValue_;
    Value paging_;
    const ICommandMapper* mapper_ = nullptr;
    Value readValue_;
    std::optional<uint32_t> extensionResult_;
    std::optional<std::string> resultString_;
    std::optional<Timestamp> processedStart_;
    std::optional<Timestamp> processedEnd_;
    ErrorValue result_ = HMI_E_SUCCESS;
};

// The commands of one request, answered together.
class CommandGroup {
public:
    using iterator = VectorIterator<Command>;
    using const_iterator = VectorIterator<const Command>;

    CommandGroup() = default;

    iterator begin_vector() { return commands_.begin(); }
    iterator end_vector() { return commands_.end(); }
    const_iterator begin_vector() const { return commands_.begin(); }
    const_iterator end_vector() const { return commands_.end(); }
    size_t size() const { return commands_.size(); }
    bool empty() const { return commands_.empty(); }
    Command& add() { return commands_.add(); }
    Command& add(Command c) { return commands_.add(std::move(c)); }
    Vector<Command>& commands() { return commands_; }
    const Vector<Command>& commands() const { return commands_; }

private:
    Vector<Command> commands_;
};

} // namespace ZuvoSrv
