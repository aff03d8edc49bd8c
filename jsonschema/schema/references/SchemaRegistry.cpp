/*
 * Keeps one process-wide registry of compiled definitions: document URI, then definition key, then
 * an entry holding a deep copy and its export caches, all behind one recursive mutex.
 * store_definition is the single writer for registration. It runs in one of three modes, chosen by
 * thread-local state: suppressed (nothing stored), held (entries are tied to a SchemaRegistryHold
 * and removed when it lets go), or kept (the entry stays for the life of the process). Lookups
 * split a reference into document URI and key with split_schema_ref. Every change of registered
 * content raises a generation counter, which callers and the export result compare to notice
 * changes.
 */
#include "jsonschema/schema/references/SchemaRegistry.h"

#include "jsonschema/schema/exceptions/SchemaExceptions.h"
#include "jsonschema/schema/model/SchemaKeywords.h"
#include "support/random/ValueHash.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"

#include <algorithm>
#include <atomic>

namespace ZuvoSrv {

namespace {

// Plain unsigned counter, read and written only under the registry lock, so it needs no atomic; it
// wraps to zero after its maximum.
std::uint32_t& generation_counter()
{
    static std::uint32_t generation = 0;
    return generation;
}

} // namespace

SchemaRegistryMap& schema_registry()
{
    // Function-local statics are initialised exactly once, thread-safely, and never destroyed
    // before the end of the process.
    static SchemaRegistryMap* registry = new SchemaRegistryMap();
    return *registry;
}

std::recursive_mutex& schema_registry_mutex()
{
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

// Walks the writeValue chain in a loop rather than by recursion. Each node is copy-constructed,
// which shares its sub-schema pointers; its keyword objects are then replaced by clones.
void deep_copy_schema(const JsonSchema& source, SchemaPtr& target)
{
    const JsonSchema* from = &source;
    SchemaPtr* to = &target;
    while (true) {
        *to = std::make_shared<JsonSchema>(*from);
        if (from->keywords) {
            (*to)->keywords = from->keywords->clone();
        }
        // The copy's extraKeywords came from *from, so it has the same length and index i is
        // valid.
        for (std::size_t i = 0; i < from->extraKeywords.size(); ++i) {
            (*to)->extraKeywords[i] = from->extraKeywords[i]->clone();
        }
        if (!from->writeValue) {
            break;
        }
        (*to)->writeValue.reset();
        from = from->writeValue.get();
        to = &(*to)->writeValue;
    }
}

namespace {
// Thread-local, so a guard made on one thread never affects compilations running on another.
thread_local bool registrationSuppressed = false;
thread_local SchemaRegistryHold* registrationHold = nullptr;

// Ids start at 1 and are drawn atomically, so holds created on different threads never share an
// id.
std::uint64_t next_hold_id()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

// Saves the previous flag and restores it on destruction, so nested guards unwind in order.
RegistrationSuppressed::RegistrationSuppressed() : previous_(registrationSuppressed) { registrationSuppressed = true; }

RegistrationSuppressed::~RegistrationSuppressed() { registrationSuppressed = previous_; }

// Same save-and-restore pattern as above, but for the current hold pointer.
HeldRegistration::HeldRegistration(SchemaRegistryHold& hold) : previous_(registrationHold) { registrationHold = &hold; }

HeldRegistration::~HeldRegistration() { registrationHold = previous_; }

// What the registry's own functions do with a hold's private members, under the registry's lock.
class SchemaRegistryHoldAccess {
public:
    // Notes that the entry is held by `hold` (once per hold).
    static void hold(SchemaRegistryHold& hold, SchemaRegistryEntry& entry, const std::string& documentUri,
                     const std::string& key)
    {
        // When a hold registers the same entry twice, for example by compiling the same document
        // again, it is recorded once. keys_ therefore has one pair per held entry.
        if (std::find(entry.holds.begin(), entry.holds.end(), hold.id_) != entry.holds.end()) {
            return;
        }
        hold.keys_.emplace_back(documentUri, key);
        entry.holds.push_back(hold.id_);
    }

    // Lets go of the hold's entries: an entry that nothing else holds or keeps is removed, and a
    // document left without entries. True when something was removed.
    static bool release(SchemaRegistryHold& hold)
    {
        SchemaRegistryMap& registry = schema_registry();
        bool removed = false;
        for (const auto& [documentUri, key] : hold.keys_) {
            const auto document = registry.find(documentUri);
            if (document == registry.end()) {
                continue; // unregistered meanwhile
            }
            const auto entry = document->second.find(key);
            if (entry == document->second.end()) {
                continue;
            }
            // Removes only this hold's id; other holds and the kept flag still protect the entry.
            std::erase(entry->second.holds, hold.id_);
            if (entry->second.holds.empty() && !entry->second.kept) {
                document->second.erase(entry);
                removed = true;
                // A document map left empty is removed, so find_registered_document_root and
                // export treat it as unknown.
                if (document->second.empty()) {
                    registry.erase(document);
                }
            }
        }
        // Emptied so a second release, or the destructor after an explicit release, does nothing,
        // and the hold can be used again.
        hold.keys_.clear();
        return removed;
    }

    static std::size_t size(const SchemaRegistryHold& hold) { return hold.keys_.size(); }
};

SchemaRegistryHold::SchemaRegistryHold() : id_(next_hold_id()) {}

SchemaRegistryHold::~SchemaRegistryHold() { release(); }

void SchemaRegistryHold::release()
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    // The generation rises only when an entry was actually removed; letting go of shared entries
    // changes nothing visible.
    if (SchemaRegistryHoldAccess::release(*this)) {
        ++generation_counter();
    }
}

std::size_t SchemaRegistryHold::size() const
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    return SchemaRegistryHoldAccess::size(*this);
}

namespace {

// Stores a deep copy under the document URI and key unless an equal definition is there; under a
// hold, the entry is held by it and takes this compilation's copy in any case.
void store_definition(const std::string& documentUri, const std::string& key, const std::string& definitionName,
                      const JsonSchema& definition)
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    // operator[] creates the document and entry when they are missing. A new entry has a null
    // schema, so it always counts as changed.
    SchemaRegistryEntry& entry = schema_registry()[documentUri][key];
    // Every field counts: a definition whose pattern, format bounds, media types,
    // "contains", "convert", "writeValue" or "optionMethod" changed is replaced too.
    const bool unchanged = entry.schema && definition.same_definition(*entry.schema);
    if (!unchanged || registrationHold != nullptr) {
        SchemaPtr copy;
        deep_copy_schema(definition, copy);
        copy->registered = true;
        // A copy without a name takes the definition name, so a registered node always has a name
        // unless definitionName is empty, as it is for a document root.
        if (copy->name.empty()) {
            copy->name = definitionName;
        }
        copy->update_full_ref();
        entry.schema = std::move(copy);
        // An unchanged copy replaced only because of a hold keeps its caches and the generation,
        // since its exported JSON would be the same.
        if (!unchanged) {
            entry.jsonCache.clear();
            entry.hashCache.clear();
            ++generation_counter();
        }
    }
    // A hold marks the entry as held by it; without a hold the entry is kept, and from then on no
    // hold release can remove it.
    if (registrationHold != nullptr) {
        SchemaRegistryHoldAccess::hold(*registrationHold, entry, documentUri, key);
    } else {
        entry.kept = true;
    }
}

} // namespace

