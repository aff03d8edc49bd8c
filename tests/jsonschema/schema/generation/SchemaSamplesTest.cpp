/*
 * Tests random value generation from compiled schemas. sample() runs generate_random with the
 * given flags and an optional start value. The first test checks statistical spread, length and
 * size limits, and numeric bounds. The second writes schema and value pairs to a temporary
 * JSON-lines file, validates each value in this engine, then runs a Python script over the file
 * and expects exit status 0.
 */
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace schema_samples_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// A fresh RecursionCheck, an empty path and no parent are passed. The value is both input and
// output, so a start value that already fits can be kept.
Value sample(const SchemaPtr& node, unsigned flags, Value value = Value())
{
    RecursionCheck check;
    node->generate_random(flags, "", nullptr, value, check);
    return value;
}

TEST(SchemaSamples, HonoursTheSchema)
{
    SchemaPtr enumNode = compile(R"({"enum":[1,2]})", "test:samples");
    // Counts draws of 1 among 400 draws over a two-entry enum.
    int ones = 0;
    for (int i = 0; i < 400; ++i) {
        const Value value = sample(enumNode, SampleHonourSchema);
        ASSERT_TRUE(value == Value(1) || value == Value(2)) << json_text(value);
        ones += value == Value(1);
    }
    // About 200 ones are expected. The 120 to 280 window allows chance spread while still catching
    // a generator stuck on one entry.
    EXPECT_GT(ones, 120);
    EXPECT_LT(ones, 280);

    std::set<std::size_t> lengths;
    SchemaPtr exact = compile(R"({"type":"string","minLength":3,"maxLength":3})", "test:samples");
    SchemaPtr range = compile(R"({"type":"string","minLength":3,"maxLength":5})", "test:samples");
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(sample(exact, SampleHonourSchema).text().size(), 3u);
        lengths.insert(sample(range, SampleHonourSchema).text().size());
    }
    // Across 100 draws for minLength 3 and maxLength 5, length 5 never appears, so the generator
    // treats the upper length as exclusive.
    EXPECT_FALSE(lengths.contains(5)) << "the upper bound is excluded";
    EXPECT_TRUE(lengths.contains(3) || lengths.contains(4));

    SchemaPtr certificate = compile(R"({"type":"string","format":"certificate"})", "test:samples");
    // The certificate format yields 500 bytes of binary, and SampleLargeSizes doubles this to
    // 1000.
    EXPECT_EQ(sample(certificate, SampleHonourSchema).binary()->size(), 500u);
    EXPECT_EQ(sample(certificate, SampleHonourSchema | SampleLargeSizes).binary()->size(), 1000u);

    SchemaPtr five = compile(R"({"type":"number","minimum":5,"maximum":5})", "test:samples");
    // Equal minimum and maximum leave only 5.0.
    EXPECT_EQ(sample(five, SampleHonourSchema), Value(5.0));
    SchemaPtr bounded = compile(R"({"type":"number","minimum":0,"maximum":10})", "test:samples");
    // The start value 7.0 lies within 0..10, so generation returns it unchanged.
    EXPECT_EQ(sample(bounded, SampleHonourSchema, Value(7.0)), Value(7.0)) << "a fitting value stays";

    SchemaPtr integer = compile(R"({"type":"integer"})", "test:samples");
    SchemaPtr number = compile(R"({"type":"number"})", "test:samples");
    bool negative = false;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(sample(integer, SampleHonourSchema).type(), ValueType::Int);
        // Over 200 draws at least one unbounded number must come out negative.
        negative = negative || sample(number, SampleHonourSchema).as_double() < 0;
    }
    EXPECT_TRUE(negative) << "samples of unbounded numbers span negative values";

    SchemaPtr map = compile(R"({"type":"object","additionalProperties":true})", "test:samples");
    // With no declared properties, an open object samples as empty.
    EXPECT_EQ(json_text(sample(map, SampleHonourSchema)), "{}");
}

// Values generated with the schema flag validate in this engine and in Python's jsonschema.
TEST(SchemaSamples, GeneratedValuesValidateHereAndInAReferenceValidator)
{
    // 15 schemas sampled 40 times each give 600 lines, well over the required 300.
    const char* schemas[] = {
        R"({"type":"integer","minimum":-20,"maximum":20})",
        R"({"type":"number","minimum":-1.5,"maximum":1e6})",
        R"({"type":"string","minLength":2,"maxLength":9})",
        R"({"enum":["red","green",3,null]})",
        R"({"type":"boolean"})",
        R"({"type":"array","minItems":1,"maxItems":6,"items":{"type":"integer","minimum":0,"maximum":9}})",
        R"({"type":"object","properties":{"name":{"type":"string","maxLength":8},"count":{"type":"integer","minimum":1},
            "tags":{"type":"array","maxItems":3,"items":{"enum":["a","b"]}}},"required":["name","count"],
            "additionalProperties":false})",
        R"({"type":"object","additionalProperties":{"type":"number","maximum":0},"maxProperties":4})",
        R"({"definitions":{"Point":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}},
            "required":["x","y"]}},"type":"array","maxItems":4,"items":{"$ref":"#/definitions/Point"}})",
        R"({"allOf":[{"type":"integer","minimum":3,"maximum":30}]})",
        // Bounds from several parts of the schema hold together, and integers keep inside
        // fractional bounds.
        R"({"allOf":[{"type":"integer","minimum":0},{"maximum":5}]})",
        R"({"allOf":[{"maximum":5},{"type":"integer","minimum":0}]})",
        R"({"type":"integer","maximum":12,"allOf":[{"minimum":10}]})",
        R"({"type":"integer","minimum":0.5,"maximum":3.5})",
        R"({"type":"integer","minimum":-3.5,"maximum":-1})",
    };
    // The process id in the file name keeps parallel test runs from sharing one file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zuvo-samples-" + std::to_string(::getpid()) + ".jsonl");
    std::ofstream out(file);
    int generated = 0;
    int index = 0;
    for (const char* text : schemas) {
        // Each schema gets its own URI, for example test:sample-property-8 for the Point schema.
        SchemaPtr node = compile(text, "test:sample-property-" + std::to_string(index++));
        ASSERT_TRUE(node);
        Value schemaValue = json_value(text);
        for (int i = 0; i < 40; ++i) {
            Value value = sample(node, SampleHonourSchema);
            // Validation works on a copy because it may convert the value in place, and the file
            // must hold the value as generated.
            Value copy = value;
            try {
                node->validate(copy, &copy, 0);
            } catch (const general_exception& e) {
                // The failure shows the schema, the value and the message, but sampling continues
                // so every case is still written.
                ADD_FAILURE() << text << "\n" << json_text(value) << "\n" << e.message;
            }
            // Each line holds the schema JSON, a tab and the value JSON.
            out << json_text(schemaValue) << '\t' << json_text(value) << '\n';
            ++generated;
        }
    }
    out.close();
    ASSERT_GE(generated, 300);

    const char* source = std::getenv("ZUVO_SOURCE_DIR");
    // The script path comes from ZUVO_SOURCE_DIR, or from the current directory when that is
    // unset.
    const std::string script =
        std::string(source ? source : ".") + "/tests/jsonschema/data/check_with_reference_validator.py";
    // "2>&1" merges the script's errors into the captured report that is shown on failure.
    const std::string command = "python3 '" + script + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        report += buffer;
    }
    // The file is removed before the status is checked, so a failing run does not leave it behind.
    const int status = ::pclose(pipe);
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << report;
}

} // namespace schema_samples_test
