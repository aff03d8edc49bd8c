#include "jsonschema/codec/JsonValueBuilder.h"

#include "jsonschema/codec/JsonDepthGuard.h"
#include "jsonschema/codec/JsonHeapAllocator.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZuvoSrv {

namespace {

// A value read but not yet placed: scalars wait here in a few bytes and are built only once,
// in their final place, when their container closes; a finished container waits in the
// container stack.
struct Pending {
    enum class Kind : std::uint8_t { Null, Bool, Int, Int64, Double, String, Container };
    Kind kind;
    std::uint32_t length; // String: its bytes
    union {
        bool boolean;
        std::int32_t integer;
        std::int64_t integer64;
        double real;
        const char* text;      // String: its bytes, in the parse buffer
        std::size_t container; // Container: its place in the container stack
    };
};

// A stack of plain items (no construction or destruction) for the reader's events: adding one
// is a store and a count, inlined into the reader; growing is out of the way.
template <class T>
class EventStack {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    std::size_t size() const { return count_; }
    std::size_t capacity() const { return room_; }
    T& operator[](std::size_t i) { return items_[i]; }
    T* data() { return items_.get(); }
    // Adds an item and returns it (its bytes are left as they are).
    [[gnu::always_inline]] T& push()
    {
        if (count_ == room_) {
            grow();
        }
        return items_[count_++];
    }
    // Drops the items from n on.
    void truncate(std::size_t n) { count_ = n; }
    // Gives the memory back.
    void release()
    {
        items_.reset();
        count_ = 0;
        room_ = 0;
    }

private:
    [[gnu::noinline]] void grow()
    {
        const std::size_t bigger = std::max<std::size_t>(64, 2 * room_);
        auto more = std::make_unique_for_overwrite<T[]>(bigger);
        std::copy(items_.get(), items_.get() + count_, more.get());
        items_ = std::move(more);
        room_ = bigger;
    }

    std::unique_ptr<T[]> items_;
    std::size_t count_ = 0;
    std::size_t room_ = 0;
};

// A member name read, in the parse buffer, with a key that tells most different names apart
// without reading them again: the length and the first, middle and last bytes.
struct PendingName {
    const char* text;
    std::uint32_t length;
    std::uint32_t key;

    PendingName() = default;
    PendingName(const char* t, std::uint32_t n) : text(t), length(n), key(n & 0xFFu)
    {
        if (n != 0) {
            key |= static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) << 8 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(t[n / 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(t[n - 1])) << 24;
        }
    }
    std::string_view view() const { return {text, length}; }
    friend bool operator==(const PendingName& a, const PendingName& b)
    {
        return a.key == b.key && a.view() == b.view();
    }
};

// Where an open array or object began in the stores.
struct OpenContainer {
    std::size_t containerCount;
    std::size_t nameCount;
};

// Working memory of one parse, kept per thread between parses so that short texts (commands)
// allocate nothing but their values. What a very large text left behind is given back.
struct BuilderScratch {
    // A copy of the text, parsed in place: the reader unescapes every string into the bytes it
    // was read from, where it stays until the parse ends, so strings and member names wait
    // there without another copy.
    std::string buffer;
    EventStack<Pending> pending;
    std::vector<Value> containers;
    // Member names of the open objects, in the buffer.
    EventStack<PendingName> names;
    std::vector<OpenContainer> open;

    static constexpr std::size_t keptItems = 16384;
    static constexpr std::size_t keptTextBytes = 256 * 1024;

    void clear()
    {
        pending.truncate(0);
        containers.clear();
        names.truncate(0);
        open.clear();
    }

    void trim()
    {
        clear();
        if (pending.capacity() > keptItems || containers.capacity() > keptItems || names.capacity() > keptItems) {
            pending.release();
            std::vector<Value>().swap(containers);
            names.release();
        }
        if (buffer.capacity() > keptTextBytes) {
            std::string().swap(buffer);
        }
    }
};

// The SAX handler. No event fails; the nesting is bounded by the guard in front of it.
class ValueBuilder {
public:
    using Ch = char;

    explicit ValueBuilder(BuilderScratch& scratch) : s_(scratch) {}

