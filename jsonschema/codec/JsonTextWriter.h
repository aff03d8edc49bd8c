// The writers of the text layer: RapidJSON's Writer and PrettyWriter, with every double written as
// the shortest text that reads back to the same double (RapidJSON's own conversion may give
// more digits than needed).
#pragma once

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

using JsonCompactWriter = ShortestDoubleWriter<rapidjson::Writer<rapidjson::StringBuffer>>;
using JsonPrettyWriter = ShortestDoubleWriter<rapidjson::PrettyWriter<rapidjson::StringBuffer>>;

} // namespace ZuvoSrv
