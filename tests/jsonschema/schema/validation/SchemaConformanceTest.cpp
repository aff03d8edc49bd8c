// Conformance with the JSON Schema Test Suite (draft4, draft6, draft7; tests/jsonschema/data):
// every required test runs through the engine and is compared with the suite's expected
// validity. Results that differ on purpose are listed, each with its reason, in
// tests/jsonschema/data/conformance-departures.txt; any other difference, and any listed test
// that now agrees with the suite, fails the test. The optional tests about patterns and the
// formats the engine checks run the same way.
#include "tests/jsonschema/schema/SchemaTestSupport.h"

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

fs::path data_dir()
{
    const char* source = std::getenv("ZUVO_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests" / "jsonschema" / "data";
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    std::map<std::string, std::string> departures;
    std::ifstream in(data_dir() / "conformance-departures.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t last = line.rfind(" | ");
        if (last == std::string::npos) {
            continue;
        }
        departures[line.substr(0, last)] = line.substr(last + 3);
    }
    return departures;
}

// The remote documents, compiled under their http://localhost:1234/ URIs; they stay alive (and
// registered) for the whole test program.
const std::vector<SchemaPtr>& remote_documents()
{
    static const std::vector<SchemaPtr> remotes = [] {
        std::vector<SchemaPtr> compiled;
        const fs::path root = data_dir() / "json-schema-test-suite" / "remotes";
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".json") {
                continue;
            }
            const std::string uri = "http://localhost:1234/" + fs::relative(entry.path(), root).generic_string();
            JsonSchemaResult result = json_schema_from_text(uri, read_file(entry.path()), 0, "");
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
    if (!schema) {
        return false;
    }
    Value value;
    if (value_from_json_text(dataJson, value).result() != HMI_E_SUCCESS) {
        return false;
    }
    try {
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
    if (!schema.IsObject()) {
        return fallback;
    }
    for (const char* key : {"$id", "id"}) {
        auto member = schema.FindMember(key);
        if (member != schema.MemberEnd() && member->value.IsString()) {
            std::string uri = member->value.GetString();
            while (!uri.empty() && uri.back() == '#') {
                uri.pop_back();
            }
            if (uri.find("://") != std::string::npos) {
                return uri;
            }
        }
    }
    return fallback;
}

// The tally of one run over suite files.
struct SuiteTally {
    int total = 0;
    int passed = 0;
};

// Runs every test of the suite file (a path below tests/<draft>) and compares the engine with the
// suite; a result that differs must be listed in the departures, and one that is listed must
// differ.
void run_suite_file(const std::string& draft, const fs::path& file,
                    const std::map<std::string, std::string>& departures, std::set<std::string>& seen,
                    SuiteTally& tally)
{
    static int groupNumber = 0;
    const fs::path folder = data_dir() / "json-schema-test-suite" / "tests" / draft;
    rapidjson::Document groups;
    groups.Parse(read_file(file).c_str());
    ASSERT_TRUE(groups.IsArray()) << file;
    const std::string name = fs::relative(file, folder).generic_string();
    for (const auto& group : groups.GetArray()) {
        const std::string fallback = "suite:" + draft + "/" + std::to_string(++groupNumber);
        const std::string uri = schema_uri(group["schema"], fallback);
        const SchemaPtr schema = json_schema_from_text(uri, json_of(group["schema"]), 0, "").schema;
        for (const auto& test : group["tests"].GetArray()) {
            const std::string id =
                draft + "/" + name + " | " + group["description"].GetString() + " | " + test["description"].GetString();
            const bool expected = test["valid"].GetBool();
            const bool agrees = engine_says_valid(schema, json_of(test["data"])) == expected;
            ++tally.total;
            if (agrees) {
                ++tally.passed;
            }
            // A departure of every draft is listed once, as "*/<file> | ...".
            const std::string anyDraft = "*" + id.substr(draft.size());
            const std::string& key = departures.contains(id) ? id : anyDraft;
            const bool listed = departures.contains(key);
            if (listed) {
                seen.insert(key);
            }
            EXPECT_EQ(agrees, !listed) << (listed ? "listed departure now agrees with the suite: "
                                                  : "unlisted departure (expected valid=" +
                                                        std::string(expected ? "true" : "false") + "): ")
                                       << id;
        }
    }
}

TEST(SchemaConformance, JsonSchemaTestSuite)
{
    ASSERT_FALSE(remote_documents().empty()) << "remote documents missing under " << data_dir();
    const std::map<std::string, std::string> departures = read_departures();
    std::set<std::string> seen;
    for (const char* draft : {"draft4", "draft6", "draft7"}) {
        const fs::path folder = data_dir() / "json-schema-test-suite" / "tests" / draft;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".json") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << folder;
        SuiteTally tally;
        for (const fs::path& file : files) {
            run_suite_file(draft, file, departures, seen, tally);
        }
        std::cout << "[ conformance ] " << draft << ": " << tally.passed << " of " << tally.total
                  << " required tests pass (" << (tally.total ? 100.0 * tally.passed / tally.total : 0.0) << " %)\n";
        EXPECT_GE(tally.passed * 100, tally.total * 98) << draft << " below 98 %";
    }
    for (const auto& [id, reason] : departures) {
        if (id.find("/optional/") == std::string::npos) {
            EXPECT_TRUE(seen.contains(id)) << "listed test not in the suite: " << id;
        }
    }
}

// The optional tests about what the engine defines: ECMA 262 patterns over characters and the
// string formats it checks. Formats it does not define ("date", "uri-reference", ...) are
// annotations and are not run. The optional files of a draft are run when they are present.
TEST(SchemaConformance, OptionalPatternsAndFormats)
{
    ASSERT_FALSE(remote_documents().empty()) << "remote documents missing under " << data_dir();
    const std::map<std::string, std::string> departures = read_departures();
    std::set<std::string> seen;
    const char* const optionalFiles[] = {
        "optional/ecmascript-regex.json", "optional/non-bmp-regex.json",       "optional/format/date-time.json",
        "optional/format/email.json",     "optional/format/hostname.json",     "optional/format/ipv4.json",
        "optional/format/ipv6.json",      "optional/format/json-pointer.json", "optional/format/regex.json",
        "optional/format/uri.json",
    };
    int filesRun = 0;
    for (const char* draft : {"draft4", "draft6", "draft7"}) {
        SuiteTally tally;
        for (const char* name : optionalFiles) {
            const fs::path file = data_dir() / "json-schema-test-suite" / "tests" / draft / name;
            if (!fs::exists(file)) {
                continue;
            }
            ++filesRun;
            run_suite_file(draft, file, departures, seen, tally);
        }
        if (tally.total) {
            std::cout << "[ conformance ] " << draft << " optional patterns and formats: " << tally.passed << " of "
                      << tally.total << " tests pass\n";
        }
    }
    EXPECT_GT(filesRun, 0);
    for (const auto& [id, reason] : departures) {
        if (id.find("/optional/") == std::string::npos) {
            continue;
        }
        const std::string file = id.substr(0, id.find(" | "));
        bool present = false;
        for (const char* draft : {"draft4", "draft6", "draft7"}) {
            present |= fs::exists(data_dir() / "json-schema-test-suite" / "tests" /
                                  (file[0] == '*' ? draft + file.substr(1) : file));
        }
        if (present) {
            EXPECT_TRUE(seen.contains(id)) << "listed test not in the suite: " << id;
        }
    }
}

} // namespace schema_conformance_test
