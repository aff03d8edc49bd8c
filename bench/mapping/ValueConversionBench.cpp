// Conversion of built-in OPC UA values to host values and back: a 10,000-element Double array
// and 10,000 scalars of mixed built-in types, in both directions.
#include "mapping/values/BuiltinValueConversion.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <benchmark/benchmark.h>

#include <vector>

using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

namespace {

// Both the array length and the number of scalars are 10,000.
constexpr int kCount = 10'000;

UaVariant double_array()
{
    // The elements are 0, 0.25, 0.5 and so on, up to 2499.75.
    std::vector<double> values(kCount);
    for (int i = 0; i < kCount; ++i) {
        values[static_cast<std::size_t>(i)] = i * 0.25;
    }
    UaVariant v;
    v.set_array<OpcUaType_Double>(std::move(values));
    return v;
}

// Scalars as a typical group of reads holds them: numbers, truth values and texts.
std::vector<UaVariant> mixed_scalars()
{
    std::vector<UaVariant> out(kCount);
    for (int i = 0; i < kCount; ++i) {
        UaVariant& v = out[static_cast<std::size_t>(i)];
        // i % 5 picks the type, giving 2,000 of each. The booleans follow i's parity (i = 2 is
        // true, i = 7 is false). The largest uint32, for i = 9,998, is 999,800,000, which fits
        // within 32 bits.
        switch (i % 5) {
        case 0: v.set_double(i * 0.5); break;
        case 1: v.set_int32(i); break;
        case 2: v.set_boolean(i % 2 == 0); break;
        case 3: v.set_uint32(static_cast<std::uint32_t>(i) * 100000u); break;
        default: v.set_string(UaString("value " + std::to_string(i))); break;
        }
    }
    return out;
}

void BM_ReadDoubleArray(benchmark::State& state)
{
    const UaVariant array = double_array();
    for (auto _ : state) {
        Value out;
        benchmark::DoNotOptimize(ZuvoOpcUa::variant_to_value(nullptr, out, array));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ReadDoubleArray);

// The floor of BM_ReadDoubleArray: building the same host vector from plain doubles.
void BM_BuildHostVectorBaseline(benchmark::State& state)
{
    const UaVariant array = double_array();
    // The doubles are read back out of the same variant, so the baseline starts from exactly the
    // data BM_ReadDoubleArray converts.
    const std::vector<double>& values = *array.array_if<OpcUaType_Double>();
    for (auto _ : state) {
        Value out(ValueType::Vector);
        // Reserving first means the appends never reallocate, so the floor counts only building
        // each Value and appending it.
        out.reserve(values.size());
        for (double d : values) {
            out.append(Value(d));
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BuildHostVectorBaseline);

void BM_WriteDoubleArray(benchmark::State& state)
{
    // The host value is read from the same variant it is then written back into, so each iteration
    // stores the values that variant already held.
    UaVariant target = double_array();
    Value host;
    ZuvoOpcUa::variant_to_value(nullptr, host, target);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZuvoOpcUa::value_to_variant(nullptr, host, target, OpcUaType_Double, -1));
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WriteDoubleArray);

void BM_ReadScalars(benchmark::State& state)
{
    const std::vector<UaVariant> scalars = mixed_scalars();
    // The outputs are allocated once and overwritten in every pass. ClobberMemory makes those
    // stores count as observed, so they cannot be dropped.
    std::vector<Value> out(scalars.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < scalars.size(); ++i) {
            benchmark::DoNotOptimize(ZuvoOpcUa::variant_to_value(nullptr, out[i], scalars[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ReadScalars);

void BM_WriteScalars(benchmark::State& state)
{
    std::vector<UaVariant> targets = mixed_scalars();
    std::vector<Value> hosts(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ZuvoOpcUa::variant_to_value(nullptr, hosts[i], targets[i]);
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Each target's own type is passed, so every scalar is written back as the type it was
            // read from.
            benchmark::DoNotOptimize(ZuvoOpcUa::value_to_variant(nullptr, hosts[i], targets[i], targets[i].type(), -1));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_WriteScalars);

} // namespace
