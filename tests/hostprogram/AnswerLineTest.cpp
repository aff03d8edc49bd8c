// The host program's answer lines: one JSON object per command, with the members the extension
// set, in a fixed order, as the text of the host's JSON codec writes them.
#include "hostprogram/program/CommandJson.h"

#include <gtest/gtest.h>

#include <string>

namespace answer_line_test {

using ZuvoSrv::Command;
using ZuvoSrv::Value;
using ZuvoSrv::ValueType;

// Maps a result code to the text that the answer line writes as extensionResultText. Zero gives
// "Good". Any other code gives "Bad" followed by its decimal digits, so 0x80340000u becomes
// "Bad2150891520" as in the failed case.
std::string result_text(uint32_t code) { return code == 0 ? "Good" : "Bad" + std::to_string(code); }

TEST(AnswerLine, HoldsTheMembersSetInTheirOrderWrittenAsTheCodecWritesThem)
{
    // The instant lies half a second past a whole second, so the codec writes its fraction as
    // ".5", with no trailing zeros.
    const ZuvoSrv::Timestamp start = ZuvoSrv::Timestamp::from_milliseconds(1715065689500);
    Command full;
    full.set_mapping("Root::A");
    full.set_path("Line1::Speed");
    Value read(ValueType::Struct);
    Value& items = read.insert("items", Value(ValueType::Vector));
    items << Value(1) << Value("q\"\\\x01") << Value(2.5) << Value(0.1) << Value(static_cast<int64_t>(1) << 40)
          << Value();
    read.insert("at", Value(start));
    // An empty map is still written, as {}, rather than left out.
    read.insert("empty", Value(ValueType::Map));
    full.set_read_value(read);
    full.set_extension_result(0);
    full.set_result_string("done \u00e9");
    full.set_processed_start(start);
    // The end is 1234567 ns after the start, so its fraction is written with all nine digits,
    // ".501234567".
    full.set_processed_end(ZuvoSrv::Timestamp(start.nanoseconds() + 1234567));

    // Only the mapping is set, so the line holds only that member; members never set are left out,
    // not written as null.
    Command bare;
    bare.set_mapping("Diagnostics");

    Command failed;
    failed.set_mapping("Root::A");
    failed.set_path("Nowhere");
    // A nonzero result is written in decimal (2150891520), and its text comes from result_text.
    failed.set_extension_result(0x80340000u);

    const struct {
        const Command& command;
        std::string line;
    } cases[] = {
        {full, R"({"mapping":"Root::A","path":"Line1::Speed",)"
               R"("readValue":{"items":[1,"q\"\\\u0001",2.5,0.1,1099511627776,null],"at":"2024-05-07T07:08:09.5Z",)"
               R"("empty":{}},"extensionResult":0,"extensionResultText":"Good","resultString":"done )"
               "\u00e9"
               R"(","processedStart":"2024-05-07T07:08:09.5Z","processedEnd":"2024-05-07T07:08:09.501234567Z"})"},
        {bare, R"({"mapping":"Diagnostics"})"},
        {failed, R"({"mapping":"Root::A","path":"Nowhere","extensionResult":2150891520,)"
                 R"("extensionResultText":"Bad2150891520"})"},
    };
    // Each line is appended to the text built so far, with a newline after it, so a call that
    // replaced the string instead of adding to it would fail the final comparison.
    std::string appended;
    std::string expected;
    for (const auto& c : cases) {
        // Both entry points must give the same text for each command.
        EXPECT_EQ(ZuvoSrv::CommandJson::answer_line(c.command, result_text), c.line);
        ZuvoSrv::CommandJson::append_answer_line(appended, c.command, result_text);
        appended += '\n';
        expected += c.line + "\n";
    }
    EXPECT_EQ(appended, expected) << "appended lines keep what stands before them";
}

} // namespace answer_line_test
