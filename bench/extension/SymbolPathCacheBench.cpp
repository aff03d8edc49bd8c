// The path cache with its bounds in place: a lookup that finds its text (it becomes the most
// recently used), one that does not, and an insert into a full cache, which lets the least recently
// used entry go (by its entry bound for short texts, by its byte bound for 4 KB texts). Texts look
// like "Root::Plant::Line<n>::Motor<n>::Speed".
#include "extension/commands/SymbolPathCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using ZuvoOpcUa::SymbolPathCache;

std::string symbol_text(std::size_t number, std::size_t length)
{
    std::string text =
        "Root::Plant::Line" + std::to_string(number % 97) + "::Motor" + std::to_string(number) + "::Speed";
    if (text.size() < length) {
        text.append(length - text.size(), 'x');
    }
    return text;
}

SymbolPathCache::Entry entry_for(std::size_t number)
{
    return SymbolPathCache::Entry{UaNodeId(static_cast<std::uint32_t>(number), 2), {}, {}, "Plant"};
}

// A cache holding `count` entries, and their texts in a shuffled order.
struct FilledCache {
    explicit FilledCache(std::size_t count, std::size_t length) : cache(count, SymbolPathCache::kDefaultByteCapacity)
    {
        for (std::size_t i = 0; i < count; ++i) {
            texts.push_back(symbol_text(i, length));
            cache.insert(texts.back(), entry_for(i));
        }
        std::shuffle(texts.begin(), texts.end(), std::mt19937(1));
    }
    SymbolPathCache cache;
    std::vector<std::string> texts;
};

void BM_PathCacheHit(benchmark::State& state)
{
    FilledCache filled(static_cast<std::size_t>(state.range(0)), 40);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.cache.find(filled.texts[next]));
        next = next + 1 == filled.texts.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathCacheHit)->Arg(1'000)->Arg(100'000);

void BM_PathCacheMiss(benchmark::State& state)
{
    FilledCache filled(static_cast<std::size_t>(state.range(0)), 40);
    std::vector<std::string> absent;
    for (std::size_t i = 0; i < 1'000; ++i) {
        absent.push_back(symbol_text(filled.texts.size() + i, 40));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.cache.find(absent[next]));
        next = next + 1 == absent.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathCacheMiss)->Arg(100'000);

// Inserts of new texts into a full cache: each lets the least recently used entry go. Arguments:
// the text length, the entry bound and the byte bound in KB. The texts come from a ring larger than
// the cache holds, so each insert brings a text the cache has let go of.
void BM_PathCacheInsertEvicting(benchmark::State& state)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    SymbolPathCache cache(static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(2)) << 10);
    std::vector<std::string> ring;
    for (std::size_t i = 0; i < 8'192; ++i) {
        ring.push_back(symbol_text(i, length));
        cache.insert(ring.back(), entry_for(i));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.insert(ring[next], entry_for(next)));
        next = next + 1 == ring.size() ? 0 : next + 1;
    }
    state.counters["entries"] = static_cast<double>(cache.size());
    state.counters["KB"] = static_cast<double>(cache.bytes()) / 1024;
    state.SetItemsProcessed(state.iterations());
}
// 40-byte texts, 1,000 entries at most (the entry bound evicts); 4 KB texts, 1 MB at most (the
// byte bound evicts).
BENCHMARK(BM_PathCacheInsertEvicting)->Args({40, 1'000, 64 << 10})->Args({4096, 100'000, 1 << 10});

} // namespace