void register_schema_definition(const std::string& definitionName, JsonSchema& root, const SchemaPtr& definition)
{
    // Checked before the suppression test, so even suppressed compilations reject such names.
    if (contains_char(definitionName, '/')) {
        throw general_exception(definitionName, HMI_E_INVALID_PATH);
    }
    if (registrationSuppressed) {
        return;
    }
    // Nested definitions get a path-based key. For example, with path "#/definitions/outer" and
    // name "inner", the key is first "#/definitions/outer/inner", and replace_first turns it into
    // "#outer/inner". A top-level definition with an empty path keeps the key "inner".
    std::string key = definitionName;
    if (!definition->path.empty()) {
        key = definition->path + "/" + definitionName;
        replace_first(key, "/definitions/", "");
    }
    store_definition(root.baseUri, key, definitionName, *definition);
    root.registeredKeys.insert(key);
}

SchemaPtr find_registered_schema(const std::string& base, const std::string& reference)
{
    // Splitting is pure string work, so it is done before the lock is taken.
    const SchemaRefParts parts = split_schema_ref(base, reference);
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    const SchemaRegistryMap& registry = schema_registry();
    auto document = registry.find(parts.documentUri);
    if (document != registry.end()) {
        auto entry = document->second.find(parts.key);
        if (entry != document->second.end()) {
            return entry->second.schema;
        }
    }
    // A location-independent identifier in another document: "<document URI>#name".
    if (const std::size_t hash = reference.find('#');
        hash != std::string::npos && hash > 0 && hash + 1 < reference.size() && reference[hash + 1] != '/') {
        auto other = registry.find(reference.substr(0, hash));
        if (other != registry.end()) {
            auto entry = other->second.find(reference.substr(hash));
            if (entry != other->second.end()) {
                return entry->second.schema;
            }
        }
    }
    // A whole other document named by its absolute URI: its registered root.
    if (reference.find('#') == std::string::npos &&
        (reference.find("://") != std::string::npos || reference.rfind("urn:", 0) == 0)) {
        auto other = registry.find(reference);
        if (other != registry.end()) {
            auto entry = other->second.find(std::string());
            if (entry != other->second.end()) {
                return entry->second.schema;
            }
        }
    }
    return nullptr;
}

