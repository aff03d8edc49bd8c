// The writers of the text layer: RapidJSON's Writer and PrettyWriter, with every double written as
// the shortest text that reads back to the same double (RapidJSON's own conversion may give
// more digits than needed). Their buffers and level stacks take their memory from
// JsonHeapAllocator: a text that cannot grow throws std::bad_alloc.
#pragma once

#include "jsonschema/codec/JsonHeapAllocator.h"
#include "jsonschema/codec/JsonNumbers.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace ZuvoSrv {

// Base is a RapidJSON writer; the layout of numbers ("1.0", "1e-7", "-0.0") stays its own.
template <class Base>
class ShortestDoubleWriter : public Base {
public:
    using Base::Base;

    bool Double(double d)
    {
        if (!std::isfinite(d)) {
            return Base::Double(d); // refused by the base, as before
        }
        char text[jsonDoubleTextCapacity];
        const char* end = format_json_double(d, text);
        return Base::RawValue(text, static_cast<std::size_t>(end - text), rapidjson::kNumberType);
    }
};

// The text buffer the writers write into.
using JsonTextBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonHeapAllocator>;

using JsonCompactWriter =
    ShortestDoubleWriter<rapidjson::Writer<JsonTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeapAllocator>>;
using JsonPrettyWriter = ShortestDoubleWriter<
    rapidjson::PrettyWriter<JsonTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeapAllocator>>;

} // namespace ZuvoSrv
