// Value: the host's dynamic value, the currency of every request, configuration read and schema.
// Scalars are held inline (no heap allocation); containers own their elements.
#pragma once

#include "host/api/Binary.h"
#include "host/api/Containers.h"
#include "host/api/String.h"
#include "host/api/Time.h"
#include "host/api/ValueType.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvoSrv {

class Event;
class Message;
class Alarm;
class Value;

// Options of Value::convert and Value::to_string.
enum class ConvertFlags : unsigned {
    None = 0,
    // Int64 to text gives the base64 text of its 8 bytes in little-endian order (12 characters
    // ending in "="), the form the schema engine uses; otherwise decimal text.
    Int64AsBase64 = 1,
};

// Owns one T on the heap and copies it deeply; used for the rarely used large payloads
// (events, messages, alarms) so that they do not widen every Value.
template <class T>
class Boxed {
public:
    Boxed();
    explicit Boxed(const T& v);
    explicit Boxed(T&& v);
    Boxed(const Boxed& other);
    // Out of line like the destructor, so that Value's inline moves never need a complete T.
    Boxed(Boxed&& other) noexcept;
    Boxed& operator=(const Boxed& other);
    Boxed& operator=(Boxed&& other) noexcept;
    ~Boxed();
    T& operator*() const { return *p_; }
    T* operator->() const { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

// The host's dynamic value; see ValueType for the kinds. Map and Struct keep their members in
// insertion order; inserting a name that exists keeps the existing member.
//
// A Value is not synchronised: several threads may read one Value, a writer needs exclusive
// access. References to members and elements are invalidated by insertions and removals in
// the same container.
class Value {
public:
    using iterator = Iterator<Value>;
    using const_iterator = Iterator<const Value>;
    using vector_iterator = VectorIterator<Value>;
    using const_vector_iterator = VectorIterator<const Value>;

    // --- build ---------------------------------------------------------------------------
    Value() noexcept = default;
    Value(bool v) noexcept : type_(ValueType::Bool) { u_.b = v; }
    Value(int v) noexcept : type_(ValueType::Int) { u_.i32 = static_cast<int32_t>(v); }
    Value(int64_t v) noexcept : type_(ValueType::Int64) { u_.i64 = v; }
    Value(long long v) noexcept : type_(ValueType::Int64) { u_.i64 = static_cast<int64_t>(v); }
    Value(double v) noexcept : type_(ValueType::Double) { u_.d = v; }
    // A null pointer gives a null Value.
    Value(const char* text);
    Value(const std::string& text);
    Value(std::string&& text) noexcept : type_(ValueType::String) { new (&u_.str) std::string(std::move(text)); }
    Value(std::string_view text) : type_(ValueType::String) { new (&u_.str) std::string(text); }
    Value(const String& text);
    Value(Timestamp t) noexcept : type_(ValueType::DateTime) { new (&u_.ts) Timestamp(t); }
    Value(Timespan t) noexcept : type_(ValueType::TimeSpan) { new (&u_.span) Timespan(t); }
    Value(const Binary& b);
    Value(Binary&& b) noexcept;
    Value(const Event& e);
    Value(const Message& m);
    Value(const Alarm& a);
    // An empty value of the type (as set_type).
    explicit Value(ValueType type);

    Value(const Value& other);
    // Moving and destroying are inline: containers of values do them for every element, and
    // for the scalars they are a plain copy.
    Value(Value&& other) noexcept { take(other); }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other) {
            // Move out first: other may be a member of this value.
            Value taken(std::move(other));
            reset();
            take(taken);
        }
        return *this;
    }
    ~Value() { destroy_content(); }

    // Pointers other than C texts would otherwise turn into bool.
    Value(const void*) = delete;

    // Leaves an empty value of the type: false, 0, "", no elements, no members, no bytes,
    // the epoch, a zero timespan, an empty event, message or alarm. A number that is not a
    // value type gives Null.
    void set_type(ValueType type);

