// The generator's node descriptions: a node's definition lists one property per hierarchical
// child, object children first (each with a definition of its own, described the same way),
// then variables (each referring to its data type's definition). Methods and ignored nodes are
// left out. A definition is inserted under its name before its children are described, and a
// child whose definition exists is only referred to, so cycles and shared types end there;
// nesting is bounded by kMaxNodeDepth.
#include "mapping/schema/UaSchemaGenerator.h"

#include "mapping/names/BrowseNameEscaping.h"
#include "mapping/schema/DefinitionNames.h"
#include "mapping/results/ResultCodes.h"
#include "mapping/values/BuiltinValueConversion.h"
#include "uaclient/codec/services/ReadService.h"
#include "uaclient/dictionary/UaDataTypeDictionary.h"

#include <iterator>
#include <optional>

namespace ZuvoOpcUa {

namespace {

// Passed only to the fresh browse made after the server rejects a continuation point in
// generate_node_schema; the other browse calls there give no timeout of their own.
constexpr std::uint32_t kRebrowseTimeoutMs = 30'000;
// Passed to every BrowseNext and release made while paging object children in browse_all_children,
// but not to the fresh browse made there.
constexpr std::uint32_t kPagingTimeoutMs = 30'000;
// A server that keeps answering pages is followed this many rounds at most.
constexpr int kMaxPagingRounds = 100'000;

// Only the top severity bit is tested, so an Uncertain status is neither bad here nor good in
// is_good: paging loops go on past it, while the final checks hand it to schema_status_result
// instead of returning a success.
bool is_bad(std::uint32_t status) { return (status & 0x80000000u) != 0; }
bool is_good(std::uint32_t status) { return (status & 0xC0000000u) == 0; }

// The member `name` of the definitions, made a struct; its "properties", made a struct.
ZuvoSrv::Value& properties_of(const SchemaScope& scope, const std::string& name)
{
    return scope.definitions->insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct))
        .insert("properties", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
}

bool has_definition(const SchemaScope& scope, const std::string& name)
{
    return scope.definitions->find(name) != nullptr;
}

// A property: the array wrapping of the dimensions around {"$ref": "#/definitions/" + name}.
// With `nullElements`, the elements take null beside the reference.
ZuvoSrv::Value reference_property(const UaUInt32Array& dimensions, const std::string& name, bool nullElements = false)
{
    ZuvoSrv::Value property(ZuvoSrv::ValueType::Struct);
    // With no dimensions the wrapping returns the property itself, so the reference sits at its
    // top; otherwise the reference lands in the innermost items.
    ZuvoSrv::Value& innermost = wrap_array_schema(array_dimension_kind(dimensions), property, dimensions);
    innermost.insert_or_update("$ref", ZuvoSrv::Value(std::string(kLocalDefinitions) + name));
    // Only array elements take the null alternative. Example: dimensions [3] with nullElements
    // give
    // {"type":"array","minItems":3,"maxItems":3,"items":{"anyOf":[{"$ref":...},{"type":"null"}]}}.
    if (nullElements && &innermost != &property) {
        ZuvoSrv::Value null(ZuvoSrv::ValueType::Struct);
        null.insert("type", ZuvoSrv::Value("null"));
        innermost = combined_schema("anyOf", std::move(innermost), std::move(null));
    }
    return property;
}

// An array of this DataType may hold null structures (ExtensionObjects without a body), which
// read as null elements: the types with a structure definition. (A variable of the abstract
// Structure type has an empty definition, which takes null anyway.)
bool may_hold_null_structures(const SchemaScope& scope, const UaNodeId& dataType)
{
    // A null id, or one that builtin_type_id recognises, is never taken as a structure; without a
    // session or a dictionary the answer is false as well.
    if (dataType.is_null() || builtin_type_id(dataType) >= 0) {
        return false;
    }
    const std::shared_ptr<UaDataTypeDictionary> dictionary =
        scope.session ? scope.session->dataTypeDictionary() : nullptr;
    return dictionary && dictionary->definition_kind(dataType) == UaDefinitionKind::Structure;
}

} // namespace

