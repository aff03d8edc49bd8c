// Writes a host Value straight into a RapidJSON writer, without an intermediate document: the
// fast road of host values to plain JSON text.
#pragma once

#include "host/api/Value.h"
#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/codec/JsonValueWriter.h"
#include "jsonschema/codec/JsonWriteDepth.h"
#include "text/strings/Base64.h"
#include "text/time/Iso8601Duration.h"
#include "text/time/Iso8601Time.h"

#include <rapidjson/writer.h>

#include <cmath>
#include <string>
#include <vector>

namespace ZuvoSrv {

// Emits the same text as value_to_json with flags 0 followed by Accept(writer). Events,
// messages and alarms take the document road through their forms. Returns false when the
// writer reports a failure or an array or object lies deeper than jsonMaxDepth (which a
// JsonWriteCheck around the call then reports).
template <class Writer>
bool stream_json_value(const Value& value, Writer& writer)
{
    auto text = [&writer](const std::string& s) {
        return writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    };
    switch (value.type()) {
    case ValueType::Bool: return writer.Bool(value.get<bool>());
    case ValueType::Int: return writer.Int(value.get<int>());
    case ValueType::Double: {
        double d = value.get<double>();
        if (std::isnan(d)) {
            return writer.String("NaN", 3);
        }
        if (std::isinf(d)) {
            return d < 0 ? writer.String("-Infinity", 9) : writer.String("Infinity", 8);
        }
        return writer.Double(d);
    }
    case ValueType::String: {
        std::string_view s = value.text();
        return writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    }
    case ValueType::Vector: {
        JsonWriteLevel level;
        if (!level.allowed()) {
            return false;
        }
        // The containers are read directly: one call into the host library per container
        // rather than one per element.
        const std::vector<Value>& items = value.as_vector().items();
        bool ok = writer.StartArray();
        for (auto it = items.begin(); ok && it != items.end(); ++it) {
            ok = stream_json_value(*it, writer);
        }
        return ok && writer.EndArray(static_cast<rapidjson::SizeType>(items.size()));
    }
    case ValueType::Map:
    case ValueType::Struct: {
        JsonWriteLevel level;
        if (!level.allowed()) {
            return false;
        }
        const std::vector<MapEntry<Value>>& members = value.as_map().entries();
        bool ok = writer.StartObject();
        for (auto it = members.begin(); ok && it != members.end(); ++it) {
            ok = writer.Key(it->name.data(), static_cast<rapidjson::SizeType>(it->name.size())) &&
                 stream_json_value(it->value, writer);
        }
        return ok && writer.EndObject(static_cast<rapidjson::SizeType>(members.size()));
    }
    case ValueType::Binary: {
        const Binary* bytes = value.binary();
        return text(bytes && bytes->size() != 0 ? base64_encode(bytes->bytes()) : std::string());
    }
    case ValueType::Int64: return writer.Int64(value.get<int64_t>());
    case ValueType::DateTime: return text(format_iso8601_time(value.get<Timestamp>().nanoseconds()));
    case ValueType::TimeSpan: return text(format_iso8601_duration(value.get<Timespan>().nanoseconds()));
    case ValueType::Event:
    case ValueType::Message:
    case ValueType::Alarm: {
        JsonDocument document;
        JsonWriteCheck check;
        value_to_json_untyped(value, document, document.GetAllocator(), 0);
        if (check.refused()) {
            return false;
        }
        return document.Accept(writer);
    }
    default: return writer.Null();
    }
}

} // namespace ZuvoSrv
