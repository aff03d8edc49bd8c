#include "hostprogram/program/CommandJson.h"

#include "hostprogram/common/JsonValue.h"
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonTextWriter.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "jsonschema/codec/JsonValueStreamer.h"
#include "jsonschema/codec/JsonWriteDepth.h"
#include "hostprogram/program/Utf8Text.h"
#include "support/strings/ValueTypeNames.h"
#include "support/values/EmbeddedNul.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ZuvoSrv::CommandJson {

namespace {

bool is_object(const Value& v) { return v.type() == ValueType::Map || v.type() == ValueType::Struct; }

std::string json_text(std::string_view s) { return HostJson::to_json(Value(s)); }

// Integers beyond 64 signed bits keep every digit, so that an exact UInt64 is written exactly.
constexpr std::uint16_t kNumberFlags = JsonCodecFlags::ExactIntegers;

// Reads one command of the group; its write value is moved out of item into the command.
bool read_command(Value& item, const std::string& place, Command& command, bool& typed, std::string& error)
{
    if (!is_object(item)) {
        error = place + ": must be an object";
        return false;
    }
    for (auto it = item.begin(); it != item.end(); ++it) {
        const std::string& name = it.name_string();
        Value& v = *it;
        if (name == "mapping" || name == "path") {
            if (v.type() != ValueType::String) {
                error = place + "." + name + ": must be a string";
                return false;
            }
            if (v.text().find('\0') != std::string_view::npos) {
                error = place + "." + name + ": must not hold a NUL character (\\u0000)";
                return false;
            }
            if (name == "mapping") {
                command.set_mapping(v.c_str());
            } else {
                command.set_path(v.c_str());
            }
        } else if (name == "options") {
            int64_t n = v.as_int64();
            bool integral = v.type() == ValueType::Int || v.type() == ValueType::Int64;
            if (!integral || n < 0 || n > std::numeric_limits<uint32_t>::max()) {
                error = place + ".options: must be an unsigned 32-bit integer";
                return false;
            }
            command.set_options(static_cast<uint32_t>(n));
        } else if (name == "writeValue") {
            if (has_embedded_nul(v)) {
                error = place + ".writeValue: no text in it may hold a NUL character (\\u0000)";
                return false;
            }
            command.set_write_value(std::move(v)); // the group's own copy: the parsed text is dropped
        } else if (name == "typedWriteValue") {
            typed = true; // read from the text in the typed form, once the group is known to be sound
        } else {
            error = place + ": unknown member " + json_text(name) +
                    " (known: mapping, path, options, writeValue, typedWriteValue)";
            return false;
        }
    }
    if (typed && item.find("writeValue")) {
        error = place + ": give either \"writeValue\" or \"typedWriteValue\", not both";
        return false;
    }
    if (!item.find("mapping")) {
        error = place + ": the member \"mapping\" is missing";
        return false;
    }
    std::string name = command.mapping();
    if (*command.path()) {
        name += std::string("::") + command.path();
    }
    command.set_name(name.c_str());
    return true;
}

// Whether a value read from JSON converts to `type` without loss: converted back it is the
// value given. A text converts when the whole text is read (a time, a duration, base64, a truth
// value) or, for a number type, when it is that number (the double it reads as).
bool converts_exactly(const Value& given, ValueType type)
{
    if (given.type() == type) {
        return true;
    }
    Value converted = given;
    if (!converted.convert(type)) {
        return false;
    }
    const bool text = given.type() == ValueType::String || given.type() == ValueType::Any;
    if (text && type != ValueType::String && type != ValueType::Any) {
        if (type != ValueType::Int && type != ValueType::Int64 && type != ValueType::Double) {
            return true;
        }
        Value number = given;
        if (!number.convert(ValueType::Double)) {
            return type == ValueType::Int64; // the base64 form of an int64
        }
        Value back = converted;
        return back.convert(ValueType::Double) && back == number;
    }
    Value back = converted;
    return back.convert(given.type()) && back == given;
}

// A JSON value as written (numbers as read: 3000000000, not 3000000000.0).
std::string json_text_of(const JsonValue& json)
{
    JsonTextBuffer buffer;
    JsonCompactWriter writer(buffer);
    json.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string typed_value_problem(const JsonValue& json, const std::string& place);

// The elements of an array at a content place ("value" of type 5): each is typed again.
std::string typed_elements_problem(const JsonValue& array, const std::string& place)
{
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        if (std::string problem = typed_value_problem(array[i], place + "[" + std::to_string(i) + "]");
            !problem.empty()) {
            return problem;
        }
    }
    return {};
}

// Why a value in the typed form does not hold exactly what it says (empty when it does): every
// {"type": n, "value": ...} holds those two members alone and must name a value type, and its
// value must be of that type or convert to it without loss; null is the value of type 0 alone,
// an array that of type 5, an object that of types 6 and 7. A plain JSON scalar in a typed place
// is read as "writeValue" reads it; a plain array there is refused, since its elements would be
// read untyped. The codec has read it already, so its form is sound.
std::string typed_value_problem(const JsonValue& json, const std::string& place)
{
    if (json.IsArray()) {
        return place + ": an array is given typed, as {\"type\": 5, \"value\": [...]}";
    }
    if (!json.IsObject()) {
        return {};
    }
    for (auto member = json.MemberBegin(); member != json.MemberEnd(); ++member) {
        const std::string_view name(member->name.GetString(), member->name.GetStringLength());
        if (name != "type" && name != "value") {
            return place + ": unknown member " + json_text(name) + " (a typed value holds only \"type\" and \"value\")";
        }
    }
    const int number = json_member(json, "type").GetInt();
    if (!is_value_type(number)) {
        return place + ".type: " + std::to_string(number) + " is not a value type";
    }
    const auto type = static_cast<ValueType>(number);
    if (type == ValueType::Event || type == ValueType::Message || type == ValueType::Alarm) {
        return {}; // records of their own form
    }
    const JsonValue& content = json_member(json, "value");
    const std::string named = "type " + std::to_string(number) + " (" + value_type_name(type) + ")";
    if (content.IsNull() || type == ValueType::Null) {
        return content.IsNull() == (type == ValueType::Null)
                   ? std::string()
                   : place + ": " + named + (content.IsNull() ? " has no null value" : " takes no value but null");
    }
    if (content.IsArray() || content.IsObject()) {
        const bool takesObject = type == ValueType::Map || type == ValueType::Struct;
        const bool fits = content.IsArray() ? type == ValueType::Vector : takesObject;
        if (!fits) {
            const char* expected = type == ValueType::Vector ? "an array"
                                   : takesObject             ? "an object"
                                                             : "a single value";
            return place + ": " + named + " expects " + expected + ", found " +
                   (content.IsArray() ? "an array" : "an object");
        }
        if (content.IsArray()) {
            return typed_elements_problem(content, place + ".value");
        }
        for (auto member = content.MemberBegin(); member != content.MemberEnd(); ++member) {
            if (std::string problem = typed_value_problem(
                    member->value,
                    place + ".value." + std::string(member->name.GetString(), member->name.GetStringLength()));
                !problem.empty()) {
                return problem;
            }
        }
        return {};
    }
    Value given;
    ResultPair result;
    json_to_value(result, content, given, kNumberFlags, "");
    if (!result.ok() || !converts_exactly(given, type)) {
        return place + ": the value " + json_text_of(content) + " does not fit " + named;
    }
    return {};
}

// What the codec found wrong with the typed form of the value at place: its result names the
// place of the fault (read with place as the path of the whole value).
std::string typed_form_problem(const ResultPair& result, const std::string& place)
{
    const std::string at = result.has_text() && *result.text() ? std::string(result.text()) : place;
    const size_t dot = at.rfind('.');
    if (result.result() == HMI_E_REQUIRED_FIELD && dot != std::string::npos && dot >= place.size()) {
        return at.substr(0, dot) + ": missing member " + json_text(at.substr(dot + 1));
    }
    if (result.result() == HMI_E_TYPE_MISMATCH && at.ends_with(".type")) {
        return at + ": must be an integer, the number of a value type";
    }
    if (result.result() == HMI_E_TYPE_MISMATCH) {
        return at + ": a JSON value of the wrong kind for this place";
    }
    return at + ": not in the typed form {\"type\": n, \"value\": ...}";
}

// The "typedWriteValue" members of the commands flagged in `typed`, in the codec's typed form
// ({"type": n, "value": ...}, the host's value type numbers), as their commands' write values.
bool read_typed_write_values(std::string_view text, const std::vector<bool>& typed, CommandGroup& group,
                             std::string& error, const std::atomic<bool>* stop)
{
    JsonDocument document;
    if (const JsonParseOutcome outcome = parse_json_document(document, std::string(text), stop); !outcome.ok) {
        error =
            outcome.code == jsonParseErrorStopped ? "group: not read, the reading was stopped" : "group: invalid JSON";
        return false;
    }
    const JsonValue& commands = json_member(document, "commands");
    size_t index = 0;
    for (auto it = group.begin_vector(); it != group.end_vector(); ++it, ++index) {
        if (!typed[index]) {
            continue;
        }
        const std::string place = "commands[" + std::to_string(index) + "].typedWriteValue";
        const JsonValue& json = json_member(commands[static_cast<rapidjson::SizeType>(index)], "typedWriteValue");
        ResultPair result;
        Value value;
        json_to_value(result, json, value, JsonCodecFlags::Typed | kNumberFlags, place, stop);
        if (!result.ok()) {
            error = typed_form_problem(result, place);
            return false;
        }
        if (std::string problem = typed_value_problem(json, place); !problem.empty()) {
            error = std::move(problem);
            return false;
        }
        if (has_embedded_nul(value)) {
            error = "commands[" + std::to_string(index) +
                    "].typedWriteValue: no text in it may hold a NUL character (\\u0000)";
            return false;
        }
        it->set_write_value(value);
    }
    return true;
}

} // namespace