void UaSchemaGenerator::release_continuation_points(const SchemaScope& scope, UaBrowseResults& results)
{
    // Each point is cleared once it is given back, so a later call on the same results skips it;
    // the release status is not checked.
    for (UaStack::BrowseResult& result : results) {
        if (!result.continuationPoint.is_empty()) {
            UaReferenceDescriptions ignored;
            (void)services_.release_continuation_point(scope.current_session(), ignored, result.continuationPoint);
            result.continuationPoint = UaByteString();
        }
    }
}

SchemaResult UaSchemaGenerator::generate_node_schema(const SchemaScope& scope, const UaNodeId& node,
                                                     const UaNodeId& dataType, std::string name,
                                                     const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    // An empty name makes the node's own definition name the key; callers that share a definition
    // pass its name instead.
    if (name.empty()) {
        name = definition_name_for_node(scope, node);
    }
    if (!scope.definitions->is(ZuvoSrv::ValueType::Struct)) {
        *scope.definitions = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    // Inserted before the depth check and before any failure return, so after this point every
    // return leaves at least an empty definition for references to this name.
    scope.definitions->insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    if (scope.depth >= kMaxNodeDepth) {
        return SchemaResult::Ok; // too deep: referred to, not described
    }

    UaReferenceDescriptions page;
    // The browse writes its continuation point straight into pending[0] through this reference.
    UaBrowseResults pending(1); // holds the continuation point, so that an early return releases it
    UaByteString& continuationPoint = pending[0].continuationPoint;
    counts_.browse.fetch_add(1);
    // The browse status is held while the data type is read: a failed read returns first, even
    // when the browse failed too.
    std::uint32_t status = services_.browse_node(scope.session, node, page, continuationPoint).statusCode();

    UaNodeId nodeDataType = dataType;
    // The DataType attribute is read only when the caller gave no data type; an answer that is not
    // a single NodeId scalar leaves it null.
    if (nodeDataType.is_null()) {
        UaDataValues values;
        counts_.read.fetch_add(1);
        const UaStatus read =
            services_.read_attribute(scope.session, node, values, UaStack::AttributeId_DataType, scope.readTimeoutMs);
        if (read.isBad()) {
            release_continuation_points(scope, pending);
            return schema_status_result(read.statusCode());
        }
        if (values.size() == 1) {
            if (const auto* id = values[0].value.scalar_if<OpcUaType_NodeId>()) {
                nodeDataType = *id;
            }
        }
    }
    // Only a Good first page goes on; Uncertain and Bad both end here with their status.
    if (!is_good(status)) {
        release_continuation_points(scope, pending);
        return schema_status_result(status);
    }

    // Cleared by the first non-empty page, even one whose children are all ignored or are neither
    // objects nor variables.
    bool noChildYet = true;
    int restarts = 0;
    for (int round = 0; round < kMaxPagingRounds; ++round) {
        if (!page.empty()) {
            properties_of(scope, name);
            const SchemaResult result =
                generate_children_schema(scope, page, node, nodeDataType, UaNodeId(), name, path);
            if (result != SchemaResult::Ok) {
                release_continuation_points(scope, pending);
                return result;
            }
            noChildYet = false;
        }
        // Every continuation point is followed, whatever its length.
        if (continuationPoint.is_empty()) {
            break;
        }
        page.clear();
        counts_.browseNext.fetch_add(1);
        status = services_.browse_next(scope.session, node, page, continuationPoint).statusCode();
        // A rejected continuation point restarts the browse from the first page at most three
        // times, since restarts passes the test only at 0, 1 and 2.
        if (UaStack::masked(status) == OpcUa_BadContinuationPointInvalid && restarts++ < 3) {
            const UaSessionPtr current = scope.current_session();
            (void)services_.release_continuation_point(current, page, continuationPoint);
            page.clear();
            continuationPoint = UaByteString();
            counts_.browse.fetch_add(1);
            status = services_.browse_node(current, node, page, continuationPoint, kRebrowseTimeoutMs).statusCode();
            // When the fresh browse leaves a continuation point, one BrowseNext follows at once.
            if (!is_bad(status) && !continuationPoint.is_empty()) {
                counts_.browseNext.fetch_add(1);
                status = services_.browse_next(current, node, page, continuationPoint).statusCode();
            }
        }
        // Only a Bad status ends paging early; its continuation point, if any, is released below.
        if (is_bad(status)) {
            break;
        }
    }
    release_continuation_points(scope, pending);
    // A Good ending gives NoChildren when no page held a reference. A loop that runs out of rounds
    // with a point still open also ends here, with that point released above.
    if (is_good(status)) {
        return noChildYet ? SchemaResult::NoChildren : SchemaResult::Ok;
    }
    return schema_status_result(status);
}

SchemaResult UaSchemaGenerator::generate_children_schema(const SchemaScope& scope, const UaReferenceDescriptions& page,
                                                         const UaNodeId& parent, const UaNodeId& parentDataType,
                                                         const UaNodeId& parentTypeDefinition,
                                                         const std::string& parentName, const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    // The variables are taken where they are (a folder's page may hold tens of thousands).
    UaReferenceDescriptions objects;
    // These pointers stay valid because page is not changed during this call.
    std::vector<const UaStack::ReferenceDescription*> variables;
    for (const auto& reference : page) {
        if (scope.advanced->is_ignored_node(reference.nodeId.node_id())) {
            continue;
        }
        // Only Object and Variable children are kept; any other node class, methods included, is
        // dropped.
        if (reference.nodeClass == UaStack::NodeClass::Object) {
            objects.push_back(reference);
        } else if (reference.nodeClass == UaStack::NodeClass::Variable) {
            variables.push_back(&reference);
        }
    }
    // Objects go first, and any result from them other than Ok returns before a single variable is
    // described.
    if (!objects.empty()) {
        // Objects have no DataType, ValueRank or ArrayDimensions: nothing to read for them; the
        // caches answer a null data type and no dimensions, as a read would.
        const SchemaResult result =
            generate_object_properties(scope, objects, parent, parentDataType, parentTypeDefinition, parentName, path);
        if (result != SchemaResult::Ok) {
            return result;
        }
    }
    if (!variables.empty()) {
        // Called once for the whole batch before any variable is described;
        // generate_child_property then reads each variable's data type and dimensions through the
        // cached_ lookups with the same namespace name.
        cache_variable_type_info(variables, scope.namespaceName, variables.size(), scope.session);
        for (const UaStack::ReferenceDescription* variable : variables) {
            const SchemaResult result = generate_child_property(scope, *variable, parentName, path);
            if (result == SchemaResult::Cancelled || is_cancelled()) {
                // A cancelled pass is dropped whole: what is left undescribed is no failure.
                return SchemaResult::Cancelled;
            }
            // Any other failure is logged by display name and the next variable still goes ahead,
            // so this call returns Ok.
            if (result != SchemaResult::Ok) {
                log_solve_type_failed(scope, variable->displayName.text().to_utf8());
            }
        }
    }
    return SchemaResult::Ok;
}

SchemaResult UaSchemaGenerator::generate_object_properties(const SchemaScope& scope,
                                                           const UaReferenceDescriptions& objects,
                                                           const UaNodeId& parent, const UaNodeId& parentDataType,
                                                           const UaNodeId& parentTypeDefinition, std::string parentName,
                                                           const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    if (parentName.empty()) {
        // With no name given, the name comes from the parent's data type, type definition and id,
        // the same way each child's name is found.
        parentName = definition_name(scope, parentDataType, parentTypeDefinition, parent);
    }
    if (!scope.definitions->is(ZuvoSrv::ValueType::Struct)) {
        *scope.definitions = ZuvoSrv::Value(ZuvoSrv::ValueType::Struct);
    }
    UaByteStringArray continuationPoints;
    UaBrowseResults results;
    counts_.browse.fetch_add(1);
    // One Browse covers all objects; its continuation points come back in a separate array that is
    // indexed like the objects.
    const UaStatus status = services_.browse_nodes(scope.session, continuationPoints, objects, results);
    // The parent's definition is created even when the browse failed, so a reference to it still
    // resolves.
    if (!objects.empty() && !has_definition(scope, parentName)) {
        scope.definitions->insert(parentName, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    }
    // The continuation points live in the results from here on, so that one release covers all.
    results.resize(objects.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i].continuationPoint = i < continuationPoints.size() ? continuationPoints[i] : UaByteString();
    }
    if (status.isBad()) {
        release_continuation_points(scope, results);
        return schema_status_result(status.statusCode());
    }
    {
        // The definition found is the one made above or by an earlier caller; it is marked as an
        // object and given a properties member.
        ZuvoSrv::Value& definition = *scope.definitions->find(parentName);
        definition.insert_or_update("type", ZuvoSrv::Value("object"));
        definition.insert("properties", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    }
    // Each round gathers the objects whose points are still open and asks for one more page of
    // each. It stops when none is left, when a round ends non-Good, when the rounds run out or
    // when the pass is cancelled.
    for (int round = 0; round < kMaxPagingRounds && !is_cancelled(); ++round) {
        std::vector<std::size_t> continued;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (!results[i].continuationPoint.is_empty()) {
                continued.push_back(i);
            }
        }
        if (continued.empty()) {
            break;
        }
        bool anotherRound = false;
        browse_all_children(scope, continued, objects, results, anotherRound);
        if (!anotherRound) {
            break;
        }
    }
    // Points left after a failed round or a cancellation are given back to the server.
    release_continuation_points(scope, results);
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    // The results of this call are not looked at, so a child that fails still leaves this call Ok.
    generate_object_child_properties(scope, objects, results, parentName, path);
    return SchemaResult::Ok;
}

void UaSchemaGenerator::browse_all_children(const SchemaScope& scope, const std::vector<std::size_t>& indices,
                                            const UaReferenceDescriptions& objects, UaBrowseResults& results,
                                            bool& anotherRound)
{
    std::uint32_t roundStatus = OpcUa_Good;
    // Indices are walked from last to first, and roundStatus keeps only the status of the final
    // call, that of indices[0]. Example: with indices {1, 4}, object 4 is paged first and object
    // 1's status alone sets anotherRound.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        const std::size_t k = *it;
        const UaNodeId& object = objects[k].nodeId.node_id();
        UaReferenceDescriptions page;
        UaByteString& continuationPoint = results[k].continuationPoint;
        counts_.browseNext.fetch_add(1);
        roundStatus =
            services_.browse_next(scope.session, object, page, continuationPoint, kPagingTimeoutMs).statusCode();
        // A rejected point is released, a fresh browse starts the object over, and one BrowseNext
        // follows when that browse leaves a point.
        if (roundStatus == OpcUa_BadContinuationPointInvalid) {
            const UaSessionPtr current = scope.current_session();
            UaReferenceDescriptions ignored;
            (void)services_.release_continuation_point(current, ignored, continuationPoint, kPagingTimeoutMs);
            continuationPoint = UaByteString();
            page.clear();
            counts_.browse.fetch_add(1);
            roundStatus = services_.browse_node(current, object, page, continuationPoint).statusCode();
            if (!continuationPoint.is_empty()) {
                counts_.browseNext.fetch_add(1);
                roundStatus =
                    services_.browse_next(current, object, page, continuationPoint, kPagingTimeoutMs).statusCode();
            }
        }
        // Whatever the page holds is kept, whether or not the call succeeded; the first page moves
        // in whole and later pages are appended.
        auto& references = results[k].references;
        if (references.empty()) {
            references = std::move(page);
        } else {
            references.insert(references.end(), std::make_move_iterator(page.begin()),
                              std::make_move_iterator(page.end()));
        }
    }
    anotherRound = is_good(roundStatus);
}

