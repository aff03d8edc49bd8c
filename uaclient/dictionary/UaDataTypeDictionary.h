// UaDataTypeDictionary: a session's view of the server's data types. For a DataType it answers
// the definition kind and the structure, enumeration or option-set definition, read from the
// DataTypeDefinition attribute (23) or, for servers of OPC UA 1.03, from the legacy "Opc.Binary"
// dictionaries below i=93; enumerations also from EnumStrings/EnumValues, option sets from
// OptionSetValues. Types are loaded on first use and kept until clear().
#pragma once

#include "uaclient/dictionary/DataTypeNodeReader.h"
#include "uaclient/dictionary/UaDataTypeDefinitions.h"

#include <memory>

class UaDataTypeDictionary {
public:
    // Where structure definitions come from. The default takes attribute 23 and falls back to
    // the legacy dictionary; the other two use one source alone.
    enum class Source { DataTypeDefinitionFirst, DataTypeDefinitionOnly, LegacyDictionaryOnly };

    explicit UaDataTypeDictionary(std::shared_ptr<UaStack::DataTypeNodeReader> reader,
                                  Source source = Source::DataTypeDefinitionFirst);
    ~UaDataTypeDictionary();
    UaDataTypeDictionary(const UaDataTypeDictionary&) = delete;
    UaDataTypeDictionary& operator=(const UaDataTypeDictionary&) = delete;

    // Thread-safe: any number of threads may ask at once; loading is serialised (a caller may
    // wait for another's service calls). A type whose reads fail counts as kind None until clear().
    [[nodiscard]] UaDefinitionKind definition_kind(const UaNodeId& dataTypeId);
    // Empty definitions (is_empty()) when the type has none of that kind.
    [[nodiscard]] UaStructureDefinition structure_definition(const UaNodeId& dataTypeId);
    [[nodiscard]] UaEnumDefinition enum_definition(const UaNodeId& dataTypeId);
    [[nodiscard]] UaOptionSetDefinition option_set_definition(const UaNodeId& dataTypeId);
    // The shared structure definition, or null.
    [[nodiscard]] UaStructureDefinitionPtr find_structure_definition(const UaNodeId& dataTypeId);
    // The built-in type that values of the type travel as (its own number for built-in types,
    // Int32 for enumerations, 22 for structures, the base type's for derived types and option
    // sets); OpcUaType_Null when unknown.
    [[nodiscard]] OpcUa_BuiltInType builtin_type(const UaNodeId& dataTypeId);

    // For UaGenericStructureValue: looks structures up here. Answers null once the dictionary is gone.
    [[nodiscard]] UaStructureDefinitionResolver resolver() const;

    // Forgets everything (after a reconnect to a server whose types may have changed).
    void clear();

    // Limits on what one lookup may cause: nested field types followed, supertype steps.
    static constexpr int maxTypeDepth = 16;

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};