std::optional<CommandGroup> parse_group(std::string_view text, std::string& error, const std::atomic<bool>* stop)
{
    if (const std::string problem = Utf8Text::first_invalid_byte(text); !problem.empty()) {
        error = "group: the text is not UTF-8: " + problem;
        return std::nullopt;
    }
    HostJson::ParseError parseError;
    auto doc = HostJson::parse(text, parseError, kNumberFlags, stop);
    if (!doc && parseError.stopped) {
        error = "group: not read, " + parseError.message;
        return std::nullopt;
    }
    if (!doc) {
        error = "group: invalid JSON at " + parseError.message;
        return std::nullopt;
    }
    if (!is_object(*doc)) {
        error = "group: must be an object {\"commands\": [...]}";
        return std::nullopt;
    }
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        if (it.name_string() != "commands") {
            error = "group: unknown member " + json_text(it.name_string()) + " (known: commands)";
            return std::nullopt;
        }
    }
    Value* commands = doc->find("commands");
    if (!commands) {
        error = "group: the member \"commands\" is missing";
        return std::nullopt;
    }
    if (commands->type() != ValueType::Vector) {
        error = "group.commands: must be an array";
        return std::nullopt;
    }
    CommandGroup group;
    group.commands().reserve(commands->size()); // each command built once, in place, never moved
    std::vector<bool> typed;
    typed.reserve(commands->size());
    size_t index = 0;
    for (auto it = commands->begin_vector(); it != commands->end_vector(); ++it, ++index) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            error = "group: not read, the reading was stopped";
            return std::nullopt;
        }
        bool isTyped = false;
        if (!read_command(*it, "commands[" + std::to_string(index) + "]", group.add(), isTyped, error)) {
            return std::nullopt;
        }
        typed.push_back(isTyped);
    }
    if (std::find(typed.begin(), typed.end(), true) != typed.end() &&
        !read_typed_write_values(text, typed, group, error, stop)) {
        return std::nullopt;
    }
    return group;
}

