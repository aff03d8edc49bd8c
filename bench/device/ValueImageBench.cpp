// Library CPU per value of the value writer and reader: one INT, and a structure of six members
// (numbers, a string, packed bits) written onto its current image and read back, with a
// runtime that has hidden and read-only paths elsewhere.
#include "device/values/OxaValueReader.h"
#include "device/values/OxaValueWriter.h"
#include "host/api/Value.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using namespace ZuvoOxa;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Type source over a name-keyed map: five scalars plus ST_Machine. Lookups ignore the path, and
// resolve hands the path back with its other fields empty.
class Types : public OxaTypeSource {
public:
    Types()
    {
        add(scalar("INT", DatatypeIdValue::Int16, 2));
        add(scalar("UDINT", DatatypeIdValue::UInt32, 4));
        add(scalar("LREAL", DatatypeIdValue::LReal, 8));
        add(scalar("BIT", DatatypeIdValue::Bit, 1));
        add(scalar("STRING(20)", DatatypeIdValue::String, 21));
        DatatypeEntry s;
        s.name = s.typeText = "ST_Machine";
        s.kind = ValueKind::Struct;
        s.id = DatatypeIdValue::BigType;
        s.size = 40;
        // The string at byte 16 with 21 bytes ends at byte 37. The two BIT members sit at 37 * 8 =
        // 296 and 297, the first two bits of byte 37, inside the 40-byte structure.
        s.subItems = {{"speed", "INT", 0, 2, 0, {}},   {"count", "UDINT", 2, 4, 0, {}},
                      {"load", "LREAL", 8, 8, 0, {}},  {"name", "STRING(20)", 16, 21, 0, {}},
                      {"on", "BIT", 37 * 8, 1, 0, {}}, {"fault", "BIT", 37 * 8 + 1, 1, 0, {}}};
        add(s);
    }
    // An unknown name gives nullptr rather than throwing.
    DatatypePtr datatype(const SanitizedUniqueOxaPath&, const std::string& name) const override
    {
        const auto it = types_.find(name);
        return it == types_.end() ? nullptr : it->second;
    }
    ResolvedValueType resolve(const SanitizedUniqueOxaPath& path, const Datatype&) const override
    {
        return {nullptr, {}, path, {}};
    }
    // Uses at(), so a name not added above throws std::out_of_range.
    const Datatype& operator[](const std::string& name) const { return *types_.at(name); }

private:
    static DatatypeEntry scalar(const char* name, OxaDatatypeId id, std::uint32_t size)
    {
        DatatypeEntry e;
        e.name = e.typeText = name;
        e.id = id;
        // The kind comes from the id, so each scalar's kind follows its DatatypeIdValue.
        e.kind = datatype_id_kind(id);
        e.size = size;
        return e;
    }
    void add(DatatypeEntry e)
    {
        // Stored as const and keyed by the entry's name; adding the same name again replaces the
        // earlier type.
        auto d = std::make_shared<const Datatype>(std::move(e));
        types_[d->name] = d;
    }
    std::map<std::string, DatatypePtr> types_;
};

// Adds 100 hidden and 100 read-only paths, all outside MAIN. Writer and reader then search
// non-empty sets without matching the benchmarked paths.
RuntimeConfigPtr busy_runtime()
{
    auto runtime = std::make_shared<RuntimeConfig>("plc");
    for (int i = 0; i < 100; ++i) {
        runtime->hidden.insert(SanitizedUniqueOxaPath::from_text("HIDDEN.v" + std::to_string(i)));
        runtime->readOnly.insert(SanitizedUniqueOxaPath::from_text("FIXED.v" + std::to_string(i)));
    }
    return runtime;
}

// Members are inserted in name order, not in the structure's layout order.
Value machine_value()
{
    Value v(ValueType::Struct);
    v.insert("count", Value(123456.0));
    v.insert("fault", Value(false));
    v.insert("load", Value(0.75));
    v.insert("name", Value("press 4"));
    v.insert("on", Value(true));
    v.insert("speed", Value(1200));
    return v;
}

// The image starts empty, and the writer is built every round, so its construction is timed too.
void BM_WriteInt(benchmark::State& state)
{
    const Types types;
    const RuntimeConfigPtr runtime = busy_runtime();
    const auto path = SanitizedUniqueOxaPath::from_text("MAIN.speed");
    const Value value(1200);
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        OxaValueWriter writer(runtime, &types, false);
        benchmark::DoNotOptimize(writer.write(path, types["INT"], value, image, 0, {}));
    }
}
BENCHMARK(BM_WriteInt);

void BM_WriteStructure(benchmark::State& state)
{
    const Types types;
    const RuntimeConfigPtr runtime = busy_runtime();
    const auto path = SanitizedUniqueOxaPath::from_text("MAIN.machine");
    const Value value = machine_value();
    // Sized to the structure's 40 bytes, so each round writes onto an existing image.
    std::vector<std::uint8_t> image(40, 0);
    for (auto _ : state) {
        OxaValueWriter writer(runtime, &types, false);
        benchmark::DoNotOptimize(writer.write(path, types["ST_Machine"], value, image, 0, {}));
    }
}
BENCHMARK(BM_WriteStructure);

void BM_ReadStructure(benchmark::State& state)
{
    const Types types;
    const RuntimeConfigPtr runtime = busy_runtime();
    const auto path = SanitizedUniqueOxaPath::from_text("MAIN.machine");
    std::vector<std::uint8_t> image;
    // The image is written once before the loop; after SkipWithError the loop runs no iterations.
    OxaValueWriter writer(runtime, &types, false);
    if (writer.write(path, types["ST_Machine"], machine_value(), image, 0, {}).failed()) {
        state.SkipWithError("write failed");
    }
    Value value;
    for (auto _ : state) {
        // A fresh reader each round; value is reused as the target across rounds.
        OxaValueReader reader(runtime, &types, 0);
        benchmark::DoNotOptimize(
            reader.read_value(path, types["ST_Machine"], ValueSource(image), value, {}, ReadMode::Normal, false));
    }
}
BENCHMARK(BM_ReadStructure);

} // namespace