    void set(bool v) { *this = Value(v); }
    void set(int v) { *this = Value(v); }
    void set(int64_t v) { *this = Value(v); }
    void set(long long v) { *this = Value(v); }
    void set(double v) { *this = Value(v); }
    void set(const char* text);
    void set(std::string_view text);
    void set(const std::string& text) { set(std::string_view(text)); }
    void set(std::string&& text);
    void set(const Binary& b) { *this = Value(b); }
    void set(Binary&& b) { *this = Value(std::move(b)); }
    // Copies size bytes into a Binary value.
    void set(const void* data, size_t size);
    void set(Timestamp t) { *this = Value(t); }
    void set(Timespan t) { *this = Value(t); }
    void set(const Event& e) { *this = Value(e); }
    void set(const Message& m) { *this = Value(m); }
    void set(const Alarm& a) { *this = Value(a); }
    void set(const Value& v) { *this = v; }
    void set(Value&& v) { *this = std::move(v); }

    // Converts in place to the type when the conversion table allows it and returns true;
    // otherwise the value is left unchanged and the result is false. Callers read type()
    // afterwards. The table is in host/README.md.
    bool convert(ValueType type, ConvertFlags flags = ConvertFlags::None);

    // --- read ----------------------------------------------------------------------------
    ValueType type() const { return type_; }
    bool is(ValueType t) const { return type_ == t; }
    // False for Null only.
    bool isset() const { return type_ != ValueType::Null; }
    // True for Null and for an empty text, binary, vector, map or struct.
    bool empty() const;
    // Elements of a vector, members of a map or struct, bytes of a text or binary; 0 otherwise.
    size_t size() const;
    // Empties the value and keeps its type (as set_type with the current type).
    void clear() { set_type(type_); }
    // Reserves room for n elements (vector), members (map, struct) or bytes (text, binary).
    void reserve(size_t n);

    // Readings: the value converted to the type as convert() would (the value itself is not
    // changed); a conversion that fails gives the type's empty value.
    bool as_bool() const;
    int32_t as_int() const;
    int64_t as_int64() const;
    double as_double() const;
    std::string as_string(ConvertFlags flags = ConvertFlags::None) const;
    Binary as_binary() const;
    Timestamp as_timestamp() const;
    Timespan as_timespan() const;

    // The text of a String or Any value, "" for every other type; never null.
    const char* c_str() const;
    // The text of a String or Any value without a copy; empty for every other type.
    std::string_view text() const;
    // The bytes of a Binary value, null for every other type.
    const Binary* binary() const;

    // Access to the container or object held. The non-const forms turn a value of another
    // type into an empty one of the requested type first; the const forms give a shared
    // empty object when the type differs.
    Vector<Value>& as_vector();
    const Vector<Value>& as_vector() const;
    // Map and Struct both hold a Map; a value of neither type becomes a Map.
    Map<Value>& as_map();
    const Map<Value>& as_map() const;
    Event& as_event();
    const Event& as_event() const;
    Message& as_message();
    const Message& as_message() const;
    Alarm& as_alarm();
    const Alarm& as_alarm() const;

    // get<T>(): the same readings by type: bool, int, int64_t, double, std::string,
    // const char*, Binary, Timestamp, Timespan, Event, Message, Alarm.
    template <class T>
    T get() const;

    // Text of the value (as_string); the byte copy of a Binary value (empty for other types).
    explicit operator std::string() const { return as_string(); }
    explicit operator std::vector<unsigned char>() const;

    // --- members and elements -------------------------------------------------------------
    // Inserts a member into a map or struct (a null value becomes a map first) and returns it.
    // When a member of that name exists it is kept unchanged and returned. On any other type
    // the call throws std::logic_error.
    Value& insert(std::string_view name, Value value);
    // As insert, but an existing member takes the new value (and keeps its position).
    Value& insert_or_update(std::string_view name, Value value);
    // Inserts an element into a vector before pos; returns an iterator to it.
    vector_iterator insert(const_vector_iterator pos, Value value);
    // Appends an element to a vector (a null value becomes a vector first); amortised O(1).
    // On any other type the call throws std::logic_error.
    Value& append(Value value);
    Value& operator<<(const Value& value)
    {
        append(value);
        return *this;
    }
    Value& operator<<(Value&& value)
    {
        append(std::move(value));
        return *this;
    }

