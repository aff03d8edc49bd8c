// Conformance with the JSON Schema Test Suite (draft4, draft6, draft7; tests/jsonschema/data):
// every required test runs through the engine and is compared with the suite's expected
// validity. Results that differ on purpose are listed, each with its reason, in
// tests/jsonschema/data/conformance-departures.txt; any other difference, and any listed test
// that now agrees with the suite, fails the test.
#include "SchemaTestSupport.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace schema_conformance_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// Resolves the suite data folder from ZUVO_SOURCE_DIR, or from the current directory when the
// variable is unset.
fs::path data_dir()
{
    const char* source = std::getenv("ZUVO_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests" / "jsonschema" / "data";
}

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string, which
// then fails the parse checks of the caller.
std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes a RapidJSON value back as compact text, because the engine compiles schemas and parses
// data only from text.
std::string json_of(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

// "<draft>/<file> | <group> | <test>" -> reason.
std::map<std::string, std::string> read_departures()
{
    // Maps each test id to the reason it differs from the suite; a repeated id keeps the last
    // reason read.
    std::map<std::string, std::string> departures;
    std::ifstream in(data_dir() / "conformance-departures.txt");
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines and lines starting with '#' are comments.
        if (line.empty() || line[0] == '#') continue;
        // The reason is split off at the last " | ", since the id itself contains " | ";
        // "draft4/a.json | g | t | why" gives id "draft4/a.json | g | t" and reason "why".
        const std::size_t last = line.rfind(" | ");
        if (last == std::string::npos) continue;
        departures[line.substr(0, last)] = line.substr(last + 3);
    }
    return departures;
}

// The remote documents, compiled under their http://localhost:1234/ URIs; they stay alive (and
// registered) for the whole test program.
const std::vector<SchemaPtr>& remote_documents()
{
    // The static initialiser compiles and registers the remotes once per program, before the first
    // suite schema needs them through a $ref.
    static const std::vector<SchemaPtr> remotes = [] {
        std::vector<SchemaPtr> compiled;
        const fs::path root = data_dir() / "json-schema-test-suite" / "remotes";
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
            const std::string uri = "http://localhost:1234/" + fs::relative(entry.path(), root).generic_string();
            JsonSchemaResult result = json_schema_from_text(uri, read_file(entry.path()), 0, "");
            // Documents that fail to compile are skipped without a report; only a completely empty
            // list fails the test.
            if (result.schema) {
                register_schema_document_root(*result.schema);
                compiled.push_back(result.schema);
            }
        }
        return compiled;
    }();
    return remotes;
}

// Validates the data; true when it is valid. Any failure of compilation or validation counts as
// "invalid", so that a schema the engine refuses shows up as a departure of its valid tests.
bool engine_says_valid(const SchemaPtr& schema, const std::string& dataJson)
{
    // A null schema means compilation failed, so every test of the group counts as invalid.
    if (!schema) return false;
    Value value;
    if (value_from_json_text(dataJson, value).result() != HMI_E_SUCCESS) return false;
    try {
        // The data is also passed as its own root, so $data references can reach it.
        schema->validate(value, &value, 0);
        return true;
    } catch (const general_exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

std::string schema_uri(const rapidjson::Value& schema, const std::string& fallback)
{
    if (!schema.IsObject()) return fallback;
    for (const char* key : {"$id", "id"}) {
        auto member = schema.FindMember(key);
        if (member != schema.MemberEnd() && member->value.IsString()) {
            std::string uri = member->value.GetString();
            while (!uri.empty() && uri.back() == '#')
                uri.pop_back();
            if (uri.find("://") != std::string::npos) return uri;
        }
    }
    return fallback;
}

TEST(SchemaConformance, JsonSchemaTestSuite)
{
    // Calling this first registers the remotes before any group schema is compiled.
    ASSERT_FALSE(remote_documents().empty()) << "remote documents missing under " << data_dir();
    const std::map<std::string, std::string> departures = read_departures();
    std::set<std::string> seen;
    // The counter runs across all drafts, so fallback URIs stay unique: draft6 continues after
    // draft4's last number.
    int groupNumber = 0;
    for (const char* draft : {"draft4", "draft6", "draft7"}) {
        const fs::path folder = data_dir() / "json-schema-test-suite" / "tests" / draft;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
        // Sorting fixes the run order, which the directory iterator does not guarantee.
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << folder;
        int total = 0;
        int passed = 0;
        for (const fs::path& file : files) {
            rapidjson::Document groups;
            groups.Parse(read_file(file).c_str());
            ASSERT_TRUE(groups.IsArray()) << file;
            for (const auto& group : groups.GetArray()) {
                const std::string fallback = "suite:" + std::string(draft) + "/" + std::to_string(++groupNumber);
                const std::string uri = schema_uri(group["schema"], fallback);
                // Compile errors are not asserted; the null schema turns into departures of the
                // group's valid tests.
                const SchemaPtr schema = json_schema_from_text(uri, json_of(group["schema"]), 0, "").schema;
                for (const auto& test : group["tests"].GetArray()) {
                    const std::string id = std::string(draft) + "/" + file.filename().string() + " | " +
                                           group["description"].GetString() + " | " + test["description"].GetString();
                    const bool expected = test["valid"].GetBool();
                    const bool agrees = engine_says_valid(schema, json_of(test["data"])) == expected;
                    ++total;
                    if (agrees) ++passed;
                    const bool listed = departures.contains(id);
                    if (listed) seen.insert(id);
                    // An unlisted test must agree with the suite and a listed one must still
                    // disagree, so agrees must equal !listed.
                    EXPECT_EQ(agrees, !listed)
                        << (listed ? "listed departure now agrees with the suite: "
                                   : "unlisted departure (expected valid=" + std::string(expected ? "true" : "false") +
                                         "): ")
                        << id;
                }
            }
        }
        // The percentage is guarded against a draft with no tests.
        std::cout << "[ conformance ] " << draft << ": " << passed << " of " << total << " required tests pass ("
                  << (total ? 100.0 * passed / total : 0.0) << " %)\n";
        // Integer form of passed/total >= 98 %: 980 of 1000 gives 98000 >= 98000 and passes, 979
        // fails.
        EXPECT_GE(passed * 100, total * 98) << draft << " below 98 %";
    }
    // Every listed id must have been met in the suite, so stale or mistyped entries fail.
    for (const auto& [id, reason] : departures)
        EXPECT_TRUE(seen.contains(id)) << "listed test not in the suite: " << id;
}

} // namespace schema_conformance_test
