// A SAX handler in front of another that refuses arrays and objects nested deeper than
// jsonMaxDepth, so that the recursive RapidJSON reader stops before the stack runs out, refuses
// strings that hold a surrogate code point, and hands on every double correctly rounded.
#pragma once

#include "jsonschema/codec/JsonCodecTypes.h"
#include "jsonschema/codec/JsonNumbers.h"

#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <cstring>
#include <string_view>

namespace ZuvoSrv {

// Whether a JSON text may hold a surrogate in a string: an escape \uD800 to \uDFFF, or the
// bytes 0xED 0xA0 to 0xBF. When it holds neither (nearly every text), its strings need no check.
inline bool json_text_may_hold_surrogates(std::string_view text)
{
    const auto byteAt = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0; };
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        const unsigned char unit = byteAt(at + 2);
        if (byteAt(at + 1) == 'u' && (unit == 'd' || unit == 'D')) {
            return true;
        }
    }
    for (std::size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1)) {
        if (byteAt(at + 1) >= 0xA0) {
            return true;
        }
    }
    return false;
}

// Forwards every event to the inner handler; a container that would open level
// jsonMaxDepth + 1 makes the reader stop with a handler error, and too_deep() tells why.
//
// The reader parses from stream. While it reports a number or a string it has not yet moved
// stream on (it reads them through a copy of the stream and stores the copy back afterwards), so
// their text starts at stream.src_: a double goes on as exact_json_double of that text.
// Stream is the reader's stream: a StringStream, or an InsituStringStream for a parse in place.
template <class Handler, class Stream = rapidjson::StringStream>
class JsonDepthGuard {
public:
    using Ch = char;

    // checkStrings: look for surrogates in every string; a parse of a text in which
    // json_text_may_hold_surrogates finds none can leave it off.
    JsonDepthGuard(Handler& inner, const Stream& stream, bool checkStrings = true)
        : inner_(inner), stream_(stream), checkStrings_(checkStrings)
    {
    }

    // Ends the parse (a handler error) at the next event once *stop is set, from any thread; a
    // long text is then given up within one token. stopped() tells that it ended so.
    void set_stop(const std::atomic<bool>* stop) { stop_ = stop; }
    bool stopped() const { return stopped_; }

    bool too_deep() const { return tooDeep_; }
    // A string or member name held a surrogate code point (U+D800 to U+DFFF): an escape \uDC00 to
    // \uDFFF without a high surrogate before it, which RapidJSON lets through while it refuses a
    // lone high surrogate, or such bytes in the text. surrogate_offset() is the offset of the
    // string's opening quote, counted from the start of the parse.
    bool surrogate_in_string() const { return surrogate_; }
    std::size_t surrogate_offset() const { return surrogateOffset_; }

    bool Null() { return go_on() && inner_.Null(); }
    bool Bool(bool b) { return go_on() && inner_.Bool(b); }
    bool Int(int i) { return go_on() && inner_.Int(i); }
    bool Uint(unsigned u) { return go_on() && inner_.Uint(u); }
    bool Int64(std::int64_t i) { return go_on() && inner_.Int64(i); }
    bool Uint64(std::uint64_t u) { return go_on() && inner_.Uint64(u); }
    bool Double(double d) { return go_on() && inner_.Double(exact_json_double(d, stream_.src_)); }
    // Sent only under kParseNumbersAsStringsFlag, which the codec does not use.
    bool RawNumber(const Ch*, rapidjson::SizeType, bool) { return false; }
    bool String(const Ch* s, rapidjson::SizeType n, bool copy)
    {
        return go_on() && (!checkStrings_ || scalar_text(s, n)) && inner_.String(s, n, copy);
    }
    bool Key(const Ch* s, rapidjson::SizeType n, bool copy)
    {
        return go_on() && (!checkStrings_ || scalar_text(s, n)) && inner_.Key(s, n, copy);
    }
    bool StartObject() { return go_on() && open() && inner_.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        --depth_;
        return inner_.EndObject(members);
    }
    bool StartArray() { return go_on() && open() && inner_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --depth_;
        return inner_.EndArray(elements);
    }

private:
    // Whether the decoded string holds no surrogate: in UTF-8, 0xED followed by 0xA0 to 0xBF.
    bool scalar_text(const Ch* s, rapidjson::SizeType n)
    {
        const Ch* end = s + n;
        for (const Ch* at = s; (at = static_cast<const Ch*>(std::memchr(at, 0xED, static_cast<std::size_t>(end - at))));
             ++at) {
            if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) {
                surrogate_ = true;
                surrogateOffset_ = opening_quote();
                return false;
            }
        }
        return true;
    }

    // The offset of the opening quote of the string just read: as with numbers, the reader has
    // not yet moved stream on while it reports the string.
    std::size_t opening_quote() const { return static_cast<std::size_t>(stream_.src_ - stream_.head_); }

    bool go_on()
    {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            stopped_ = true;
            return false;
        }
        return true;
    }

    bool open()
    {
        if (depth_ >= jsonMaxDepth) {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }

    Handler& inner_;
    const Stream& stream_;
    bool checkStrings_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    bool surrogate_ = false;
    std::size_t surrogateOffset_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    bool stopped_ = false;
};

} // namespace ZuvoSrv
