// Value as the currency of requests and of the JSON codec: building, copying, moving and
// looking up members.
#include "host/api/Value.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace ZuvoSrv;

// Each iteration builds a fresh Vector of range(0) scalars, so the items rate counts appended
// elements: Arg(1000) records 1000 items per iteration.
static void BM_AppendScalars(benchmark::State& state)
{
    for (auto _ : state) {
        Value v(ValueType::Vector);
        for (int i = 0; i < state.range(0); ++i) {
            v << Value(i);
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendScalars)->Arg(1000)->Arg(100000);

// Members are named member0 to member<n-1> with the value i * 0.5, so member3 holds 1.5.
static Value make_struct(int members)
{
    Value v(ValueType::Struct);
    for (int i = 0; i < members; ++i) {
        v.insert("member" + std::to_string(i), Value(i * 0.5));
    }
    return v;
}

static void BM_InsertMembers(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(make_struct(static_cast<int>(state.range(0))));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertMembers)->Arg(8)->Arg(1000);

static void BM_FindMember(benchmark::State& state)
{
    Value v = make_struct(static_cast<int>(state.range(0)));
    // The name of the last member inserted (member7 for Arg 8), looked up in a struct built
    // outside the timed loop.
    std::string name = "member" + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(v.find(name));
    }
}
BENCHMARK(BM_FindMember)->Arg(8)->Arg(1000);

static void BM_MoveLargeValue(benchmark::State& state)
{
    Value a = make_struct(1000);
    for (auto _ : state) {
        // Moving there and back leaves `a` holding the struct again for the next iteration, so
        // each iteration times two moves.
        Value b = std::move(a);
        a = std::move(b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_MoveLargeValue);

static void BM_CopyLargeValue(benchmark::State& state)
{
    Value a = make_struct(1000);
    for (auto _ : state) {
        // The copy is destroyed at the end of each iteration, so its teardown is timed too.
        Value b = a;
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_CopyLargeValue);