SchemaPtr find_registered_document_root(const std::string& documentUri)
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    const SchemaRegistryMap& registry = schema_registry();
    auto document = registry.find(documentUri);
    if (document == registry.end()) {
        return nullptr;
    }
    auto entry = document->second.find(std::string());
    return entry == document->second.end() ? nullptr : entry->second.schema;
}

void register_schema_document_root(JsonSchema& root)
{
    if (registrationSuppressed) {
        return;
    }
    // The root goes through the same path as a definition, so holds, kept and same_definition
    // apply to it too.
    store_definition(root.baseUri, std::string(), std::string(), root);
    root.registeredKeys.insert(std::string());
}

void unregister_schema_document(const std::string& documentUri)
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    // Removes kept and held entries alike. A hold released later finds the document gone and skips
    // those keys.
    schema_registry().erase(documentUri);
    ++generation_counter();
}

void unregister_schema_definition(const std::string& documentUri, const std::string& key)
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    schema_registry()[documentUri].erase(key);
    ++generation_counter();
}

std::uint32_t schema_registry_generation()
{
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    return generation_counter();
}

SchemaRefParts split_schema_ref(const std::string& base, const std::string& reference)
{
    std::size_t p = reference.size() < 2 ? std::string::npos : reference.find("#/");
    if (p == std::string::npos && ends_with_char(reference, '#')) {
        p = reference.size() - 1;
    }
    SchemaRefParts parts;
    // A fragment at position 0, or a reference that starts with base, stays within the base
    // document. For example, "#/properties/y" gives document base and key "properties/y".
    if (p != std::string::npos && p != 0 && !starts_with(reference, base)) {
        parts.documentUri = reference.substr(0, p);
    } else {
        parts.documentUri = base;
    }
    if (p != std::string::npos && p + 1 < reference.size() && reference[p + 1] == '/') {
        if (reference.compare(p, 14, "#/definitions/") == 0) {
            parts.key = reference.substr(p + 14);
        } else {
            parts.key = reference.substr(p + 2);
        }
    } else {
        parts.key = reference;
    }
    return parts;
}

