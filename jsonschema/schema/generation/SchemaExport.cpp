// Export of compiled schemas: writing a node back as a host value (a JSON schema document) and
// collecting the definitions it depends on.
#include "jsonschema/schema/model/JsonSchema.h"

#include "jsonschema/schema/model/SchemaKeywords.h"
#include "support/strings/StringCompare.h"
#include "support/strings/StringEdit.h"

namespace ZuvoSrv {

namespace {

// Maps a value type to its JSON schema "type" name. Binary, Int64, DateTime and TimeSpan all
// become "string", and Struct, Map and any type not listed fall to "object".
const char* schema_type_name(ValueType type)
{
    switch (type) {
    case ValueType::String:
    case ValueType::Binary:
    case ValueType::Int64:
    case ValueType::DateTime:
    case ValueType::TimeSpan: return "string";
    case ValueType::Null: return "null";
    case ValueType::Bool: return "boolean";
    case ValueType::Int: return "integer";
    case ValueType::Double: return "number";
    case ValueType::Vector: return "array";
    default: return "object";
    }
}

// Makes out a struct; members already written (an inlined target's) stay in place.
void make_struct(Value& out)
{
    if (out.type() == ValueType::Struct) {
        return;
    }
    // A Map is rebuilt member by member into a new Struct, so the names and values already written
    // survive the change of type; any other type is simply re-typed.
    if (out.type() == ValueType::Map) {
        Value copy(ValueType::Struct);
        for (auto it = out.begin(); it != out.end(); ++it) {
            copy.insert(it.name_string(), *it);
        }
        out = std::move(copy);
        return;
    }
    out.set_type(ValueType::Struct);
}

// The member name of out["definitions"] (made a struct when needed).
Value& definitions_slot(Value& out, const std::string& key)
{
    Value& definitions = out.insert("definitions", Value(ValueType::Struct));
    // Whatever "definitions" held before, make_struct leaves it a struct and keeps its entries if
    // it was a map.
    make_struct(definitions);
    // The slot starts as a null value; the to_json that fills it begins with make_struct, which
    // turns it into a struct.
    return definitions.insert_or_update(key, Value());
}

} // namespace

// Writes nothing when the type was inferred. A type set becomes an array of names, so {Int,
// Double} gives ["integer","number"]. Otherwise only a single null or boolean type is written
// here; other single types are written by the keyword writers (the array keywords write "array").
void JsonSchema::write_default_type(Value& out) const
{
    if (typeInferred) {
        return;
    }
    if (!typeSet.empty()) {
        Value names(ValueType::Vector);
        for (ValueType type : typeSet) {
            names.append(Value(schema_type_name(type)));
        }
        out.insert_or_update("type", std::move(names));
        return;
    }
    const ValueType type = value_type(false, nullptr);
    if (type == ValueType::Null) {
        out.insert_or_update("type", Value("null"));
    } else if (type == ValueType::Bool) {
        out.insert_or_update("type", Value("boolean"));
    }
}

void JsonSchema::to_json(Value& out, unsigned options, RecursionCheck& check) const
{
    // Runs first because an inlined reference calls to_json on this same out, and the members it
    // wrote must stay in place.
    make_struct(out);
    RecursionVisitor visitor(check);

    // With baseUri "u" and name "n", the id written is "u#/definitions/n".
    if ((options & ExportInlineRefs) && !ref.empty()) {
        out.insert_or_update("id", Value(baseUri + "#/definitions/" + name));
    }

    if (options & ExportRegisteredDefinitions) {
        // Inlining is turned off and full definitions are turned on, so each registered definition
        // is written with its content rather than as a "$ref" to its own name.
        const unsigned definitionOptions =
            (options & ~ExportInlineRefs) | ExportRegisteredDefinitions | ExportFullDefinitions;
        for (const std::string& key : registeredKeys) {
            ConstSchemaPtr target = resolve_ref(baseUri, key, nullptr);
            if (target) {
                target->to_json(definitions_slot(out, target->name), definitionOptions, check);
            }
        }
    }

    // A registered node outside full-definition mode writes only a reference to its own name, not
    // its content.
    const bool selfReference = !(options & ExportFullDefinitions) && is_registered_or_ref() && ref.empty();
    const std::string& reference = selfReference ? name : ref;
    if (!reference.empty()) {
        ConstSchemaPtr target = resolve_ref(baseUri, reference, nullptr);
        // True when this walk has already visited the target; an unresolved reference counts as
        // not repeated.
        const bool repeated = target ? visitor.visit(*target) : false;
        const bool serverOrLocal = starts_with(reference, serverSchemaUri) || starts_with_char(reference, '#');
        if ((options & ExportSkipRepeatedRefs) && repeated) {
            return;
        }
        bool merged = false;
        if (target) {
            if ((options & ExportCollectDefinitions) && !repeated && serverOrLocal) {
                // The key drops both prefixes: serverSchemaUri + "#/definitions/Foo" and
                // "#/definitions/Foo" both become "Foo".
                std::string key = without_prefix(reference, serverSchemaUri);
                remove_prefix(key, "#/definitions/");
                target->to_json(definitions_slot(out, key), options, check);
            }
            if ((options & ExportInlineRefs) && !repeated) {
                target->to_json(out, options, check);
                merged = true;
            }
        }
        // A self-reference writes fullRef without baseUri; a real reference writes rawRef as it
        // appeared in the source.
        std::string written = selfReference ? without_prefix(fullRef, baseUri) : rawRef;
        // Only local "#/definitions/..." references are rewritten. ExportServerRefs wins when both
        // flags are set and builds the text from the resolved reference, while ExportBaseUriRefs
        // prepends baseUri to the written text.
        if ((options & (ExportServerRefs | ExportBaseUriRefs)) && starts_with(written, "#/definitions/")) {
            if (options & ExportServerRefs) {
                written = std::string(serverSchemaUri) + "#/definitions/" + reference;
            } else {
                written = baseUri + written;
            }
        }
        // An inlined target, or one that could not be resolved, has its address recorded as "id";
        // otherwise it is written as "$ref". In both cases the return skips the node's own
        // combinators and keywords.
        if ((options & ExportInlineRefs) && (merged || !target)) {
            out.insert_or_update("id", Value(written));
        } else {
            out.insert_or_update("$ref", Value(written));
        }
        return;
    }

    for (const auto& [key, members] : combinators) {
        // In inlining or skip-repeated modes each "allOf" member is merged straight into out;
        // every other combinator becomes an array of written members under its own key.
        if (key == "allOf" && (options & (ExportInlineRefs | ExportSkipRepeatedRefs))) {
            for (const SchemaPtr& member : members) {
                member->to_json(out, options, check);
            }
            continue;
        }
        Value list(ValueType::Vector);
        for (const SchemaPtr& member : members) {
            Value item;
            member->to_json(item, options, check);
            list.append(std::move(item));
        }
        out.insert_or_update(key, std::move(list));
    }

    if (keywords) {
        keywords->to_json(*this, out, options, check);
    }
    for (const KeywordsPtr& extra : extraKeywords) {
        extra->to_json(*this, out, options, check);
    }
    if (out.type() != ValueType::Struct) {
        return; // a true/false schema is written as its boolean
    }

    // Attributes come after the keywords, so insert_or_update lets an attribute replace a keyword
    // member of the same name.
    for (const auto& [attributeName, value] : attributes) {
        if ((options & ExportSkipDefaultConfigurable) && attributeName == "defaultConfigurable") {
            continue;
        }
        out.insert_or_update(attributeName, value);
    }
    if (defaultValue) {
        out.insert_or_update("default", *defaultValue);
    }
    if (!convert.empty()) {
        out.insert_or_update("convert", Value(convert));
    }
    if (optionMethod.isset()) {
        out.insert_or_update("optionMethod", optionMethod);
    }
    if (!enumValues.empty()) {
        Value list(ValueType::Vector);
        for (const Value& item : enumValues) {
            list.append(item);
        }
        out.insert_or_update("enum", std::move(list));
    }
    if (writeValue) {
        Value item;
        writeValue->to_json(item, options, check);
        out.insert_or_update("writeValue", std::move(item));
    }
}

// Each call uses a fresh RecursionCheck, so no visits carry over from earlier exports.
std::string JsonSchema::to_json_text(unsigned options) const
{
    Value written;
    RecursionCheck check;
    to_json(written, options, check);
    std::string text;
    value_to_compact_json(written, text);
    return text;
}

void collect_child_refs(const SchemaPtr& child, std::set<std::string>& refs, RecursionCheck& check)
{
    if (child) {
        child->collect_refs(refs, check);
    }
}

// A reference node adds its ref and descends into the target only when the insert is new, so each
// definition is walked once. It then returns without walking its own keywords. A repeat is still
// followed while the check's limit is not exceeded.
void JsonSchema::collect_refs(std::set<std::string>& refs, RecursionCheck& check) const
{
    RecursionVisitor referenceVisitor(check);
    RecursionVisitor definitionVisitor(check);
    if (!ref.empty()) {
        ConstSchemaPtr target = resolve_ref(baseUri, ref, nullptr);
        if (target) {
            const bool repeated = referenceVisitor.visit(*target);
            if (!repeated || !check.limit_exceeded()) {
                if (refs.insert(ref).second) {
                    target->collect_refs(refs, check);
                }
            }
        }
        return;
    }
    // A registered node records its name rather than fullRef. It returns only when that name was
    // newly inserted; otherwise it falls through and walks its own keywords.
    if (is_registered_or_ref()) {
        ConstSchemaPtr target = resolve_ref(baseUri, fullRef, nullptr);
        if (target) {
            const bool repeated = definitionVisitor.visit(*target);
            if ((!repeated || !check.limit_exceeded()) && refs.insert(name).second) {
                target->collect_refs(refs, check);
                return;
            }
        }
    }
    if (keywords) {
        keywords->collect_refs(*this, refs, check);
    }
    // The whole "writeValue" schema, its own reference included.
    collect_child_refs(writeValue, refs, check);
    for (const KeywordsPtr& extra : extraKeywords) {
        extra->collect_refs(*this, refs, check);
    }
    for (const auto& entry : combinators) {
        for (const SchemaPtr& member : entry.second) {
            member->collect_refs(refs, check);
        }
    }
}

} // namespace ZuvoSrv
