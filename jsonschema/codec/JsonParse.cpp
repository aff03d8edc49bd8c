/*
 * Parses JSON text into a RapidJSON document and turns a failed parse into an outcome and a
 * message. parse_json_document skips the byte-order mark and runs GuardedParse through the
 * document's Populate. It then reads back whether the guard refused the depth, stopped on request
 * or met a surrogate. Each failure offset is shifted by the mark's length so that it counts from
 * the text's first byte. json_parse_error_text later turns the code, offset and rest into English
 * text, cutting its excerpt at whole UTF-8 characters.
 */
#include "jsonschema/codec/JsonParse.h"

#include "jsonschema/codec/JsonDepthGuard.h"
#include "jsonschema/codec/JsonHeapAllocator.h"

#include <rapidjson/reader.h>

#include <sstream>

namespace ZuvoSrv {

namespace {

// Emits the SAX events of the text into the document, refusing deep nesting.
struct GuardedParse {
    const char* text;
    const std::atomic<bool>* stop;
    rapidjson::ParseResult result;
    // Copied out of the guard after the parse, because the guard exists only inside operator().
    bool tooDeep = false;
    bool stopped = false;
    bool surrogate = false;
    std::size_t surrogateOffset = 0;

    // Populate's generator: the document itself is the handler the guard forwards to, and Populate
    // makes the built value the root only when this returns true.
    bool operator()(JsonDocument& document)
    {
        rapidjson::StringStream stream(text);
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeapAllocator> reader;
        JsonDepthGuard<JsonDocument> guard(document, stream, json_text_may_hold_surrogates(text));
        guard.set_stop(stop);
        result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, guard);
        tooDeep = guard.too_deep();
        stopped = guard.stopped();
        surrogate = guard.surrogate_in_string();
        surrogateOffset = guard.surrogate_offset();
        return !result.IsError();
    }
};

// The number of UTF-8 characters to take so that an excerpt holds count characters.
std::size_t utf8_prefix_bytes(const std::string& text, std::size_t count, bool& longer)
{
    // A character starts at any byte that is not a continuation byte (10xxxxxx). For "é!" (C3 A9
    // 21) and count 1, the first pass takes C3 and A9, the second finds one character already
    // counted and returns 2 with longer set.
    std::size_t bytes = 0;
    std::size_t characters = 0;
    while (bytes < text.size()) {
        if (characters == count) {
            longer = true;
            return bytes;
        }
        ++bytes;
        while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
            ++bytes;
        }
        ++characters;
    }
    longer = false;
    return bytes;
}

} // namespace

std::size_t json_bom_length(std::string_view text)
{
    std::size_t pos = 0;
    // Each mark byte is skipped only when it is the next byte, so a text starting EF BF gives 2:
    // the EF matches, the BB test fails, the BF matches.
    for (unsigned char byte : {0xEFu, 0xBBu, 0xBFu}) {
        if (pos < text.size() && static_cast<unsigned char>(text[pos]) == byte) {
            ++pos;
        }
    }
    return pos;
}

JsonParseOutcome parse_json_document(JsonDocument& document, const std::string& text, const std::atomic<bool>* stop)
{
    std::size_t bom = json_bom_length(text);
    GuardedParse parse{text.c_str() + bom, stop, {}};
    document.Populate(parse);
    if (parse.result.IsError()) {
        // A stop takes precedence over every other cause, then a surrogate, then the reader's own
        // code.
        if (parse.stopped) {
            JsonParseOutcome outcome;
            outcome.code = jsonParseErrorStopped;
            outcome.offset = bom + parse.result.Offset();
            return outcome;
        }
        if (parse.surrogate) {
            return json_surrogate_failure(text, bom, parse.surrogateOffset);
        }
        return json_parse_failure(text, bom, parse.result, parse.tooDeep);
    }
    JsonParseOutcome outcome;
    outcome.ok = true;
    return outcome;
}

JsonParseOutcome json_parse_failure(const std::string& text, std::size_t bom, const rapidjson::ParseResult& result,
                                    bool tooDeep)
{
    JsonParseOutcome outcome;
    outcome.code = tooDeep ? jsonParseErrorTooDeep : static_cast<int>(result.Code());
    outcome.offset = bom + result.Offset();
    if (tooDeep && outcome.offset > 0) {
        // The reader has already taken the bracket it was refused.
        --outcome.offset;
    }
    // std::min keeps substr from throwing std::out_of_range when the offset lies past the end; the
    // rest is then empty.
    outcome.rest = text.substr(std::min(outcome.offset, text.size()));
    return outcome;
}

JsonParseOutcome json_surrogate_failure(const std::string& text, std::size_t bom, std::size_t offset)
{
    JsonParseOutcome outcome;
    outcome.code = rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
    outcome.offset = bom + offset;
    outcome.rest = text.substr(std::min(outcome.offset, text.size()));
    return outcome;
}

const char* json_parse_error_message(int code)
{
    // Indexed by RapidJSON's ParseErrorCode, from kParseErrorNone (0) to
    // kParseErrorUnspecificSyntaxError (17), so the entries must stay in the enum's order.
    static const char* const texts[] = {
        "No error.",
        "The document is empty.",
        "The document root must not be followed by other values.",
        "Invalid value.",
        "Missing a name for object member.",
        "Missing a colon after a name of object member.",
        "Missing a comma or '}' after an object member.",
        "Missing a comma or ']' after an array element.",
        "Incorrect hex digit after \\u escape in string.",
        "The surrogate pair in string is invalid.",
        "Invalid escape character in string.",
        "Missing a closing quotation mark in string.",
        "Invalid encoding in string.",
        "Number too big to be stored in double.",
        "Miss fraction part in number.",
        "Miss exponent in number.",
        "Terminate parsing due to Handler error.",
        "Unspecific syntax error.",
    };
    if (code >= 0 && code < static_cast<int>(std::size(texts))) {
        return texts[code];
    }
    if (code == jsonParseErrorTooDeep) {
        return "The document nests arrays and objects more than 512 levels deep.";
    }
    if (code == jsonParseErrorStopped) {
        return "The parse was stopped.";
    }
    return "Unknown error.";
}

std::string json_parse_error_text(const std::string& rest, int code, std::size_t offset, const std::string& fileName)
{
    std::ostringstream text;
    if (!fileName.empty()) {
        text << "Syntax error in file " << fileName << ". ";
    }
    text << json_parse_error_message(code);
    // At offset 0 nothing follows the message, not even the rest. Code 3 at offset 12 with rest
    // "xyz" gives "Invalid value. (Character 12: xyz)".
    if (offset != 0) {
        text << " (Character " << offset;
        if (!rest.empty()) {
            bool longer = false;
            // The limit is 40 characters, not bytes, so a multi-byte character is never cut in
            // half.
            std::size_t bytes = utf8_prefix_bytes(rest, 40, longer);
            text << ": " << std::string_view(rest).substr(0, bytes);
            if (longer) {
                text << "...";
            }
        }
        text << ")";
    }
    return text.str();
}

} // namespace ZuvoSrv
