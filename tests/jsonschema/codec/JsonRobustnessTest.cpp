// Damaged and hostile JSON texts: every reader answers with a result and never crashes (run
// under the sanitizers), whatever the flags.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ZuvoSrv {
namespace json_robustness_test {

using F = JsonCodecFlags;

const char* const seeds[] = {
    R"({"type":64,"value":{"timeReceived":"2024-01-01T00:00:00Z","session":{"id":"s","socketId":1,)"
    R"("endpointInfo":["Local"]},"payload":{"type":66,"value":{"name":"A","id":1,"timeCleared":null,)"
    R"("severity":"Error","alarmState":2,"confirmationState":"Wait","parameters":{"type":6,"value":{}}}},)"
    R"("name":"E","domain":"D"}})",
    R"({"timeReceived":"2024-01-01T00:00:00Z","payload":{"name":"M","params":[1,2]},"payloadType":"Message"})",
    R"([{"type":5,"value":[{"type":9,"value":12},{"type":10,"value":"2020-02-02T02:02:02Z"}]},-1e308,"x"])",
    R"({"a::b":{"":[{"c[1]":null}]},"n":18446744073709551615})",
};

// A small deterministic generator, so that failures repeat.
struct Mutator {
    // Fixed seed, so every run makes the same edits and produces the same sequence of damaged
    // texts.
    std::uint32_t state = 12345;
    std::uint32_t next()
    {
        // This is a linear congruential step. uint32_t arithmetic wraps modulo 2^32, which is
        // defined behaviour for unsigned types.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, which cycle with short periods under a power-of-two modulus, and
        // keeps the upper 24.
        return state >> 8;
    }
};

TEST(JsonRobustness, DamagedTextsGiveResults)
{
    // Each text that still parses is converted under all four sets. Only the empty set is compared
    // with the direct reader; the others just have to return without crashing.
    const std::uint16_t flagSets[] = {
        0,
        F::CheckKeys | F::CompactForms,
        F::Typed | F::RequireMembers | F::StrictEnumNames | F::HashValues,
        F::Typed | F::TypedToggle | F::CompactForms,
    };
    // There are 30 choices. sizeof counts the terminating NUL, so sizeof - 1 leaves it out, while
    // the embedded \x00 and \xff can still be picked.
    const char alphabet[] = "{}[]\":,0123456789-.eE\\u tfnl\x00\xff";
    Mutator random;
    int parsed = 0;
    for (const char* seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            std::string text = seed;
            // Each text gets 1 to 4 edits, and each edit replaces, erases or inserts a byte.
            int edits = 1 + static_cast<int>(random.next() % 4);
            // Stops once the text is empty, since the modulo by text.size() on the next line would
            // divide by zero.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                std::size_t at = random.next() % text.size();
                switch (random.next() % 3) {
                case 0: text[at] = alphabet[random.next() % (sizeof(alphabet) - 1)]; break;
                // Erases 1 to 8 bytes. std::string::erase clamps the count at the end of the text.
                case 1: text.erase(at, 1 + random.next() % 8); break;
                default: text.insert(at, 1, alphabet[random.next() % (sizeof(alphabet) - 1)]); break;
                }
            }
            Value plain;
            ResultPair result = value_from_json_text(text, plain, "damaged.json");
            // The direct reader must either succeed or explain its failure in text; it may never
            // fail silently.
            EXPECT_TRUE(result.ok() || result.has_text());

            JsonDocument document;
            // Only texts that still parse reach the tree converters. The rest have already
            // exercised the direct reader above.
            if (!parse_json_document(document, text).ok) {
                continue;
            }
            ++parsed;
            for (std::uint16_t flags : flagSets) {
                Value value;
                std::uint32_t hash = 0;
                ResultPair treeResult;
                // Odd rounds pass the path "root" and even rounds an empty path, so both ways of
                // building error paths get run.
                json_to_value_hashing(treeResult, document, value, flags, hash, round % 2 ? "root" : "");
                // With no flags, the tree road must agree with the direct text road on every text
                // that parsed.
                if (flags == 0) {
                    EXPECT_TRUE(treeResult.ok());
                    EXPECT_EQ(value, plain) << text;
                }
            }
        }
    }
    // Guards against mutations so heavy that almost nothing parses and the converter loop goes
    // untested. The 4 seeds times 400 rounds give 1600 texts.
    EXPECT_GT(parsed, 50) << "enough damaged texts still parse to reach the converters";
}

} // namespace json_robustness_test
} // namespace ZuvoSrv

namespace ZuvoSrv {
namespace json_robustness_test {

// Found by fuzzing: numbers at the edges of the double range read back close to what was
// written (RapidJSON reads at normal precision; its full-precision reader crashes on long runs of
// fractional zeros, the last case).
TEST(JsonRobustness, ExtremeNumbersReadBackClosely)
{
    // 600 fractional zeros make up the long run described in the comment above.
    const std::string zeros(600, '0');
    for (const std::string& text :
         {std::string("[184467440737095511615]"), std::string("[1.7976931348623157e308]"),
          std::string("[2.2250738585072014e-308]"), std::string("[123456789012345678901234567890]"),
          "[1, 1e151, -0." + zeros + "1e-5]"}) {
        Value first;
        ASSERT_EQ(value_from_json_text(text, first).result(), HMI_E_SUCCESS) << text;
        std::string written;
        ASSERT_EQ(value_to_json_text(first, written).result(), HMI_E_SUCCESS) << text;
        Value second;
        ASSERT_EQ(value_from_json_text(written, second).result(), HMI_E_SUCCESS) << written;
        // Writing and rereading must keep the element count.
        ASSERT_EQ(first.size(), second.size()) << text;
        for (std::size_t i = 0; i < first.size(); ++i) {
            const double a = first[i].as_double();
            const double b = second[i].as_double();
            // The tolerance is relative, 1e-15 of the first value. For a zero element it becomes
            // zero, so such an element must read back exactly.
            EXPECT_LE(std::abs(a - b), 1e-15 * std::abs(a)) << text << " element " << i;
        }
    }
}

} // namespace json_robustness_test
} // namespace ZuvoSrv
