// The host program's JSON on the project's JSON codec: configuration files, command groups and
// answers read and written the same way the extension reads and writes JSON.
#include "hostprogram/common/JsonValue.h"

#include "jsonschema/codec/JsonHeapAllocator.h"
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "support/encoding/Utf8Validation.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZuvoSrv::HostJson {

std::string place_of_offset(std::string_view text, size_t offset)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace {

// A SAX handler that stops at the first object member whose name an earlier member of the same
// object has. The host's inputs say every member once: a repeated one would silently replace
// the first.
class RepeatedMemberFinder {
public:
    using Ch = char;

    // With a stop, the search ends at the next event once *stop is set (stopped() then).
    RepeatedMemberFinder(const rapidjson::StringStream& stream, const char* begin, const std::atomic<bool>* stop)
        : stream_(stream), begin_(begin), stop_(stop)
    {
    }

    bool stopped() const { return stopped_; }

    bool Null() { return go_on(); }
    bool Bool(bool) { return go_on(); }
    bool Int(int) { return go_on(); }
    bool Uint(unsigned) { return go_on(); }
    bool Int64(std::int64_t) { return go_on(); }
    bool Uint64(std::uint64_t) { return go_on(); }
    bool Double(double) { return go_on(); }
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return go_on(); }
    bool String(const Ch*, rapidjson::SizeType, bool) { return go_on(); }
    bool StartArray() { return go_on(); }
    bool EndArray(rapidjson::SizeType) { return true; }
    bool StartObject()
    {
        if (!go_on()) {
            return false;
        }
        // The levels keep their memory from one object to the next: a command group's thousands
        // of small objects take none afresh.
        if (depth_ == objects_.size()) {
            objects_.emplace_back();
        }
        Members& members = objects_[depth_++];
        members.few.clear();
        if (!members.many.empty()) {
            members.many.clear(); // (a clear goes over every bucket, so only where there is something)
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --depth_;
        return true;
    }
    // The reader reports a string before it moves its stream on (it reads through a copy of
    // the stream), so the stream still stands at the key's opening quote.
    bool Key(const Ch* s, rapidjson::SizeType n, bool)
    {
        const size_t at = static_cast<size_t>(stream_.src_ - begin_);
        const std::string_view key(s, n);
        Members& members = objects_[depth_ - 1];
        if (members.many.empty()) {
            const auto same = [&](const auto& member) { return member.first == key; };
            if (const auto seen = std::find_if(members.few.begin(), members.few.end(), same);
                seen != members.few.end()) {
                return repeated(seen->first, seen->second, at);
            }
            if (members.few.size() < kFewMembers) {
                members.few.emplace_back(key, at);
                return true;
            }
            members.many.insert(members.few.begin(), members.few.end());
        }
        auto [seen, added] = members.many.try_emplace(std::string(key), at);
        return added || repeated(seen->first, seen->second, at);
    }

    std::string name; // the repeated name, when found
    size_t first = 0; // offsets of its first and its repeated key
    size_t again = 0;

private:
    // The member names of one open object with their offsets: a short list searched in turn,
    // then, past kFewMembers, a map.
    static constexpr size_t kFewMembers = 16;
    struct Members {
        std::vector<std::pair<std::string, size_t>> few;
        std::unordered_map<std::string, size_t> many;
    };

    bool go_on()
    {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    bool repeated(const std::string& seenName, size_t seenAt, size_t at)
    {
        name = seenName;
        first = seenAt;
        again = at;
        return false;
    }

    const rapidjson::StringStream& stream_;
    const char* begin_;
    const std::atomic<bool>* stop_;
    bool stopped_ = false;
    std::vector<Members> objects_; // the open objects, outermost first, and spare levels beyond depth_
    size_t depth_ = 0;
};

// The place of the first repeated member name of a parsed (so well-formed and not too deeply
// nested) JSON text, or an empty text (also when stopped, which is then set).
std::string repeated_member(const std::string& text, const std::atomic<bool>* stop, bool& stopped)
{
    const size_t bom = json_bom_length(text);
    rapidjson::StringStream stream(text.c_str() + bom);
    RepeatedMemberFinder finder(stream, text.c_str(), stop);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeapAllocator> reader;
    const bool failed = reader.Parse<rapidjson::kParseDefaultFlags>(stream, finder).IsError();
    stopped = finder.stopped();
    if (!failed || finder.name.empty()) {
        return {};
    }
    return place_of_offset(text, finder.again) + ": the member name " + to_json(Value(finder.name)) +
           " is repeated in one object (first at " + place_of_offset(text, finder.first) + ")";
}

} // namespace

std::optional<Value> parse(std::string_view text, ParseError& error, std::uint16_t flags, const std::atomic<bool>* stop)
{
    const auto stopped = [&error] {
        error.message = "the parse was stopped";
        error.stopped = true;
        return std::nullopt;
    };
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!is_valid_utf8(bytes)) {
        error.message = "the text is not valid UTF-8";
        return std::nullopt;
    }
    // JSON text holds no NUL byte (inside a string it is the escape \u0000). The parser would take
    // one outside a string for the end of the text and drop what follows it: refused whole, as
    // any other malformed text, wherever it stands.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        error.message = place_of_offset(text, nul) + ": a NUL byte is not allowed in JSON text";
        return std::nullopt;
    }
    const std::string owned(text);
    JsonDocument document;
    const JsonParseOutcome outcome = parse_json_document(document, owned, stop);
    if (!outcome.ok && outcome.code == jsonParseErrorStopped) {
        return stopped();
    }
    if (!outcome.ok) {
        error.message = place_of_offset(text, outcome.offset) + ": " + json_parse_error_message(outcome.code);
        return std::nullopt;
    }
    bool repeatedStopped = false;
    if (std::string repeated = repeated_member(owned, stop, repeatedStopped); !repeated.empty()) {
        error.message = std::move(repeated);
        return std::nullopt;
    }
    if (repeatedStopped) {
        return stopped();
    }
    ResultPair result;
    Value out;
    json_to_value(result, document, out, flags, "", stop);
    if (!result.ok() && stop != nullptr && stop->load()) {
        return stopped();
    }
    if (!result.ok()) {
        error.message = result.text();
        return std::nullopt;
    }
    return out;
}

std::string to_json(const Value& value, bool pretty)
{
    std::string text;
    if (!value_to_json_text(value, text, pretty).ok()) {
        return "null";
    }
    return text;
}

} // namespace ZuvoSrv::HostJson
