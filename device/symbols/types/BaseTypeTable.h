// BaseTypeTable: the base datatypes that user symbols may name (device names such as UINT16 and
// the IEC names such as INT), sorted by name, and the runtime in which they are created on demand.
#pragma once

#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZuvoOxa {

struct BaseTypeName {
    std::string name;
    OxaDatatypeId id = 0;
};

class BaseTypeTable {
public:
    // Gives the runtime of the given settings, created (and pinned) when missing.
    using RuntimeSource = std::function<std::shared_ptr<RuntimeConfig>(const RuntimeSettings&)>;

    // Without a source the table keeps a runtime of its own.
    explicit BaseTypeTable(RuntimeSource source = {});

    const std::vector<BaseTypeName>& entries() const { return entries_; }
    const RuntimeSettings& settings() const { return settings_; }

    // Exact, case-sensitive; unless normalized the name is normalised first.
    bool contains(const std::string& name, bool normalized) const;
    // Stores the base datatype of the name in the table's runtime; false for a name that is no
    // base type, or a string size that is not a positive number up to 1 MiB.
    bool ensure_datatype(const std::string& name);
    // The datatype of that name in the table's runtime (as ensure_datatype stored it), or none.
    DatatypePtr get_datatype(const std::string& name);
    std::shared_ptr<RuntimeConfig> runtime();

    // Without white space; STRING(n) and WSTRING(n) cut before "(".
    static std::string normalize_name(const std::string& name);
    // Name and type text = name, entry flags 0x11, complete; STRING(n) n + 1 bytes, WSTRING(n)
    // 2n + 2 (n = 80 without a size). None for a string size that is refused.
    static std::optional<DatatypeEntry> make_datatype(const std::string& name, OxaDatatypeId id);
    static std::string remove_whitespace(std::string text);
    static bool is_positive_integer_text(const std::string& text);

private:
    const BaseTypeName* find(const std::string& key) const;

    RuntimeSettings settings_;
    RuntimeSource source_;
    std::shared_ptr<RuntimeConfig> ownRuntime_;
    std::vector<BaseTypeName> entries_;
};

} // namespace ZuvoOxa