void UaSchemaGenerator::generate_object_child_properties(const SchemaScope& scope,
                                                         const UaReferenceDescriptions& objects,
                                                         UaBrowseResults& results, const std::string& parentName,
                                                         const SubElementPath& path)
{
    // The definition identity that the later array-like elements copy from the first element of
    // their group.
    struct Shared {
        UaNodeId dataType;
        UaNodeId typeDefinition;
        std::string name;
    };
    // Children named only by digits are elements of one array-like group: the first of them
    // gives the definition that the later ones share. Every other child has its own.
    std::optional<Shared> arrayLike;
    SchemaScope childScope = scope;
    childScope.depth = scope.depth + 1;
    for (std::size_t i = 0; i < objects.size() && i < results.size(); ++i) {
        const auto& object = objects[i];
        const UaNodeId& objectId = object.nodeId.node_id();
        UaReferenceDescriptions alone;
        UaReferenceDescriptions* children = &results[i].references;
        const std::uint32_t browseStatus = results[i].statusCode;
        // For these two view errors the object is browsed again on its own, and the first page of
        // that browse stands in for its children.
        if (browseStatus == OpcUa_BadNodeNotInView || browseStatus == OpcUa_BadViewIdUnknown) {
            UaBrowseResults single(1);
            counts_.browse.fetch_add(1);
            (void)services_.browse_node(scope.session, objectId, alone, single[0].continuationPoint);
            release_continuation_points(scope, single); // only the first page is looked at
            children = &alone;
        }

        std::string propertyName = object.browseName.name().to_utf8();
        escape_browse_name(scope.advanced, propertyName);
        const UaUInt32Array dimensions = cached_array_dimensions(scope.namespaceName, objectId);
        // A name made only of digits, with no dimensions, counts as an element. Example: for
        // children 0, 1 and 2 the definition name is computed once, for 0. Children 1 and 2 copy
        // it, so only 0 is described and the other two refer to it.
        const bool isArrayElement = is_all_digits(propertyName) && dimensions.empty();
        Shared own;
        if (isArrayElement && arrayLike) {
            own = *arrayLike;
        } else {
            own.dataType = cached_data_type(scope.namespaceName, objectId);
            own.typeDefinition = object.typeDefinition.node_id();
            own.name = definition_name(scope, own.dataType, own.typeDefinition, objectId);
            if (isArrayElement) {
                arrayLike = own;
            }
        }

        // An empty property is set first, so a childless object whose definition does not exist
        // yet still appears, as {}.
        properties_of(scope, parentName).insert(propertyName, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        // An existing definition, from a shared type or an earlier array element, is only referred
        // to and not described again.
        if (has_definition(scope, own.name)) {
            properties_of(scope, parentName).insert_or_update(propertyName, reference_property(dimensions, own.name));
            continue;
        }
        // Without children no definition is made and the property stays empty.
        if (children->empty()) {
            continue;
        }
        {
            ZuvoSrv::Value& definition =
                scope.definitions->insert(own.name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
            definition.insert("properties", ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
            definition.insert_or_update("type", ZuvoSrv::Value("object"));
        }
        // The reference is set before the depth check, so a child too deep to describe still
        // points at an empty object definition.
        properties_of(scope, parentName).insert_or_update(propertyName, reference_property(dimensions, own.name));
        // Below this depth, an array element is browsed anew under its shared name, with its type
        // definition passed as the data type. Any other child is described from the references
        // already gathered for it.
        if (childScope.depth >= kMaxNodeDepth) {
            continue; // too deep: referred to, not described
        }
        // Results below object children are not examined: what could be described stays.
        if (isArrayElement) {
            (void)generate_node_schema(childScope, objectId, own.typeDefinition, own.name, path);
        } else {
            // Taken out of the results: the child's references go as soon as it is described.
            const UaReferenceDescriptions page = std::move(*children);
            (void)generate_children_schema(childScope, page, objectId, own.dataType, own.typeDefinition, own.name,
                                           path);
        }
    }
}

SchemaResult UaSchemaGenerator::generate_child_property(const SchemaScope& scope,
                                                        const UaStack::ReferenceDescription& variable,
                                                        const std::string& parentName, const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    std::string propertyName = variable.browseName.name().to_utf8();
    // A nameless variable adds no property and returns NoChildren, which the caller logs as a
    // failure.
    if (propertyName.empty()) {
        return SchemaResult::NoChildren;
    }
    escape_browse_name(scope.advanced, propertyName);
    const UaNodeId& variableId = variable.nodeId.node_id();
    const UaNodeId dataType = cached_data_type(scope.namespaceName, variableId);
    const UaNodeId& typeDefinition = variable.typeDefinition.node_id();
    std::string name;
    // A non-numeric type definition names the definition through definition_name. With a numeric
    // one, a variable with no data type gets its own "UA.ID." name, and any other variable is
    // named from its data type.
    if (typeDefinition.identifier_type() != UaNodeIdType::Numeric) {
        name = definition_name(scope, dataType, typeDefinition, variableId);
    } else if (dataType.is_null()) {
        name = make_type_id_name(variableId, scope.namespaceName, false);
    } else {
        name = make_definition_name(scope, dataType, variableId);
    }
    properties_of(scope, parentName).insert(propertyName, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
    // Checked before generate_variable_property creates anything, so it tells whether this name
    // was present when the variable was reached.
    const bool existed = has_definition(scope, name);
    return generate_variable_property(scope, variableId, dataType, name, propertyName, existed, parentName, path);
}

SchemaResult UaSchemaGenerator::generate_variable_property(const SchemaScope& scope, const UaNodeId& variable,
                                                           const UaNodeId& dataType, const std::string& name,
                                                           const std::string& propertyName, bool existed,
                                                           const std::string& parentName, const SubElementPath& path)
{
    if (is_cancelled()) {
        return SchemaResult::Cancelled;
    }
    const UaUInt32Array dimensions = cached_array_dimensions(scope.namespaceName, variable);
    // The reference goes in first; its array elements may be null only for an array variable whose
    // data type has a structure definition.
    properties_of(scope, parentName)
        .insert_or_update(
            propertyName,
            reference_property(dimensions, name, !dimensions.empty() && may_hold_null_structures(scope, dataType)));

    const std::string particlesType = name + kParticlesTypeMarker;
    const auto addParticlesProperty = [&] {
        ZuvoSrv::Value ref(ZuvoSrv::ValueType::Struct);
        ref.insert("$ref", ZuvoSrv::Value(std::string(kLocalDefinitions) + particlesType));
        properties_of(scope, parentName).insert(propertyName + kParticlesMarker, std::move(ref));
    };
    SchemaResult code = SchemaResult::Ok;
    // Sub-elements are looked for only on scalar variables, and only when the advanced setting
    // asks for them.
    if (scope.advanced->browseValueSubelements && dimensions.empty()) {
        if (!has_definition(scope, name)) {
            ZuvoSrv::Value& created = scope.definitions->insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
            // A fresh definition is filled from the built-in type, and an Ok there becomes
            // FromBuiltin so that the variable is still browsed for sub-elements below.
            code = builtin_type_schema_ref(scope.session, created, dataType, path);
            if (code == SchemaResult::Ok) {
                code = SchemaResult::FromBuiltin;
            }
        } else {
            // With the definition already present, the sub-element property is added only if its
            // definition exists too; otherwise nothing more is done.
            code = has_definition(scope, particlesType) ? SchemaResult::Ok : SchemaResult::NoParticles;
        }
        if (code == SchemaResult::Ok) {
            addParticlesProperty();
        } else if (code == SchemaResult::NoParticles) {
            code = SchemaResult::Ok;
        } else {
            // Every other code browses the variable. The first page only tests for references, and
            // sub-elements are described one level deeper only when this name was new on arrival;
            // generate_node_schema browses the variable again in full.
            UaReferenceDescriptions page;
            UaBrowseResults single(1);
            counts_.browse.fetch_add(1);
            const UaStatus status = services_.browse_node(scope.session, variable, page, single[0].continuationPoint);
            release_continuation_points(scope, single);
            if (status.isGood() && !page.empty() && !existed) {
                SchemaScope childScope = scope;
                childScope.depth = scope.depth + 1;
                if (generate_node_schema(childScope, variable, UaNodeId(), particlesType, path) ==
                    SchemaResult::Cancelled) {
                    return SchemaResult::Cancelled;
                }
            }
            // Only a definition that exists is referred to.
            if (has_definition(scope, particlesType)) {
                addParticlesProperty();
            }
        }
    } else if (!has_definition(scope, name)) {
        ZuvoSrv::Value& created = scope.definitions->insert(name, ZuvoSrv::Value(ZuvoSrv::ValueType::Struct));
        code = builtin_type_schema_ref(scope.session, created, dataType, path);
    }

    // Only NotBuiltin goes further. IsStructure keeps the empty definition, which accepts any
    // value, while FromBuiltin and the other codes end in Ok.
    if (code == SchemaResult::NotBuiltin) {
        const std::shared_ptr<UaDataTypeDictionary> dictionary =
            scope.session ? scope.session->dataTypeDictionary() : nullptr;
        // A data type with a dictionary definition is described from it, and that result is
        // returned. Otherwise resolve_builtin_schema is tried; failures other than the three
        // tolerated results are logged, and Ok is still returned.
        if (dictionary && dictionary->definition_kind(dataType) != UaDefinitionKind::None) {
            return generate_data_type_definition(scope, dataType, path, name);
        }
        const SchemaResult resolved = resolve_builtin_schema(scope, dataType, name, path);
        if (resolved == SchemaResult::Cancelled) {
            return SchemaResult::Cancelled;
        }
        if (resolved != SchemaResult::Ok && resolved != SchemaResult::NoFragment &&
            resolved != SchemaResult::UnmappedBuiltin) {
            log_solve_type_failed(scope, name);
        }
    }
    return SchemaResult::Ok;
}

} // namespace ZuvoOpcUa
