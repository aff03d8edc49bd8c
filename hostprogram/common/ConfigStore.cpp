/*
 * Keeps an extension's configuration as a Map of four sections, each a Map of Struct entries.
 * from_json_text and from_value check a document and normalise it into that shape. The store reads
 * and writes it by "::" paths under one mutex. write checks a path's types before it creates
 * anything, so a refused write leaves root_ as it was.
 */
#include "hostprogram/common/ConfigStore.h"

#include "hostprogram/common/JsonValue.h"

namespace ZuvoSrv {

namespace {

bool is_object(const Value& v) { return v.type() == ValueType::Map || v.type() == ValueType::Struct; }

bool is_section(std::string_view name)
{
    for (const char* s : ConfigStore::kSections) {
        if (name == s) {
            return true;
        }
    }
    return false;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A section value as stored: a Map of Structs.
std::optional<Value> normalised_section(const Value& section, std::string_view name, std::string& error)
{
    // The section always comes out as a Map, whatever object type it had, and each of its entries
    // is converted to a Struct.
    if (!is_object(section)) {
        error = "section " + quoted(name) + ": must be an object of entries";
        return std::nullopt;
    }
    Value out(ValueType::Map);
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (!is_object(*it)) {
            error = "section " + quoted(name) + ", entry " + quoted(it.name_string()) + ": must be an object";
            return std::nullopt;
        }
        Value entry = *it;
        entry.convert(ValueType::Struct);
        out.insert(it.name_string(), std::move(entry));
    }
    return out;
}

} // namespace

// For example, "a::b" gives ["a","b"], "a::" gives ["a",""], and "a:b" stays one part. An empty
// path gives no parts at all.
std::vector<std::string> ConfigStore::split_path(std::string_view path)
{
    std::vector<std::string> parts;
    if (path.empty()) {
        return parts;
    }
    size_t start = 0;
    while (true) {
        size_t sep = path.find("::", start);
        parts.emplace_back(path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) {
            break;
        }
        start = sep + 2;
    }
    return parts;
}

std::optional<Value> ConfigStore::from_json_text(std::string_view text, std::string& error)
{
    HostJson::ParseError parseError;
    auto doc = HostJson::parse(text, parseError);
    if (!doc) {
        error = "invalid JSON at " + parseError.message;
        return std::nullopt;
    }
    return from_value(*doc, error);
}

std::optional<Value> ConfigStore::from_value(const Value& document, std::string& error)
{
    if (!is_object(document)) {
        error = "the configuration must be a JSON object with the sections namespaces, "
                "connectionSettings, securitySettings and advancedSettings";
        return std::nullopt;
    }
    // Members are checked before any is converted, so the error names the first unknown section in
    // document order.
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!is_section(it.name_string())) {
            error = "unknown section " + quoted(it.name_string()) +
                    " (known: namespaces, connectionSettings, securitySettings, advancedSettings)";
            return std::nullopt;
        }
    }
    Value root(ValueType::Map);
    for (const char* name : kSections) {
        const Value* section = document.find(std::string_view(name));
        // An absent or unset section becomes an empty Map, so the accepted root holds all four
        // sections in kSections order.
        if (!section || !section->isset()) {
            root.insert(name, Value(ValueType::Map));
            continue;
        }
        auto normalised = normalised_section(*section, name, error);
        if (!normalised) {
            return std::nullopt;
        }
        root.insert(name, std::move(*normalised));
    }
    return root;
}

ConfigStore::ConfigStore()
{
    std::string ignored;
    // An empty Map has no member to reject and every section is filled empty, so the optional
    // holds a value here.
    root_ = *from_value(Value(ValueType::Map), ignored);
}

// The root is taken as given, without the from_value check.
ConfigStore::ConfigStore(Value root) : root_(std::move(root)) {}

Value ConfigStore::read(std::string_view path) const
{
    auto parts = split_path(path);
    if (parts.empty()) {
        return Value();
    }
    // The path is split before locking; the result is copied out so the caller keeps nothing
    // pointing into root_.
    std::lock_guard lock(mutex_);
    const Value* v = &root_;
    for (const auto& part : parts) {
        v = v->find(std::string_view(part));
        if (!v) {
            return Value();
        }
    }
    return *v;
}

ErrorValue ConfigStore::write(std::string_view path, const Value& value)
{
    auto parts = split_path(path);
    if (parts.empty() || !is_section(parts[0])) {
        return HMI_E_INVALID_PATH;
    }
    // Empty parts, as in "namespaces::" or "a::::b", are refused.
    for (const auto& p : parts) {
        if (p.empty()) {
            return HMI_E_INVALID_PATH;
        }
    }
    std::lock_guard lock(mutex_);
    Value* section = root_.find(std::string_view(parts[0]));
    // A whole section is replaced only after the same check from_value makes; any failure maps to
    // HMI_E_INVALID_TYPE.
    if (parts.size() == 1) {
        std::string error;
        auto normalised = normalised_section(value, parts[0], error);
        if (!normalised) {
            return HMI_E_INVALID_TYPE;
        }
        *section = std::move(*normalised);
        return HMI_E_SUCCESS;
    }
    if (parts.size() == 2) {
        if (!is_object(value)) {
            return HMI_E_INVALID_TYPE;
        }
        Value entry = value;
        entry.convert(ValueType::Struct);
        section->insert_or_update(parts[1], std::move(entry));
        return HMI_E_SUCCESS;
    }
    // Check the whole way first, so that a refused write changes nothing.
    const Value* probe = section;
    // The probe stops at the first absent member, because the remaining parents will be created.
    // An existing parent that is not an object refuses the path. For example,
    // "namespaces::P::opts::level" checks P, then opts.
    for (size_t i = 1; i + 1 < parts.size() && probe; ++i) {
        probe = probe->find(std::string_view(parts[i]));
        if (probe && !is_object(*probe)) {
            return HMI_E_INVALID_PATH;
        }
    }
    Value* parent = section;
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        Value* next = parent->find(std::string_view(parts[i]));
        if (!next) {
            // Missing intermediate parents are created as empty Structs.
            next = &parent->insert(parts[i], Value(ValueType::Struct));
        }
        parent = next;
    }
    // The leaf takes any value unconverted, replacing an existing member of that name.
    parent->insert_or_update(parts.back(), value);
    return HMI_E_SUCCESS;
}

Value ConfigStore::snapshot() const
{
    std::lock_guard lock(mutex_);
    return root_;
}

void ConfigStore::replace(Value root)
{
    std::lock_guard lock(mutex_);
    // Nothing is checked here; the caller passes a root already accepted by from_value.
    root_ = std::move(root);
}

std::vector<std::string> ConfigStore::entry_paths() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const char* name : kSections) {
        const Value* section = root_.find(std::string_view(name));
        // A section missing from root_ is skipped rather than treated as an error.
        if (!section) {
            continue;
        }
        for (auto it = section->begin(); it != section->end(); ++it) {
            paths.push_back(std::string(name) + "::" + it.name_string());
        }
    }
    return paths;
}

} // namespace ZuvoSrv
