// A SAX handler in front of another that refuses arrays and objects nested deeper than
// jsonMaxDepth, so that the recursive RapidJSON reader stops before the stack runs out.
#pragma once

#include "jsonschema/codec/JsonCodecTypes.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>

namespace ZuvoSrv {

// Forwards every event to the inner handler; a container that would open level
// jsonMaxDepth + 1 makes the reader stop with a handler error, and too_deep() tells why.
template <class Handler>
class JsonDepthGuard {
public:
    using Ch = char;

    explicit JsonDepthGuard(Handler& inner) : inner(inner) {}

    bool too_deep() const { return tooDeep; }

    bool Null() { return inner.Null(); }
    bool Bool(bool b) { return inner.Bool(b); }
    bool Int(int i) { return inner.Int(i); }
    bool Uint(unsigned u) { return inner.Uint(u); }
    bool Int64(std::int64_t i) { return inner.Int64(i); }
    bool Uint64(std::uint64_t u) { return inner.Uint64(u); }
    bool Double(double d) { return inner.Double(d); }
    bool RawNumber(const Ch* s, rapidjson::SizeType n, bool copy) { return inner.RawNumber(s, n, copy); }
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
    std::size_t depth = 0;
    bool tooDeep = false;
};

} // namespace ZuvoSrv
