// Fuzzes the device's symbol entries: the bytes are read as one entry, and as the answer of a sum
// request for the entries and handles of a few symbols, which the symbol provider stores (type
// text, attributes, handle) and then resolves. Nothing is read beyond the bytes given, what the
// reader accepts lies within them, and every stored record is consistent.
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

namespace {

bool inside(std::string_view text, std::span<const std::uint8_t> bytes)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return text.empty() || (text.data() >= begin && text.data() + text.size() <= begin + bytes.size());
}

void check_entry_reading(std::span<const std::uint8_t> bytes)
{
    using namespace ZuvoOxa;
    const SymbolEntryReading reading = read_symbol_entry(bytes);
    if (reading.state != SymbolEntryState::Complete) {
        return;
    }
    const OxaSymbolEntry& entry = reading.entry;
    ZuvoFuzz::require(entry.entryLength <= bytes.size() && entry.entryLength <= kSymbolEntryMaxLength,
                      "an entry longer than its bytes was read");
    const std::span<const std::uint8_t> own = bytes.first(entry.entryLength);
    ZuvoFuzz::require(inside(entry.name, own) && inside(entry.typeText, own) && inside(entry.comment, own),
                      "an entry text lies outside the entry");
    for (const OxaSymbolEntryAttribute& attribute : entry.attributes) {
        ZuvoFuzz::require(inside(attribute.name, own) && inside(attribute.value, own),
                          "an attribute lies outside the entry");
    }
}

// clang-format off
const char* const kFuzzSymbolPaths[] = {"MAIN.value", "MAIN.motor.speed", "MAIN.fb#Start", "GVL.cells"};
// clang-format on

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ZuvoOxa;
    if (size < 2) {
        return 0;
    }
    const std::span<const std::uint8_t> answer(data + 2, size - 2);
    check_entry_reading(answer);

    // First byte: how many symbols (1..4, bits 0-1) and how the later ones are grouped (two bits
    // each); second byte: the runtime's code page.
    FetchList list;
    const std::size_t count = 1 + (data[0] & 3);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t marker =
            i == 0 ? FetchMarker::Plain : static_cast<std::int32_t>((data[0] >> (2 * i)) & 3) % 3;
        list.add(UniqueOxaPath(kFuzzSymbolPaths[i]), marker);
    }
    OxaSymbolProvider provider;
    RuntimeConfig runtime("PLC1");
    runtime.codePage = (data[1] & 1) != 0 ? 65001 : 1252;
    const SymbolInfoRequest request =
        OxaSymbolProvider::build_symbol_info_requests(list, runtime.codePage.load(), runtime.symbols, true);
    FetchList retry;
    const std::vector<std::uint8_t> answerBytes(answer.begin(), answer.end());
    ZuvoFuzz::require(!provider.store_symbol_infos(answerBytes, request, runtime, true, &retry).failed(),
                      "a sum answer fails the whole request");
    for (const UniqueOxaPath& key : runtime.symbols.keys()) {
        const SymbolInfoPtr record = runtime.symbols.find(key, true);
        ZuvoFuzz::require(record->status != SymbolStatusValid || record->statusValue == 0,
                          "a valid symbol carries a failure");
        ZuvoFuzz::require(record->status == SymbolStatusValid || record->handle == 0, "a failed symbol keeps a handle");
        provider.resolve_symbol(runtime, key);
    }
    return 0;
}
