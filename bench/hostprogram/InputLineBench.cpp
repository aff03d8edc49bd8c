// zuvo-host taking a long line from standard input: the time from its first byte to the answer,
// for lines of 8, 32 and 128 MiB that are no JSON. The time per byte stays the same when the
// reading is linear (the answer is an error at the first byte, so the reading is all it measures).
#include "tests/hostprogram/RunningProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void BM_LongLineAnswered(benchmark::State& state)
{
    const char* binaryDir = std::getenv("ZUVO_BINARY_DIR");
    const fs::path bin = binaryDir != nullptr ? binaryDir : ".";
    const fs::path host = bin / "bin" / "zuvo-host";
    const fs::path extension = bin / "lib" / "libZuvoFakeExtension.so";
    if (!fs::exists(host) || !fs::exists(extension)) {
        state.SkipWithError("zuvo-host or the fake extension is not built (set ZUVO_BINARY_DIR)");
        return;
    }
    const fs::path config =
        fs::temp_directory_path() / ("zuvo-input-line-bench-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config) << R"({"namespaces": {}})";
    ZuvoSrv::testing::RunningProcess process(
        {host.string(), "--extension", extension.string(), "--config", config.string()});
    const std::string piece(std::size_t{1} << 20, 'x');
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t i = 0; i < megabytes; ++i) {
            process.send_bytes(piece);
        }
        const auto answer = process.ask("", 1, std::chrono::minutes(5));
        if (answer.empty() || answer[0].find("\"error\"") == std::string::npos) {
            state.SkipWithError("no error answer to the line");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * megabytes * piece.size()));
    process.finish(std::chrono::seconds(30));
    fs::remove(config);
}
BENCHMARK(BM_LongLineAnswered)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
