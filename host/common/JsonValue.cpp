/*
 * Turns JSON text into a host Value and back, using RapidJSON. parse first builds a RapidJSON
 * document and reports syntax errors by line and column. It then converts that document
 * recursively, refusing nesting deeper than kMaxDepth. to_json walks a Value with either the
 * compact or the two-space pretty writer. place_of_offset turns parser byte offsets into the
 * "line, column" prefix of error messages.
 */
#include "host/common/JsonValue.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>

namespace ZuvoSrv::HostJson {

namespace {

// Depth is 0 at the root and grows by one per array or object level. For example, a value nested
// 129 levels below the root has depth 129 and is refused. On a false return, out may hold a partly
// built value, which parse throws away.
bool from_json(const rapidjson::Value& j, Value& out, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    switch (j.GetType()) {
    case rapidjson::kNullType: out = Value(); return true;
    case rapidjson::kFalseType: out = Value(false); return true;
    case rapidjson::kTrueType: out = Value(true); return true;
    case rapidjson::kStringType: out = Value(std::string_view(j.GetString(), j.GetStringLength())); return true;
    case rapidjson::kNumberType:
        // The narrowest type is chosen first: 5 becomes Int and 3000000000 becomes Int64.
        // Fractions, and integers beyond int64 such as 18446744073709551615, become Double.
        if (j.IsInt()) out = Value(j.GetInt());
        else if (j.IsInt64()) out = Value(static_cast<int64_t>(j.GetInt64()));
        else out = Value(j.GetDouble());
        return true;
    case rapidjson::kArrayType: {
        out = Value(ValueType::Vector);
        auto& vec = out.as_vector();
        vec.reserve(j.Size());
        for (const auto& e : j.GetArray())
            if (!from_json(e, vec.add(), depth + 1, error)) return false;
        return true;
    }
    case rapidjson::kObjectType: {
        out = Value(ValueType::Struct);
        auto& map = out.as_map();
        map.reserve(j.MemberCount());
        for (const auto& m : j.GetObject()) {
            std::string_view name(m.name.GetString(), m.name.GetStringLength());
            Value member;
            if (!from_json(m.value, member, depth + 1, error)) return false;
            // A repeated name: the last one wins, as in most JSON readers.
            map.add_or_update(name, std::move(member));
        }
        return true;
    }
    }
    return false;
}

template <class Writer>
void write(Writer& w, const Value& v) {
    switch (v.type()) {
    case ValueType::Null: w.Null(); break;
    case ValueType::Bool: w.Bool(v.as_bool()); break;
    case ValueType::Int: w.Int(v.as_int()); break;
    case ValueType::Int64: w.Int64(v.as_int64()); break;
    case ValueType::Double: {
        double d = v.as_double();
        // JSON has no literal for NaN or the infinities, so these go out as the value's string
        // form rather than through Double.
        if (std::isfinite(d)) {
            w.Double(d);
        } else {
            std::string t = v.as_string();
            w.String(t.c_str(), static_cast<rapidjson::SizeType>(t.size()));
        }
        break;
    }
    case ValueType::Vector:
        w.StartArray();
        for (auto it = v.begin_vector(); it != v.end_vector(); ++it) write(w, *it);
        w.EndArray();
        break;
    case ValueType::Map:
    case ValueType::Struct:
        w.StartObject();
        // Maps and Structs both become JSON objects, with members in the value's iteration order.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& name = it.name_string();
            w.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
            write(w, *it);
        }
        w.EndObject();
        break;
    // Every remaining type is written as its string form, as a JSON string.
    default: {
        std::string t = v.as_string();
        w.String(t.c_str(), static_cast<rapidjson::SizeType>(t.size()));
        break;
    }
    }
}

} // namespace

std::string place_of_offset(std::string_view text, size_t offset) {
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

std::optional<Value> parse(std::string_view text, ParseError& error) {
    rapidjson::Document doc;
    // Iterative parsing: deep nesting cannot exhaust the stack; invalid UTF-8 is refused.
    doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (doc.HasParseError()) {
        error.message = place_of_offset(text, doc.GetErrorOffset()) + ": " +
                        rapidjson::GetParseError_En(doc.GetParseError());
        return std::nullopt;
    }
    Value out;
    std::string why;
    // The DOM is already well formed here, so this step fails only on the depth limit.
    if (!from_json(doc, out, 0, why)) {
        error.message = why;
        return std::nullopt;
    }
    return out;
}

std::string to_json(const Value& value, bool pretty) {
    rapidjson::StringBuffer buffer;
    if (pretty) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
        w.SetIndent(' ', 2);
        write(w, value);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        write(w, value);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace ZuvoSrv::HostJson