std::string answer_line(const Command& command, const std::function<std::string(uint32_t)>& errorText)
{
    std::string line;
    append_answer_line(line, command, errorText);
    return line;
}

void append_answer_line(std::string& out, const Command& command, const std::function<std::string(uint32_t)>& errorText)
{
    // Written member by member, as the writer of a Struct of these members would write it,
    // without building the Struct: one group may hold tens of thousands of answers.
    JsonTextBuffer buffer;
    JsonCompactWriter writer(buffer);
    JsonWriteCheck check;
    JsonWriteLevel level; // the answer's own, as a Struct's
    const auto member = [&writer](const char* name, std::string_view text) {
        return writer.Key(name) && writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    };
    bool ok = writer.StartObject() && member("mapping", command.mapping());
    if (ok && *command.path()) {
        ok = member("path", command.path());
    }
    if (ok && command.read_value()->isset()) {
        ok = writer.Key("readValue") && stream_json_value(*command.read_value(), writer);
    }
    if (ok && command.has_extension_result()) {
        ok = writer.Key("extensionResult") && writer.Int64(command.extension_result()) &&
             member("extensionResultText", errorText(command.extension_result()));
    }
    if (ok && command.has_result_string()) {
        ok = member("resultString", command.result_string());
    }
    if (auto t = command.processed_start(); ok && t) {
        ok = member("processedStart", Value(*t).as_string());
    }
    if (auto t = command.processed_end(); ok && t) {
        ok = member("processedEnd", Value(*t).as_string());
    }
    ok = ok && writer.EndObject();
    if (!ok || check.refused()) {
        out += "null"; // as HostJson::to_json gives for a value it cannot write
        return;
    }
    out.append(buffer.GetString(), buffer.GetSize()); // the whole line, or (no memory) nothing
}

std::string error_line(std::string_view message)
{
    Value v(ValueType::Struct);
    v.insert("error", Value(message));
    return HostJson::to_json(v);
}

} // namespace ZuvoSrv::CommandJson
