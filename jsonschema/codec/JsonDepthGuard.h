// A SAX handler in front of another that refuses arrays and objects nested deeper than
// jsonMaxDepth, so that the recursive RapidJSON reader stops before the stack runs out, and that
// hands on every double correctly rounded.
#pragma once

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/codec/JsonNumbers.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>

namespace ZuvoSrv {

// Forwards every event to the inner handler; a container that would open level
// jsonMaxDepth + 1 makes the reader stop with a handler error, and too_deep() tells why.
//
// The reader parses from stream. While it reports a number it has not yet moved stream on (it
// reads the number through a copy of the stream and stores the copy back afterwards), so the
// number's text starts at stream.src_: a double goes on as exact_json_double of that text.
// Stream is the reader's stream: a StringStream, or an InsituStringStream for a parse in place.
template <class Handler, class Stream = rapidjson::StringStream>
class JsonDepthGuard {
public:
    using Ch = char;

    JsonDepthGuard(Handler& inner, const Stream& stream) : inner(inner), stream(stream) {}

    bool too_deep() const { return tooDeep; }

    bool Null() { return inner.Null(); }
    bool Bool(bool b) { return inner.Bool(b); }
    bool Int(int i) { return inner.Int(i); }
    bool Uint(unsigned u) { return inner.Uint(u); }
    bool Int64(std::int64_t i) { return inner.Int64(i); }
    bool Uint64(std::uint64_t u) { return inner.Uint64(u); }
    bool Double(double d) { return inner.Double(exact_json_double(d, stream.src_)); }
    // Sent only under kParseNumbersAsStringsFlag, which the codec does not use.
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy) { return inner.String(s, n, copy); }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy) { return inner.Key(s, n, copy); }
    bool StartObject() { return open() && inner.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        --depth;
        return inner.EndObject(members);
    }
    bool StartArray() { return open() && inner.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --depth;
        return inner.EndArray(elements);
    }

private:
    bool open()
    {
        if (depth >= jsonMaxDepth) {
            tooDeep = true;
            return false;
        }
        ++depth;
        return true;
    }

    Handler& inner;
    const Stream& stream;
    std::size_t depth = 0;
    bool tooDeep = false;
};

} // namespace ZuvoSrv