std::string schema_ref_definition_key(const std::string& base, const std::string& reference)
{
    std::string key = without_prefix(reference, base);
    remove_prefix(key, "#/definitions/");
    return key;
}

ExportDefinitionsResult export_registered_definitions(const std::string& documentUri, const std::string& prefix,
                                                      Value& target, unsigned options)
{
    ExportDefinitionsResult result;
    // The target must be a Struct. A Map's members are carried over, and any other type is reset.
    if (target.type() != ValueType::Struct) {
        if (target.type() == ValueType::Map) {
            Value copy(ValueType::Struct);
            for (auto it = target.begin(); it != target.end(); ++it) {
                copy.insert(it.name_string(), *it);
            }
            target = std::move(copy);
        } else {
            target.set_type(ValueType::Struct);
        }
    }
    std::lock_guard<std::recursive_mutex> lock(schema_registry_mutex());
    // The generation is read under the same lock as the export, so it matches the content written.
    result.generation = generation_counter();
    SchemaRegistryMap& registry = schema_registry();
    auto document = registry.find(documentUri);
    if (document == registry.end()) {
        // An unknown document empties the whole target, not only "definitions". changed is true
        // only if something was there before.
        result.changed = !target.empty();
        target.clear();
        return result;
    }
    std::vector<std::pair<std::string, SchemaRegistryEntry*>> entries;
    for (auto& [key, entry] : document->second) {
        // Nested entries are skipped: "#outer/inner" has a '/' after index 2, while "inner" is
        // kept.
        if (key.size() > 2 && key.find('/', 2) != std::string::npos) {
            continue;
        }
        std::string memberName = key;
        replace_first(memberName, documentUri + "#" + prefix + "/", "");
        entries.emplace_back(memberName, &entry);
    }
    // When the document has entries, "definitions" is made a Map, and the members of an existing
    // non-Map value are copied into it.
    if (!document->second.empty()) {
        Value* existing = target.find("definitions");
        if (!existing || existing->type() != ValueType::Map) {
            Value definitions(ValueType::Map);
            if (existing) {
                for (auto it = existing->begin(); it != existing->end(); ++it) {
                    definitions.insert(it.name_string(), *it);
                }
            }
            target.insert_or_update("definitions", std::move(definitions));
        }
    }
    Value* definitions = target.find("definitions");
    if (definitions) {
        // Names are compared position by position with the entries, which follow the key order of
        // std::map. Any difference clears the member, so every entry is rewritten below.
        bool same = definitions->size() == entries.size();
        std::size_t i = 0;
        for (auto it = definitions->begin(); same && it != definitions->end(); ++it, ++i) {
            same = it.name_string() == entries[i].first;
        }
        result.changed = !same;
        if (!same) {
            definitions->clear();
        }
    }
    // Caches are keyed by the full option set, so each combination is written and hashed once per
    // registered copy.
    const unsigned entryOptions = options | ExportRegisteredDefinitions | ExportFullDefinitions;
    for (auto& [memberName, entry] : entries) {
        if (!entry->jsonCache.contains(entryOptions) && entry->schema) {
            Value written;
            RecursionCheck check;
            RecursionVisitor visitor(check);
            // The schema is entered in the check before writing, so the write starts from this
            // node as its first visited one.
            visitor.visit(*entry->schema);
            entry->schema->to_json(written, entryOptions, check);
            entry->hashCache[entryOptions] = hash_value(written);
            entry->jsonCache[entryOptions] = std::move(written);
        }
        // Without a "definitions" member, which happens when the document had no entries and
        // target had none, only the caches are filled.
        if (!definitions) {
            continue;
        }
        const Value* current = definitions->find(memberName);
        // Until something differs, a member whose hash matches the cache is left as it is. After
        // the first difference, every later member is written.
        if (!result.changed && current && hash_value(*current) == entry->hashCache[entryOptions]) {
            continue;
        }
        result.changed = true;
        definitions->insert_or_update(memberName, entry->jsonCache[entryOptions]);
    }
    return result;
}

} // namespace ZuvoSrv
