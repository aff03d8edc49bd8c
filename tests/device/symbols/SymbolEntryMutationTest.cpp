// Device answers changed byte by byte: the entry reader and the walk over a sum answer stay
// within the bytes they were given (run under AddressSanitizer in CI), and whatever they accept
// is consistent.
#include "device/oxa/LittleEndian.h"
#include "device/sim/SimSymbolEntry.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "device/symbols/requests/SumLayout.h"

#include <gtest/gtest.h>

#include <random>

namespace ZuvoOxa {
namespace symbol_entry_mutation_test {

bool inside(std::string_view text, const std::vector<uint8_t>& bytes)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // An empty view passes wherever it points; any other view must lie wholly within bytes.
    return text.empty() || (text.data() >= begin && text.data() + text.size() <= begin + bytes.size());
}

TEST(SymbolEntryMutation, EveryHeaderByteChangedStaysInBounds)
{
    SimSymbol s;
    s.name = "MAIN.value";
    s.typeName = "ARRAY [1..3] OF INT";
    s.comment = "three";
    s.size = 6;
    s.dataType = 65;
    s.typeGuid = std::array<uint8_t, 16>{};
    s.attributes = {{"unit", "mm"}, {"ZuvoSymbol.Hide", ""}};
    const std::vector<uint8_t> original = build_symbol_entry(s);
    std::size_t complete = 0;
    // Every byte gets six values, and each changed entry is read whole, one byte short, and cut to
    // 40 and 30 bytes.
    for (std::size_t at = 0; at < original.size(); ++at) {
        for (uint8_t value : {0x00, 0x01, 0x10, 0x7F, 0x80, 0xFF}) {
            std::vector<uint8_t> bytes = original;
            bytes[at] = value;
            for (std::size_t cut : {bytes.size(), bytes.size() - 1, std::size_t{40}, std::size_t{30}}) {
                const std::vector<uint8_t> given(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
                const SymbolEntryReading r = read_symbol_entry(given);
                if (r.state != SymbolEntryState::Complete) {
                    continue;
                }
                ++complete;
                // Only complete readings are checked: the claimed length fits what was given and
                // every text view points into the given bytes.
                ASSERT_LE(r.entry.entryLength, given.size());
                EXPECT_TRUE(inside(r.entry.name, given) && inside(r.entry.typeText, given) &&
                            inside(r.entry.comment, given));
                for (const auto& a : r.entry.attributes) {
                    EXPECT_TRUE(inside(a.name, given) && inside(a.value, given));
                }
            }
        }
    }
    // At least one variant must read complete, or the checks above never ran.
    EXPECT_GT(complete, 0u);
}

TEST(SymbolEntryMutation, RandomSumAnswersAreWalkedSafely)
{
    OxaSymbolProvider provider;
    // A fixed seed builds the same 300 answers on every run.
    std::mt19937 random(20261214);
    for (int round = 0; round < 300; ++round) {
        RuntimeConfig runtime("PLC1");
        FetchList list;
        const int count = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < count; ++i) {
            // The first path is plain; the others get a marker drawn from 0 to 2.
            list.add(UniqueOxaPath("MAIN.s" + std::to_string(i)),
                     i == 0 ? FetchMarker::Plain : static_cast<int32_t>(random() % 3));
        }
        const SymbolInfoRequest request = OxaSymbolProvider::build_symbol_info_requests(list, 0, runtime.symbols, true);
        std::vector<uint8_t> answer;
        std::vector<uint8_t> data;
        // Each symbol gets two code and length pairs, one for its entry and one for its handle,
        // and its data in the same order; codes are sometimes 0x710.
        for (int i = 0; i < request.count; ++i) {
            SimSymbol s;
            s.name = "MAIN.s" + std::to_string(i);
            s.typeName = (random() % 2) ? "INT" : "STRING(10)";
            s.size = (random() % 2) ? 2 : 11;
            std::vector<uint8_t> entry = build_symbol_entry(s);
            if (random() % 2) {
                // About half the entries get one byte overwritten with a random value.
                entry[random() % entry.size()] = static_cast<uint8_t>(random());
            }
            // A third of the lengths are random (entry up to 399, handle up to 7) and may not
            // match the bytes that follow, which shifts the data of every later sub-request.
            const uint32_t entryLength = static_cast<uint32_t>(random() % 3 == 0 ? random() % 400 : entry.size());
            const uint32_t handleLength = static_cast<uint32_t>(random() % 3 == 0 ? random() % 8 : 4);
            SumLayout::append_u32(answer, random() % 5 == 0 ? 0x710 : 0);
            SumLayout::append_u32(answer, entryLength);
            SumLayout::append_u32(answer, random() % 7 == 0 ? 0x710 : 0);
            SumLayout::append_u32(answer, handleLength);
            // An entry longer than its claim is cut; a claim longer than the entry leaves fewer
            // bytes than claimed.
            entry.resize(std::min<std::size_t>(entry.size(), entryLength));
            data.insert(data.end(), entry.begin(), entry.end());
            for (uint32_t b = 0; b < handleLength; ++b) {
                data.push_back(static_cast<uint8_t>(random()));
            }
        }
        answer.insert(answer.end(), data.begin(), data.end());
        // A third of the answers lose up to 63 bytes at the end.
        answer.resize(answer.size() - std::min<std::size_t>(answer.size(), random() % 3 == 0 ? random() % 64 : 0));
        FetchList retry;
        // The walk must not fail as a whole, whatever it makes of single entries.
        EXPECT_FALSE(provider.store_symbol_infos(answer, request, runtime, true, &retry).failed());
        for (const UniqueOxaPath& key : runtime.symbols.keys()) {
            const SymbolInfoPtr record = runtime.symbols.find(key, true);
            // A valid record has status value 0, and a record that is not valid holds handle 0.
            EXPECT_TRUE(record->status != SymbolStatusValid || record->statusValue == 0);
            EXPECT_TRUE(record->status == SymbolStatusValid || record->handle == 0);
        }
    }
}

} // namespace symbol_entry_mutation_test
} // namespace ZuvoOxa
