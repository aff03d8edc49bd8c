// ConfigStore: an extension's configuration as the host keeps it: four sections of named
// entries, read and written by "::" paths. Shared by the host program and the test host.
#pragma once

#include "host/api/ErrorValue.h"
#include "host/api/Value.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// Thread-safe: every operation takes the store's mutex.
class ConfigStore {
public:
    static constexpr std::array<const char*, 4> kSections = {"namespaces", "connectionSettings", "securitySettings",
                                                             "advancedSettings"};

    // Checks a configuration document: a JSON object whose members are among the four
    // sections, each an object of entries, each entry an object. On failure, error names the
    // place (for example: section "namespaces", entry "Plant": must be an object).
    static std::optional<Value> from_json_text(std::string_view text, std::string& error);
    // The same check on a value; the accepted root has every section, as a Map of Structs.
    static std::optional<Value> from_value(const Value& document, std::string& error);

    ConfigStore();
    explicit ConfigStore(Value root);

    // A Map for a section, a Struct for an entry, the member itself for a deeper path, a null
    // value when the path names nothing (or is empty).
    Value read(std::string_view path) const;
    // A section takes a Map or Struct of entries (each a Map or Struct); an entry a Map or Struct
    // (created when absent); a deeper path any value, its parents (Structs) created when absent.
    // Returns 0, HMI_E_INVALID_PATH for an empty path, an unknown section or a parent that is no
    // Map or Struct, HMI_E_INVALID_TYPE for a section or entry that is given as another type.
    ErrorValue write(std::string_view path, const Value& value);

    // The whole configuration (Map of sections).
    Value snapshot() const;
    // Replaces the whole configuration (already checked by from_value).
    void replace(Value root);
    // "section::entry" for every entry, sections in kSections order, entries in file order.
    std::vector<std::string> entry_paths() const;

    static std::vector<std::string> split_path(std::string_view path);

private:
    mutable std::mutex mutex_;
    Value root_;
};

} // namespace ZuvoSrv
