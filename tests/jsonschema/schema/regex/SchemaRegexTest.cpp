// Patterns of the schema engine: ECMA 262 over characters (code points), anchors at the ends of
// the text only, the syntax check of the "regex" format, and the regular-expression budget of a
// validation.
#include "tests/jsonschema/schema/SchemaTestSupport.h"

#include "jsonschema/schema/regex/EcmaPattern.h"
#include "jsonschema/schema/regex/SchemaRegex.h"

namespace schema_regex_test {

using namespace ZuvoSrv;
using namespace ZuvoSrv::testing;

// "match", "no match", or "REGEX" when the search fails (with the REGEX message).
std::string search(const std::string& pattern, const std::string& subject)
{
    try {
        return regex_search_text(pattern, subject, "p") ? "match" : "no match";
    } catch (const general_exception& e) {
        EXPECT_EQ(e.message.rfind("Schema error at 'p': REGEX", 0), 0u) << e.message;
        return e.code == HMI_E_REGEX ? "REGEX" : "other";
    }
}

std::string outcome(const std::string& schema, Value& value)
{
    SchemaPtr node = compile(schema, "test:regex");
    if (!node) {
        return "<no schema>";
    }
    try {
        node->validate(value, &value, 0);
        return "ok";
    } catch (const general_exception& e) {
        return e.message;
    }
}

std::string outcome(const std::string& schema, const std::string& valueJson)
{
    Value value = json_value(valueJson);
    return outcome(schema, value);
}

TEST(SchemaRegex, EcmaScriptPatternsOverCharacters)
{
    const struct {
        const char* pattern;
        std::string subject;
        const char* expected;
    } cases[] = {
        // Anchors hold at the ends of the text only, never at a line break.
        {"^[0-9]+$", "42", "match"},
        {"^[0-9]+$", "DROP\n42", "no match"},
        {"^[0-9]+$", "42\nDROP", "no match"},
        {"^abc$", "abc\n", "no match"},
        {"^abc$", "x\nabc", "no match"},
        {"abc$", "abc\r\n", "no match"},
        {"b", "abc", "match"}, // searched, not fully matched
        {"^b", "abc", "no match"},
        // Characters are code points.
        {"^.$", "é", "match"},
        {"^[äöü]$", "ä", "match"},
        {"^é{2}$", "éé", "match"},
        {"^🐲*$", "🐲🐲", "match"},
        {"^🐲*$", "🐉", "no match"},
        {"^[^a]$", "🐲", "match"},
        {"^\\u{1F432}$", "🐲", "match"},
        {"^\\uD83D\\uDC32$", "🐲", "match"},
        {"^.$", "\n", "no match"},
        {"^[^]$", "\n", "match"},
        {"[]", "a", "no match"},
        // Class escapes as ECMAScript has them: \d and \w ASCII only, \s every Unicode space.
        {"^\\d$", "߀", "no match"},
        {"^\\D$", "߀", "match"},
        {"^\\w$", "é", "no match"},
        {"^\\W$", "é", "match"},
        {"^\\s$", "\xC2\xA0", "match"},     // no-break space
        {"^\\s$", "\xE2\x80\x83", "match"}, // em space
        {"^\\s$", "\xEF\xBB\xBF", "match"}, // byte-order mark
        {"^\\S$", "é", "match"},
        {"^\\S$", "\xE2\x80\xA9", "no match"}, // paragraph separator
        {"^[\\w-.]+$", "a-b.c", "match"},
        {"\\bcole", "l'école", "match"}, // "é" is no word character: a boundary before "c"
        {"\\bfoo\\b", "a foo.", "match"},
        {"\\Boo", "foo", "match"},
        // Unicode properties.
        {"^\\p{Lu}$", "É", "match"},
        {"^\\p{Letter}cole$", "école", "match"},
        {"^\\P{L}$", "1", "match"},
        {"^\\p{digit}+$", "৪২", "match"},
        {"^\\p{Script=Greek}+$", "αβ", "match"},
        {"^[\\p{Lu}\\d]+$", "É9", "match"},
        // Escapes.
        {"^\\cC$", "\x03", "match"},
        {"^\\t$", "\t", "match"},
        {"^\\x41\\0$", std::string("A\0", 2), "match"},
        {"^a\\-b\\/c\\.$", "a-b/c.", "match"},
        // Quantifiers, braces that quantify nothing, groups and references.
        {"^a{2,3}$", "aaa", "match"},
        {"^a{2,3}$", "aaaa", "no match"},
        {"^a{,2}$", "a{,2}", "match"},
        {"^x}]$", "x}]", "match"},
        {"^(a)\\1$", "aa", "match"},
        {"^(?:(a)|b)\\1c$", "bc", "match"}, // a group that did not take part matches empty
        {"^\\1(a)$", "a", "match"},         // so does one that has not closed yet
        {"^(?<x>a)\\k<x>$", "aa", "match"},
        {"^(?=a)a(?!b)", "ac", "match"},
        {"(?<=a)b", "ab", "match"},
        {"(?<!a)b", "ab", "no match"},
        // Not ECMA 262, or not runnable: REGEX.
        {"((", "abc", "REGEX"},
        {"(?i)abc", "abc", "REGEX"},
        {"(?#c)a", "a", "REGEX"},
        {"\\a", "a", "REGEX"},
        {"\\Z", "Z", "REGEX"},
        {"a**", "a", "REGEX"},
        {"a*+", "a", "REGEX"},
        {"[b-a]", "a", "REGEX"},
        {"\\p{NoSuchProperty}", "a", "REGEX"},
        {"(a)\\2", "a", "REGEX"},
        {"(?<=a+)b", "ab", "REGEX"}, // valid ECMA 262, but Boost.Regex needs a fixed-length lookbehind
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
    }
}

TEST(SchemaRegex, SearchesAndFailsCleanly)
{
    // Patterns that make backtracking engines explode end as regex failures or answers, never
    // as a crash or a search that runs for seconds.
    EXPECT_NE(search("^(a+)+$", std::string(29, 'a') + "b"), "other");
    EXPECT_NE(search("^(a|b)*$", std::string(100000, 'a').substr(0, maxRegexSubjectLength)), "other");
    EXPECT_EQ(search("a", std::string(maxRegexSubjectLength + 1, 'a')), "REGEX") << "over-long subjects are refused";
}

TEST(SchemaRegex, RegexFormatChecksEcmaScriptSyntax)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"^a+$", true},
        {"[]", true},
        {"[^]", true},
        {"(?<=a+)b", true},
        {"(?<n>x)\\k<n>", true},
        {"\\p{L}", true},
        {"\\p{letter}", true},
        {"a{,2}", true},
        {"\\u{10FFFF}", true},
        {"[\\d-z]", true},
        {"(?:)", true},
        {"\\A", false},
        {"(?i)abc", false},
        {"(?#c)a", false},
        {"\\a", false},
        {"\\_", false},
        {"a**", false},
        {"x{3,2}", false},
        {"\\k<n>", false},
        {"(?<n>a)(?<n>b)", false},
        {"\\u{110000}", false},
        {"\\p{Latn}", false},
        {"[z-a]", false},
        {"\\1", false},
        {"(", false},
        {")", false},
        {"^*", false},
        {"(?<=a)*", false},
        {"\\c1", false},
        {"\\x4", false},
        {"[\\B]", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate_ecma_pattern(c.text).valid, c.valid) << c.text;
        Value value(c.text);
        const std::string result = outcome(R"({"type":"string","format":"regex"})", value);
        EXPECT_EQ(result == "ok", c.valid) << c.text << ": " << result;
    }
    // Deeply nested groups are read without recursion: valid, too deep to run.
    const std::string deep = std::string(5000, '(') + "a" + std::string(5000, ')');
    const EcmaPattern nested = translate_ecma_pattern(deep);
    EXPECT_TRUE(nested.valid);
    EXPECT_FALSE(nested.runnable);
    EXPECT_EQ(search(deep, "a"), "REGEX");
}