    // The member of a map or struct, or null.
    Value* find(std::string_view name);
    const Value* find(std::string_view name) const;
    // The element of a vector or the member at that position of a map or struct, or null.
    Value* find(size_t index);
    const Value* find(size_t index) const;
    Value* find(int index) { return index < 0 ? nullptr : find(static_cast<size_t>(index)); }
    const Value* find(int index) const { return index < 0 ? nullptr : find(static_cast<size_t>(index)); }
    // Iterator to the member of that name, or end().
    iterator find_member(std::string_view name);
    const_iterator find_member(std::string_view name) const;

    // Read access by name or position; an unset (null) value when absent.
    const Value& operator[](const char* name) const;
    const Value& operator[](const std::string& name) const { return (*this)[std::string_view(name)]; }
    const Value& operator[](std::string_view name) const;
    template <std::integral I>
    const Value& operator[](I index) const
    {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0) {
                return null_value();
            }
        }
        const Value* v = find(static_cast<size_t>(index));
        return v ? *v : null_value();
    }

    // Removes a member; false when there is none of that name (or the value has no members).
    bool remove(std::string_view name);
    // Removes the member at it and returns the iterator after it.
    iterator remove(const_iterator it);
    // Removes the vector element at it and returns the iterator after it.
    vector_iterator remove(const_vector_iterator it);
    // Removes the element (vector) or member (map, struct) at that position.
    bool remove_at(size_t index);

    // Members of a map or struct in order; an empty range for every other type.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    // Elements of a vector; an empty range for every other type.
    vector_iterator begin_vector();
    vector_iterator end_vector();
    const_vector_iterator begin_vector() const;
    const_vector_iterator end_vector() const;

    void swap(Value& other) noexcept;
    friend void swap(Value& a, Value& b) noexcept { a.swap(b); }

    // --- order -----------------------------------------------------------------------------
    // Equal: same type and same content (members compared in order). operator< is a total
    // order: by type number first, then by content (README).
    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
    friend bool operator<(const Value& a, const Value& b);
    friend bool operator<=(const Value& a, const Value& b) { return !(b < a); }
    friend bool operator>(const Value& a, const Value& b) { return b < a; }
    friend bool operator>=(const Value& a, const Value& b) { return !(a < b); }

    // The text of a value: see the conversion table (ISO 8601 for times, base64 for binary,
    // compact JSON for vectors, maps and structs).
    std::string to_string(ConvertFlags flags = ConvertFlags::None) const { return as_string(flags); }

    // Three-way comparison in the order of operator<: negative, 0 or positive.
    static int compare(const Value& a, const Value& b);

    // A shared null value (for "absent" answers).
    static const Value& null_value();

