// OxaSchemaGenerator: the JSON schema (as a host value) of a device symbol or datatype. Base
// types refer to the host's general schema document; arrays, pointers, aliases, methods and
// properties get definitions of their own in a definitions map shared with the caller, so every
// definition is built once and then referred to as "#/definitions/<key>".
//
// Used by one caller at a time (the map has no lock); the runtime's tables and path sets are
// read through their own locks. It reports no errors: what cannot be described is left out.
#pragma once

#include "device/symbols/paths/OxaPath.h"
#include "device/symbols/records/Datatype.h"
#include "device/symbols/runtime/RuntimeConfig.h"
#include "device/symbols/types/SymbolAttributes.h"
#include "host/api/Value.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace ZuvoOxa {

class OxaSymbolProvider;

class OxaSchemaGenerator {
public:
    using Definitions = std::map<std::string, ZuvoSrv::Value>;
    using DefinitionsPtr = std::shared_ptr<Definitions>;
    using Definition = Definitions::value_type;

    // Nesting of structures by value deeper than this (only a device describing a structure
    // that contains itself gets there) gives no schema for the deeper member.
    static constexpr std::size_t kMaxNesting = 64;

    // The provider may be null: then no datatype of a member, element or target is found.
    OxaSchemaGenerator(OxaSymbolProvider* provider, DefinitionsPtr definitions);

    const DefinitionsPtr& definitions() const { return definitions_; }

    // The schema of one symbol or member into out (null for a hidden symbol or a missing
    // datatype). memberContext: a structure member or a dereferenced target.
    void symbol_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, ZuvoSrv::Value& out,
                       const DatatypePtr& datatype, const SymbolAttributes& attributes, bool memberContext);
    // The definitions entry of the datatype (made and filled when missing), or null for a
    // datatype that is described in place.
    Definition* datatype_definition(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                    const Datatype& datatype);

    bool array_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                      ZuvoSrv::Value& out);
    bool reference_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                          Definition* definition);
    bool struct_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                       ZuvoSrv::Value& out);
    void base_type_schema(const RuntimeConfigPtr& runtime, const Datatype& datatype, ZuvoSrv::Value& out);
    void enum_schema(const Datatype& datatype, ZuvoSrv::Value& out);
    // The function form of a pointer or reference: {"function": true, "writeValue": target}
    // merged with the target's schema. True when the target is read-only.
    bool function_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                         ZuvoSrv::Value& out);
    void blob_schema(ZuvoSrv::Value& out);
    // The schema of what the pointer or reference points to; path becomes the target's path.
    ZuvoSrv::Value dereferenced_schema(const RuntimeConfigPtr& runtime, const Datatype& datatype,
                                       SanitizedUniqueOxaPath& path);

    // The access right and shown attributes of a schema: on its plain "allOf" member, or on a
    // second one next to a "$ref" (which then moves into the "allOf" list).
    static void add_keywords(ZuvoSrv::Value& schema, bool readOnly, ZuvoSrv::Value shown);
    static bool has_border_attributes(const SymbolAttributes& attributes);
    // runtime name + "." + datatype name, array ranges written as path text.
    static std::string datatype_key(const RuntimeConfigPtr& runtime, const std::string& datatypeName);
    static std::string runtime_name(const RuntimeConfigPtr& runtime);

private:
    void method_schemas(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                        ZuvoSrv::Value& properties);
    bool method_definition(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                           const MethodInfo& method, ZuvoSrv::Value& out);
    void property_schemas(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path, const Datatype& datatype,
                          ZuvoSrv::Value& properties);
    // The schema of a parameter or return type: null when it is missing, indirect or hidden.
    ZuvoSrv::Value type_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                               const std::string& typeName);
    // The schema of a property's type: the dereferenced target for an indirect type.
    ZuvoSrv::Value property_type_schema(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                                        const std::string& typeName);
    DatatypePtr lookup(const RuntimeConfigPtr& runtime, const SanitizedUniqueOxaPath& path,
                       const std::string& typeName);
    DatatypePtr lookup_by_name(const RuntimeConfigPtr& runtime, const std::string& typeName);
    ZuvoSrv::Value shown_attributes(const SymbolAttributes& attributes) const;

    OxaSymbolProvider* provider_;
    DefinitionsPtr definitions_;
    std::size_t nesting_ = 0;
};

} // namespace ZuvoOxa
