// Decode and encode speed of the generic structure codec: 1,000 structures of a type with a
// string, a nested structure, a Double array and an enumeration (the shape of an array of
// recipe records read through the data-type dictionary).
#include "uaclient/dictionary/UaGenericStructureValue.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Makes a field of a built-in type. valueRank follows isArray: -1 for a scalar, 1 for a
// one-dimensional array. Callers override dataTypeId and encoding for structure and enumeration
// fields.
UaStructureField field(std::string name, OpcUa_BuiltInType type, bool isArray = false)
{
    UaStructureField f;
    f.name = std::move(name);
    f.dataTypeId = UaNodeId(type);
    f.isArray = isArray;
    f.valueRank = isArray ? 1 : -1;
    f.builtInType = type;
    f.encoding = UaFieldEncoding::BuiltIn;
    return f;
}

// Both definitions together with the resolver that the codec uses to find the definition of a
// nested structure.
struct Types {
    UaStructureDefinitionPtr point;
    UaStructureDefinitionPtr sample;
    UaStructureDefinitionResolver resolve;
};

Types make_types()
{
    auto point = std::make_shared<UaStructureDefinition>();
    point->name = "PointType";
    // Data type and binary encoding ids in namespace 2; the resolver matches only the data type
    // id.
    point->dataTypeId = UaNodeId(3010, 2);
    point->binaryEncodingId = UaNodeId(3011, 2);
    point->fields = {field("X", OpcUaType_Double), field("Y", OpcUaType_Double)};
    auto sample = std::make_shared<UaStructureDefinition>();
    sample->name = "SampleType";
    sample->dataTypeId = UaNodeId(3020, 2);
    sample->binaryEncodingId = UaNodeId(3021, 2);
    // Declared as an ExtensionObject, but its dataTypeId points at PointType and its encoding is
    // Structure, so the codec looks up its layout through the resolver.
    UaStructureField position = field("Position", OpcUaType_ExtensionObject);
    position.dataTypeId = point->dataTypeId;
    position.encoding = UaFieldEncoding::Structure;
    // An enumeration carried as Int32; make_objects never sets it.
    UaStructureField color = field("Color", OpcUaType_Int32);
    color.encoding = UaFieldEncoding::Enumeration;
    sample->fields = {field("Name", OpcUaType_String), position, field("Values", OpcUaType_Double, true), color};
    Types types{point, sample, {}};
    // The lambda holds its own shared_ptr to PointType and returns null for any other id, so
    // PointType is the only structure that can nest.
    types.resolve = [point](const UaNodeId& id) -> UaStructureDefinitionPtr {
        return id == point->dataTypeId ? point : nullptr;
    };
    return types;
}

std::vector<UaExtensionObject> make_objects(const Types& types, std::size_t count)
{
    std::vector<UaExtensionObject> objects;
    for (std::size_t i = 0; i < count; ++i) {
        // Only X is set on each point; Y is left however the value was constructed.
        UaGenericStructureValue point(types.point, types.resolve);
        UaVariant x;
        x.set_double(static_cast<double>(i));
        (void)point.set_field("X", x);
        UaExtensionObject pointObject;
        (void)point.to_extension_object(pointObject);
        UaGenericStructureValue sample(types.sample, types.resolve);
        UaVariant name;
        name.set_string(UaString("recipe-" + std::to_string(i)));
        UaVariant nested;
        nested.set_extension_object(pointObject);
        UaVariant values;
        // Every record carries the same four-element array, so each object has the same encoded
        // shape apart from its name and X.
        values.set_array<OpcUaType_Double>({1.0, 2.0, 3.0, 4.0});
        (void)sample.set_field("Name", name);
        (void)sample.set_field("Position", nested);
        (void)sample.set_field("Values", values);
        UaExtensionObject object;
        (void)sample.to_extension_object(object);
        objects.push_back(std::move(object));
    }
    return objects;
}

void BM_DecodeGenericStructures1k(benchmark::State& state)
{
    const Types types = make_types();
    // Building and encoding the input happens outside the timed loop; each iteration decodes all
    // 1,000 objects.
    const auto objects = make_objects(types, 1000);
    for (auto _ : state) {
        for (const auto& object : objects) {
            // A new value per object, so each decode also pays for constructing a value around the
            // two definitions.
            UaGenericStructureValue value(types.sample, types.resolve);
            benchmark::DoNotOptimize(value.set_extension_object(object));
        }
    }
    // Items are structures: iterations × 1,000.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * objects.size()));
}
BENCHMARK(BM_DecodeGenericStructures1k);

void BM_EncodeGenericStructures1k(benchmark::State& state)
{
    const Types types = make_types();
    const auto objects = make_objects(types, 1000);
    // Decoded once before the clock starts, so the timed loop measures encoding only.
    std::vector<UaGenericStructureValue> values;
    for (const auto& object : objects) {
        values.emplace_back(types.sample, types.resolve);
        (void)values.back().set_extension_object(object);
    }
    for (auto _ : state) {
        for (const auto& value : values) {
            // A new ExtensionObject per encode, so each one pays for its own output buffer.
            UaExtensionObject out;
            benchmark::DoNotOptimize(value.to_extension_object(out));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_EncodeGenericStructures1k);

} // namespace