private:
    // Holds the content; the member in use follows from type_: Map and Struct share map, String
    // and Any share str. The scalars need no construction or destruction.
    union Storage {
        Storage() noexcept : i64(0) {}
        ~Storage() {}
        // Copies the bytes of a scalar (every scalar fits in the first 8 bytes).
        void copy_scalar(const Storage& other) noexcept { std::memcpy(static_cast<void*>(this), &other, 8); }

        bool b;
        int32_t i32;
        double d;
        int64_t i64;
        Timestamp ts;
        Timespan span;
        std::string str;
        Vector<Value> vec;
        Map<Value> map;
        Binary bin;
        Boxed<Event> event;
        Boxed<Message> message;
        Boxed<Alarm> alarm;
    };

    // Whether values of the type own an object in the storage (the others are plain bytes).
    static constexpr bool owns_storage(ValueType t)
    {
        const auto n = static_cast<unsigned>(t);
        // String, Vector, Map, Struct, Binary; Event, Message, Alarm and Any are above 63.
        return n >= 64 || ((uint64_t{0x1F0} >> n) & 1u) != 0;
    }
    bool holds_text() const { return type_ == ValueType::String || type_ == ValueType::Any; }
    bool holds_map() const { return type_ == ValueType::Map || type_ == ValueType::Struct; }
    // The content of that kind, or null when the value holds another.
    const std::string* text_if() const { return holds_text() ? &u_.str : nullptr; }
    Vector<Value>* vector_if() { return type_ == ValueType::Vector ? &u_.vec : nullptr; }
    const Vector<Value>* vector_if() const { return type_ == ValueType::Vector ? &u_.vec : nullptr; }
    Map<Value>* map_if() { return holds_map() ? &u_.map : nullptr; }
    const Map<Value>* map_if() const { return holds_map() ? &u_.map : nullptr; }
    const Binary* binary_if() const { return type_ == ValueType::Binary ? &u_.bin : nullptr; }

    // Takes the content of other into this value, which holds nothing (null); other is left null.
    void take(Value& other) noexcept
    {
        type_ = other.type_;
        if (owns_storage(type_)) {
            move_storage(other);
        } else {
            u_.copy_scalar(other.u_);
        }
        other.type_ = ValueType::Null;
    }
    // Moves the owned content of other (of this value's type) into the unused storage and
    // destroys what is left in other.
    void move_storage(Value& other) noexcept;
    // Destroys the owned content; the value must be set to a new content or type Null after.
    void release() noexcept;
    // Copies and ends of vectors, maps and structs, which nest without limit: the levels near the
    // top are handled by recursion, deeper ones through a work list, so that no nesting depth
    // exhausts the stack.
    // Makes this value (null) a copy of the container other.
    void copy_container(const Value& other);
    // Makes this value (null) an empty vector, map or struct.
    void start_container(ValueType type) noexcept
    {
        if (type == ValueType::Vector) {
            new (&u_.vec) Vector<Value>();
        } else {
            new (&u_.map) Map<Value>();
        }
        type_ = type;
    }
    // Fills this empty container with copies of the children of from (of the same type), which
    // lies depth levels below the container being copied; deeper containers go to later.
    void copy_children(const Value& from, std::size_t depth, std::vector<std::pair<const Value*, Value*>>& later);
    // Ends the content of this vector, map or struct.
    void release_container() noexcept;
    // Ends the content of the containers among this container's children, which lies depth
    // levels below the one being ended; deeper containers are moved to later.
    void end_nested(std::size_t depth, std::vector<Value>& later) noexcept;
    // Ends the content without setting a new one (a text inline, the other owned kinds out of line).
    void destroy_content() noexcept
    {
        if (holds_text()) {
            u_.str.~basic_string();
        } else if (owns_storage(type_)) {
            release();
        }
    }
    // Leaves a null value.
    void reset() noexcept
    {
        destroy_content();
        type_ = ValueType::Null;
        u_.i64 = 0;
    }

    // The readings behind as_* and convert: nothing when the table has no conversion.
    std::optional<bool> read_bool() const;
    std::optional<int32_t> read_int() const;
    std::optional<int64_t> read_int64() const;
    std::optional<double> read_double() const;
    std::optional<Binary> read_binary() const;
    std::optional<Timestamp> read_timestamp() const;
    std::optional<Timespan> read_timespan() const;
    // Appends the text form; inside a container (json) texts are quoted JSON strings.
    void append_text(std::string& out, ConvertFlags flags, bool json) const;
    // Appends a vector, map or struct as compact JSON, without recursing once per level.
    void append_container_text(std::string& out, ConvertFlags flags) const;

    ValueType type_ = ValueType::Null;
    Storage u_;
};

inline void Value::move_storage(Value& other) noexcept
{
    // Moves the object into the storage here and ends the one left behind.
    const auto relocate = []<class T>(T& to, T& from) noexcept {
        new (&to) T(std::move(from));
        from.~T();
    };
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: relocate(u_.str, other.u_.str); break;
    case ValueType::Vector: relocate(u_.vec, other.u_.vec); break;
    case ValueType::Map:
    case ValueType::Struct: relocate(u_.map, other.u_.map); break;
    case ValueType::Binary: relocate(u_.bin, other.u_.bin); break;
    case ValueType::Event: relocate(u_.event, other.u_.event); break;
    case ValueType::Message: relocate(u_.message, other.u_.message); break;
    case ValueType::Alarm: relocate(u_.alarm, other.u_.alarm); break;
    default: break;
    }
}

template <>
bool Value::get<bool>() const;
template <>
int Value::get<int>() const;
template <>
int64_t Value::get<int64_t>() const;
template <>
double Value::get<double>() const;
template <>
std::string Value::get<std::string>() const;
template <>
const char* Value::get<const char*>() const;
template <>
Binary Value::get<Binary>() const;
template <>
Timestamp Value::get<Timestamp>() const;
template <>
Timespan Value::get<Timespan>() const;
template <>
Event Value::get<Event>() const;
template <>
Message Value::get<Message>() const;
template <>
Alarm Value::get<Alarm>() const;

} // namespace ZuvoSrv