TEST(SchemaRegex, AnchorsHoldInPatternPropertiesAndFormats)
{
    const struct {
        const char* schema;
        const char* value;
        const char* expected;
    } cases[] = {
        {R"({"pattern":"^[0-9]+$"})", R"("DROP\n42")", "Invalid regex: 'DROP\n42' does not match '^[0-9]+$' [pattern]"},
        {R"({"pattern":"^[0-9]+$"})", R"("42")", "ok"},
        {R"({"patternProperties":{"^id$":{"type":"integer"}},"additionalProperties":false})", R"({"id\n":1})",
         "Schema error: UNEXPECTED_FIELD (id\n) [additionalProperties]"},
        {R"({"patternProperties":{"^id$":{"type":"integer"}},"additionalProperties":false})", R"({"id":1})", "ok"},
        {R"({"format":"ipv4"})", R"("192.168.0.1\n")", "no"},
        {R"({"format":"ipv4"})", R"("192.168.0.1")", "ok"},
        {R"({"format":"hostname"})", R"("example.com\n")", "no"},
        {R"({"format":"json-pointer"})", R"("/a\n")", "ok"}, // a line break is a character of a pointer
        {R"({"format":"uri"})", R"("http://x\n")", "no"},
        // Pattern and length count the same characters.
        {R"({"pattern":"^.{2}$","minLength":2,"maxLength":2})", R"("éé")", "ok"},
        {R"({"pattern":"^.{2}$","minLength":2,"maxLength":2})", R"("🐲🐲")", "ok"},
        {R"({"patternProperties":{"^🐲*$":{"type":"integer"}}})", R"({"🐲🐲":"x"})",
         "Invalid type at '🐲🐲': Expected int, got string [type]"},
    };
    for (const auto& c : cases) {
        const std::string result = outcome(c.schema, c.value);
        if (std::string(c.expected) == "no") {
            EXPECT_NE(result, "ok") << c.schema << " " << c.value;
        } else {
            EXPECT_EQ(result, c.expected) << c.schema << " " << c.value;
        }
    }
}

TEST(SchemaRegex, OneBudgetPerValidation)
{
    // Twenty texts on which a backtracking search explodes: the first search that cannot finish
    // ends the whole validation with REGEX; "contains" does not take it for a text that does not
    // match and go on with the next one.
    Value texts(ValueType::Vector);
    for (int i = 0; i < 20; ++i) {
        texts.append(Value(std::string(4999, 'a') + "b"));
    }
    const RegexWork before = regex_work_of_this_thread();
    Value value = texts;
    const std::string contains = outcome(R"({"contains":{"pattern":"^(a|aa)+$"}})", value);
    const RegexWork after = regex_work_of_this_thread();
    EXPECT_EQ(contains.rfind("Schema error at '[0]': REGEX", 0), 0u) << contains;
    EXPECT_EQ(after.searches - before.searches, 1u) << "the work stopped at the first text";

    // A search that would run long without exceeding Boost's own limits ends when the budget is
    // spent: the budget of a validation over 20 texts of 5,000 characters is 1,000,000 steps plus
    // 200 per character searched.
    const std::string spent = std::string("Schema error at '[0]': REGEX (") + regexBudgetSpentDetail + ") [pattern]";
    Value quadratic(ValueType::Vector);
    for (int i = 0; i < 20; ++i) {
        quadratic.append(Value(std::string(5000, 'a')));
    }
    const std::string budgetSchema = R"({"contains":{"pattern":"a*a*a*a*a*c"}})";
    const RegexWork start = regex_work_of_this_thread();
    value = quadratic;
    EXPECT_EQ(outcome(budgetSchema, value), spent);
    const RegexWork end = regex_work_of_this_thread();
    EXPECT_EQ(end.searches - start.searches, 1u);
    EXPECT_EQ(end.steps - start.steps, regexStepsPerValidation + regexStepsPerCharacter * 5001);

    // Nothing swallows the failure: not "not", "anyOf", "oneOf" or "if".
    for (const char* schema : {R"({"not":{"pattern":"a*a*a*a*a*c"}})", R"({"anyOf":[{"pattern":"a*a*a*a*a*c"},{}]})",
                               R"({"oneOf":[{"pattern":"a*a*a*a*a*c"},{"type":"integer"}]})",
                               R"({"if":{"pattern":"a*a*a*a*a*c"},"else":{"type":"string"}})"}) {
        Value text(std::string(5000, 'a'));
        const std::string result = outcome(schema, text);
        EXPECT_NE(result.find(regexBudgetSpentDetail), std::string::npos) << schema << ": " << result;
    }
    // A pattern the expression library cannot run is no mismatch either.
    Value text("ab");
    EXPECT_EQ(outcome(R"({"not":{"pattern":"(?<=a+)b"}})", text), "Schema error: REGEX [pattern]");
    Value object = json_value(R"({"ab":1})");
    EXPECT_EQ(outcome(R"({"not":{"patternProperties":{"(?<=a+)b":{}}}})", object),
              "Schema error at 'ab': REGEX [patternProperties]");

    // Ordinary work is far inside the budget: 1,000 texts of 60 characters against a hostname.
    Value hosts(ValueType::Vector);
    for (int i = 0; i < 1000; ++i) {
        hosts.append(Value(std::string(30, 'a') + "." + std::string(29, 'b')));
    }
    EXPECT_EQ(outcome(R"({"items":{"format":"hostname"}})", hosts), "ok");
}

} // namespace schema_regex_test
