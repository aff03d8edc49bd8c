// A small PLC program for the fuzz targets that need a device: the simulated device that serves
// it (symbols, datatypes, memory) and the datatype records the symbol library is given for it, as
// the device demo is given them from its project file.
#pragma once

#include "device/sim/SimulatedDevice.h"
#include "device/symbols/records/Datatype.h"

#include <memory>
#include <string>
#include <vector>

namespace ZuvoFuzz {

// Every symbol sits in this one index group, and the memory writes at the end of
// make_sample_device target it too, so all the offsets below share one address space.
inline constexpr std::uint32_t kSampleIndexGroup = 0x4020;
inline constexpr std::uint16_t kSampleRuntimePort = 851;

inline std::shared_ptr<ZuvoOxa::SimulatedDevice> make_sample_device()
{
    using namespace ZuvoOxa;
    auto device = std::make_shared<SimulatedDevice>();
    // Each symbol gets the fixed index group and a comment built from its name. The ranges do not
    // overlap: counter 0 to 2, temperature 8 to 16, motor 16 to 72, recipes 80 to 112, serial 112
    // to 133, secret 136 to 140.
    const auto symbol = [&](const char* name, const char* type, std::uint32_t offset, std::uint32_t size,
                            std::uint32_t dataType, std::vector<std::pair<std::string, std::string>> attributes = {}) {
        SimSymbol s;
        s.name = name;
        s.typeName = type;
        s.comment = std::string("the ") + name;
        s.indexGroup = kSampleIndexGroup;
        s.indexOffset = offset;
        s.size = size;
        s.dataType = dataType;
        s.attributes = std::move(attributes);
        device->add_symbol(std::move(s));
    };
    symbol("MAIN.counter", "INT", 0, 2, 2);
    symbol("MAIN.temperature", "LREAL", 8, 8, 5, {{"LowerBorder", "-40"}, {"UpperBorder", "120"}, {"unit", "degC"}});
    // These sizes must match the datatypes added below: 56 for ST_MOTOR, and 32 for recipes, two
    // 16-byte ST_RECIPE elements.
    symbol("MAIN.motor", "ST_MOTOR", 16, 56, 65);
    symbol("MAIN.recipes", "ARRAY [0..1] OF ST_RECIPE", 80, 32, 65);
    // Attributes are name/value pairs; the ReadOnly and Hide markers carry empty values.
    symbol("MAIN.serial", "STRING(20)", 112, 21, 30, {{"ZuvoSymbol.ReadOnly", ""}});
    symbol("MAIN.secret", "DINT", 136, 4, 3, {{"ZuvoSymbol.Hide", ""}});

    const auto datatype = [&](const char* name, std::uint32_t size, std::uint32_t dataType) {
        SimDatatype d;
        d.name = name;
        d.size = size;
        d.dataType = dataType;
        return d;
    };
    SimDatatype motor = datatype("ST_MOTOR", 56, 65);
    // Members lie at speed 0 to 2, running 2, mode 4 to 6, name 6 to 27 and position 32 to 56.
    // Byte 3 and bytes 27 to 31 are gaps, and the last member ends exactly at the size 56.
    motor.members = {{"speed", "INT", 0, 2},
                     {"running", "BOOL", 2, 1},
                     {"mode", "E_MODE", 4, 2},
                     {"name", "STRING(20)", 6, 21},
                     {"position", "ARRAY [1..3] OF LREAL", 32, 24}};
    device->add_datatype(std::move(motor));
    SimDatatype recipe = datatype("ST_RECIPE", 16, 65);
    recipe.members = {{"name", "STRING(10)", 0, 11}, {"temperature", "REAL", 12, 4}};
    device->add_datatype(std::move(recipe));
    SimDatatype recipes = datatype("ARRAY [0..1] OF ST_RECIPE", 32, 65);
    // The dimensions agree with the sizes given: {0, 2} with 2 × 16 = 32 bytes, and {1, 3} below
    // with 3 × 8 = 24, read as lower bound and element count like the array helper in
    // sample_datatypes.
    recipes.dimensions = {{0, 2}};
    recipes.elementType = "ST_RECIPE";
    device->add_datatype(std::move(recipes));
    SimDatatype position = datatype("ARRAY [1..3] OF LREAL", 24, 5);
    position.dimensions = {{1, 3}};
    position.elementType = "LREAL";
    device->add_datatype(std::move(position));
    SimDatatype mode = datatype("E_MODE", 2, 2);
    mode.aliasOf = "INT";
    device->add_datatype(std::move(mode));

    // Only counter, the start of motor and serial get bytes here. By the member layout, the nine
    // bytes at 16 cover speed, running, the gap at byte 3, mode and the first three bytes of name;
    // serial gets five characters with no terminator written.
    device->write_memory(kSampleIndexGroup, 0, {0x2a, 0x00});
    device->write_memory(kSampleIndexGroup, 16, {0xb0, 0x04, 0x01, 0x00, 0x02, 0x00, 'M', '1', 0x00});
    device->write_memory(kSampleIndexGroup, 112, {'S', 'N', '-', '4', '2'});
    return device;
}

// The records of the program's datatypes (the base types are completed from their names).
inline std::vector<ZuvoOxa::DatatypeEntry> sample_datatypes()
{
    using namespace ZuvoOxa;
    // typeText starts equal to the name. E_MODE overrides it to "INT" and adds its three enum
    // values.
    const auto entry = [](const char* name, std::uint32_t size, OxaValueKind kind, OxaDatatypeId id) {
        DatatypeEntry e;
        e.name = name;
        e.typeText = name;
        e.size = size;
        e.kind = kind;
        e.id = id;
        return e;
    };
    const auto member = [](const char* name, const char* type, std::int32_t offset, std::int32_t size) {
        SubItem item;
        item.name = name;
        item.typeName = type;
        item.offset = offset;
        item.size = size;
        return item;
    };
    const auto array = [&](const char* name, std::uint32_t size, OxaDatatypeId id, std::int32_t lower,
                           std::uint64_t count, const char* element) {
        // compute_element_count is called once dimensions and baseType are in place, so it sees
        // the final values.
        DatatypeEntry e = entry(name, size, ValueKind::Vector, id);
        e.array.dimensions = {{lower, count}};
        e.array.baseType = element;
        e.array.compute_element_count();
        return e;
    };
    std::vector<DatatypeEntry> entries;
    DatatypeEntry mode = entry("E_MODE", 2, ValueKind::Int, DatatypeIdValue::Int16);
    mode.typeText = "INT";
    mode.enumValues = {{0, "Off"}, {1, "Manual"}, {2, "Auto"}};
    entries.push_back(std::move(mode));
    entries.push_back(array("ARRAY [1..3] OF LREAL", 24, DatatypeIdValue::LReal, 1, 3, "LREAL"));
    // These offsets and sizes repeat ST_MOTOR in make_sample_device, so the records describe the
    // layout the device serves; a change on one side needs the same change on the other.
    DatatypeEntry motor = entry("ST_MOTOR", 56, ValueKind::Struct, DatatypeIdValue::BigType);
    motor.subItems = {member("speed", "INT", 0, 2), member("running", "BOOL", 2, 1), member("mode", "E_MODE", 4, 2),
                      member("name", "STRING(20)", 6, 21), member("position", "ARRAY [1..3] OF LREAL", 32, 24)};
    entries.push_back(std::move(motor));
    DatatypeEntry recipe = entry("ST_RECIPE", 16, ValueKind::Struct, DatatypeIdValue::BigType);
    recipe.subItems = {member("name", "STRING(10)", 0, 11), member("temperature", "REAL", 12, 4)};
    entries.push_back(std::move(recipe));
    entries.push_back(array("ARRAY [0..1] OF ST_RECIPE", 32, DatatypeIdValue::BigType, 0, 2, "ST_RECIPE"));
    // These base types are the ones the structs and arrays above name as members or elements, each
    // with its byte size.
    entries.push_back(entry("INT", 2, 0, DatatypeIdValue::Int16));
    entries.push_back(entry("BOOL", 1, 0, DatatypeIdValue::Bit));
    entries.push_back(entry("REAL", 4, 0, DatatypeIdValue::Real));
    entries.push_back(entry("LREAL", 8, 0, DatatypeIdValue::LReal));
    entries.push_back(entry("STRING(20)", 21, 0, DatatypeIdValue::String));
    entries.push_back(entry("STRING(10)", 11, 0, DatatypeIdValue::String));
    return entries;
}

// The six symbol names of make_sample_device, in the order they are added, including MAIN.secret,
// which carries the Hide attribute.
inline const char* const kSampleSymbols[] = {"MAIN.counter", "MAIN.temperature", "MAIN.motor",
                                             "MAIN.recipes", "MAIN.serial",      "MAIN.secret"};

} // namespace ZuvoFuzz
