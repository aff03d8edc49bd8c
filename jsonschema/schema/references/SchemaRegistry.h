// The process-wide schema registry: a copy of every compiled document's "definitions", kept per
// document URI and definition key, so that references between and within documents resolve.
// An entry stays for the life of the process, unless every compilation that registered it did so
// under a hold (SchemaRegistryHold): then it goes with the last of those holds.
#pragma once

#include "jsonschema/schema/model/JsonSchema.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ZuvoSrv {

// One registered definition with its export caches (emptied whenever the schema is replaced),
// the holds that registered it, and whether a compilation without a hold did (then it stays).
struct SchemaRegistryEntry {
    std::map<unsigned, Value> jsonCache;
    std::map<unsigned, std::uint32_t> hashCache;
    SchemaPtr schema;
    std::vector<std::uint64_t> holds;
    bool kept = false;
};

using SchemaRegistryDocument = std::map<std::string, SchemaRegistryEntry>;
using SchemaRegistryMap = std::map<std::string, SchemaRegistryDocument>;

// The registry's maps and its recursive lock; created once, on first use, and kept until the
// process ends. Every access to the maps, the entries or the generation counter holds the lock.
SchemaRegistryMap& schema_registry();
std::recursive_mutex& schema_registry_mutex();

// Stores a deep copy of the definition under the root's base URI and adds its key to the
// root's registeredKeys. An unchanged definition (same_definition) keeps its entry; a changed
// one replaces it and raises the generation. Under a HeldRegistration the entry is held by its
// hold, and its copy is always the one of this compilation (an unchanged one keeps its export
// caches and the generation), so that the entry keeps no part of an older compiled tree alive. A
// name with "/" throws general_exception 279.
void register_schema_definition(const std::string& definitionName, JsonSchema& root, const SchemaPtr& definition);
// While one lives, compilations on its thread register no definitions: a schema document that
// arrives as a value is compiled only to be checked, and outside data must not change the
// process-wide registry.
class RegistrationSuppressed {
public:
    RegistrationSuppressed();
    ~RegistrationSuppressed();
    RegistrationSuppressed(const RegistrationSuppressed&) = delete;
    RegistrationSuppressed& operator=(const RegistrationSuppressed&) = delete;

private:
    bool previous_;
};

// The registry entries that compilations registered while it was given to them (HeldRegistration):
// its owner keeps it beside the compiled document, and when it goes (or is released) it lets go of
// them; an entry that no other hold and no compilation without a hold registered is removed. So
// the definitions of a document whose compiled tree is let go do not stay with the process.
class SchemaRegistryHold {
public:
    SchemaRegistryHold();
    ~SchemaRegistryHold();
    SchemaRegistryHold(const SchemaRegistryHold&) = delete;
    SchemaRegistryHold& operator=(const SchemaRegistryHold&) = delete;

    // Lets go of every entry held so far; the hold may register again afterwards.
    void release();
    // The entries held (document URI and key).
    std::size_t size() const;

private:
    friend class SchemaRegistryHoldAccess;
    std::uint64_t id_;
    std::vector<std::pair<std::string, std::string>> keys_; // under the registry's lock
};

// While one lives, compilations on its thread register their definitions under `hold`, which must
// outlive it (a RegistrationSuppressed still registers nothing).
class HeldRegistration {
public:
    explicit HeldRegistration(SchemaRegistryHold& hold);
    ~HeldRegistration();
    HeldRegistration(const HeldRegistration&) = delete;
    HeldRegistration& operator=(const HeldRegistration&) = delete;

private:
    SchemaRegistryHold* previous_;
};

// The registered copy that the reference names (split against base), or null.
SchemaPtr find_registered_schema(const std::string& base, const std::string& reference);
// Registers the document's root itself (key "") under its base URI, so that references to the
// whole document by its absolute URI, and pointers into it, resolve.
void register_schema_document_root(JsonSchema& root);
// The registered root of the document, or null.
SchemaPtr find_registered_document_root(const std::string& documentUri);
void unregister_schema_document(const std::string& documentUri);
void unregister_schema_definition(const std::string& documentUri, const std::string& key);
std::uint32_t schema_registry_generation();

// Copies source into target (a new node); keyword objects are cloned; the writeValue chain is
// copied the same way; every other sub-schema stays shared with the source.
void deep_copy_schema(const JsonSchema& source, SchemaPtr& target);

struct ExportDefinitionsResult {
    bool changed = false;
    std::uint32_t generation = 0;
};
// Writes the document's top-level definitions into target["definitions"], reusing the entries'
// export caches; changed tells whether target was altered.
ExportDefinitionsResult export_registered_definitions(const std::string& documentUri, const std::string& prefix,
                                                      Value& target, unsigned options);

} // namespace ZuvoSrv