    bool Null()
    {
        push(Pending::Kind::Null);
        return true;
    }
    bool Bool(bool b)
    {
        Pending& p = push(Pending::Kind::Bool);
        p.boolean = b;
        return true;
    }
    bool Int(int i)
    {
        Pending& p = push(Pending::Kind::Int);
        p.integer = i;
        return true;
    }
    bool Uint(unsigned u)
    {
        // 2^31 to 2^32-1: no int32 holds it, and a double keeps it exactly.
        if (u <= static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())) {
            return Int(static_cast<int>(u));
        }
        return Double(static_cast<double>(u));
    }
    bool Int64(std::int64_t i)
    {
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
            return Int(static_cast<int>(i));
        }
        Pending& p = push(Pending::Kind::Int64);
        p.integer64 = i;
        return true;
    }
    bool Uint64(std::uint64_t u)
    {
        if (u <= std::numeric_limits<std::uint32_t>::max()) {
            return Uint(static_cast<unsigned>(u));
        }
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Int64(static_cast<std::int64_t>(u));
        }
        // Beyond int64: the nearest double, never the bits read as a negative number.
        return Double(static_cast<double>(u));
    }
    bool Double(double d)
    {
        Pending& p = push(Pending::Kind::Double);
        p.real = d;
        return true;
    }
    bool String(const Ch* text, rapidjson::SizeType n, bool)
    {
        Pending& p = push(Pending::Kind::String);
        p.text = text;
        p.length = n;
        return true;
    }
    bool Key(const Ch* text, rapidjson::SizeType n, bool)
    {
        s_.names.push() = PendingName(text, n);
        return true;
    }
    bool StartObject()
    {
        s_.open.push_back({s_.containers.size(), s_.names.size()});
        return true;
    }
    bool EndObject(rapidjson::SizeType count)
    {
        const std::size_t first = s_.pending.size() - count;
        const std::size_t firstName = s_.open.back().nameCount;
        Value object(ValueType::Struct);
        Map<Value>& members = object.as_map();
        members.reserve(count);
        const bool distinct = names_distinct(s_.names.data() + firstName, count);
        for (std::size_t i = 0; i < count; ++i) {
            const Pending& p = s_.pending[first + i];
            const std::string_view name = s_.names[firstName + i].view();
            build_from(
                p, [&](auto&&... args) { add_member(members, distinct, name, std::forward<decltype(args)>(args)...); });
        }
        close(first, std::move(object));
        return true;
    }
    bool StartArray()
    {
        s_.open.push_back({s_.containers.size(), s_.names.size()});
        return true;
    }
    bool EndArray(rapidjson::SizeType count)
    {
        const std::size_t first = s_.pending.size() - count;
        Value array(ValueType::Vector);
        std::vector<Value>& items = array.as_vector().items();
        items.reserve(count);
        for (std::size_t i = first; i < s_.pending.size(); ++i) {
            const Pending& p = s_.pending[i];
            build_from(p, [&](auto&&... args) { items.emplace_back(std::forward<decltype(args)>(args)...); });
        }
        close(first, std::move(array));
        return true;
    }

    // The finished root value (the parse succeeded, so exactly one is pending).
    Value take_root() { return take(s_.pending[0]); }

private:
    [[gnu::always_inline]] Pending& push(Pending::Kind kind)
    {
        Pending& p = s_.pending.push();
        p.kind = kind;
        return p;
    }

    // Whether the count names are certainly all different (false: some may repeat). Objects of
    // up to distinctChecked members compare their names pairwise (mostly by key); larger ones are
    // left to the map's own lookup.
    static constexpr std::size_t distinctChecked = 32;
    static bool names_distinct(const PendingName* names, std::size_t count)
    {
        if (count > distinctChecked) {
            return false;
        }
        for (std::size_t i = 1; i < count; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (names[j] == names[i]) {
                    return false;
                }
            }
        }
        return true;
    }

    // Adds the member built from args to the object; distinct: the object's names are known to be
    // all different. A repeated name keeps its first position and takes the later value.
    template <class... Args>
    static void add_member(Map<Value>& members, bool distinct, std::string_view name, Args&&... args)
    {
        if (distinct) {
            members.emplace_new(name, std::forward<Args>(args)...);
            return;
        }
        auto [slot, added] = members.emplace(name, std::forward<Args>(args)...);
        if (!added) {
            slot = Value(std::forward<Args>(args)...);
        }
    }

    // Calls build with the constructor arguments of the value that p stands for, so that the
    // value is built once, in its final place (a container is moved out of its stack).
    template <class Build>
    [[gnu::always_inline]] void build_from(const Pending& p, Build&& build)
    {
        switch (p.kind) {
        case Pending::Kind::Null: build(); break;
        case Pending::Kind::Bool: build(p.boolean); break;
        case Pending::Kind::Int: build(static_cast<int>(p.integer)); break;
        case Pending::Kind::Int64: build(p.integer64); break;
        case Pending::Kind::Double: build(p.real); break;
        case Pending::Kind::String: build(std::string_view(p.text, p.length)); break;
        case Pending::Kind::Container: build(std::move(s_.containers[p.container])); break;
        }
    }

    // The value that p stands for.
    Value take(const Pending& p)
    {
        Value value;
        build_from(p, [&](auto&&... args) { value = Value(std::forward<decltype(args)>(args)...); });
        return value;
    }

    // Replaces the children from first on by their finished container.
    void close(std::size_t first, Value&& container)
    {
        const OpenContainer started = s_.open.back();
        s_.open.pop_back();
        s_.pending.truncate(first);
        s_.names.truncate(started.nameCount);
        s_.containers.resize(started.containerCount);
        Pending& p = push(Pending::Kind::Container);
        p.container = s_.containers.size();
        s_.containers.push_back(std::move(container));
    }

    BuilderScratch& s_;
};

} // namespace

JsonParseOutcome build_value_from_json(const std::string& text, Value& out)
{
    thread_local BuilderScratch scratch;
    scratch.clear();
    const std::size_t bom = json_bom_length(text);
    // The copy ends in the text's NUL, where the reader stops as it would on the text itself.
    scratch.buffer.assign(text.c_str() + bom, text.size() - bom + 1);
    rapidjson::InsituStringStream stream(scratch.buffer.data());
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeapAllocator> reader;
    ValueBuilder builder(scratch);
    JsonDepthGuard<ValueBuilder, rapidjson::InsituStringStream> guard(
        builder, stream, json_text_may_hold_surrogates(std::string_view(text).substr(bom)));
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseDefaultFlags | rapidjson::kParseInsituFlag>(stream, guard);
    if (result.IsError()) {
        scratch.trim();
        if (guard.surrogate_in_string()) {
            return json_surrogate_failure(text, bom, guard.surrogate_offset());
        }
        return json_parse_failure(text, bom, result, guard.too_deep());
    }
    Value root = builder.take_root();
    out.swap(root);
    scratch.trim();
    JsonParseOutcome outcome;
    outcome.ok = true;
    return outcome;
}

} // namespace ZuvoSrv
