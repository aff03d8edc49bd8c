/*
 * Value is a tagged union: type_ names the live member of u_. Content is always constructed in u_
 * before type_ is set, so a throwing construction leaves nothing to destroy. Vector, Map and
 * Struct values nest other Values. Copying and destroying them recurses up to
 * kValueRecursionLevels levels and hands deeper subtrees to a work list, so the stack stays
 * bounded however deep a value is. Event, Message and Alarm are held through Boxed, a heap object
 * that is deep-copied. Mutating accessors convert the value to the asked-for type and discard its
 * content, while const accessors return shared static empties and never convert.
 */
#include "host/api/Value.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZuvoSrv {

// --- Boxed ---------------------------------------------------------------------------------

template <class T>
Boxed<T>::Boxed() : p_(std::make_unique<T>())
{
}
template <class T>
Boxed<T>::Boxed(const T& v) : p_(std::make_unique<T>(v))
{
}
template <class T>
Boxed<T>::Boxed(T&& v) : p_(std::make_unique<T>(std::move(v)))
{
}
// Copying allocates a new T from the other's object, so two Boxed never share one. The other must
// still hold an object.
template <class T>
Boxed<T>::Boxed(const Boxed& other) : p_(std::make_unique<T>(*other.p_))
{
}
template <class T>
Boxed<T>& Boxed<T>::operator=(const Boxed& other)
{
    // The new T is built before p_ is replaced, so a throwing copy leaves the old object in place.
    if (this != &other) {
        p_ = std::make_unique<T>(*other.p_);
    }
    return *this;
}
// Moving hands over the pointer, and the moved-from Boxed then holds none.
template <class T>
Boxed<T>::Boxed(Boxed&& other) noexcept = default;
template <class T>
Boxed<T>& Boxed<T>::operator=(Boxed&& other) noexcept = default;
template <class T>
Boxed<T>::~Boxed() = default;

// The members are defined only in this file, so these explicit instantiations are what other files
// link against. A Boxed of any further type needs its own line here.
template class Boxed<Event>;
template class Boxed<Message>;
template class Boxed<Alarm>;

// --- construction ------------------------------------------------------------------------

Value::Value(const char* text)
{
    // A null text builds nothing and leaves type_ at its initial value. Value(const std::string&),
    // by contrast, always makes a String.
    if (text) {
        new (&u_.str) std::string(text);
        type_ = ValueType::String;
    }
}
Value::Value(const std::string& text) : type_(ValueType::String) { new (&u_.str) std::string(text); }
Value::Value(const String& text) : type_(ValueType::String) { new (&u_.str) std::string(text.str()); }
Value::Value(const Binary& b) : type_(ValueType::Binary) { new (&u_.bin) Binary(b); }
Value::Value(Binary&& b) noexcept : type_(ValueType::Binary) { new (&u_.bin) Binary(std::move(b)); }
Value::Value(const Event& e) : type_(ValueType::Event) { new (&u_.event) Boxed<Event>(e); }
Value::Value(const Message& m) : type_(ValueType::Message) { new (&u_.message) Boxed<Message>(m); }
Value::Value(const Alarm& a) : type_(ValueType::Alarm) { new (&u_.alarm) Boxed<Alarm>(a); }
// A type that set_type does not know leaves the value as set_type's reset left it.
Value::Value(ValueType type) { set_type(type); }

namespace {

// Levels of nested vectors, maps and structs that a copy or an end takes by recursion; deeper
// ones go through a work list.
constexpr std::size_t kValueRecursionLevels = 64;

bool is_value_container_type(ValueType type)
{
    return type == ValueType::Vector || type == ValueType::Map || type == ValueType::Struct;
}

} // namespace

Value::Value(const Value& other)
{
    // Containers never go through Value's own copy constructor child by child. copy_container
    // walks them with a bounded depth.
    if (is_value_container_type(other.type_)) {
        copy_container(other);
        return;
    }
    switch (other.type_) {
    case ValueType::String:
    case ValueType::Any: new (&u_.str) std::string(other.u_.str); break;
    case ValueType::Binary: new (&u_.bin) Binary(other.u_.bin); break;
    case ValueType::Event: new (&u_.event) Boxed<Event>(other.u_.event); break;
    case ValueType::Message: new (&u_.message) Boxed<Message>(other.u_.message); break;
    case ValueType::Alarm: new (&u_.alarm) Boxed<Alarm>(other.u_.alarm); break;
    // Every remaining type is one that release() does not destroy, so copying the union's scalar
    // storage is enough.
    default: u_.copy_scalar(other.u_); break;
    }
    // Set last: when a copy throws, this value holds nothing to destroy.
    type_ = other.type_;
}

void Value::copy_container(const Value& other)
{
    // A child deeper than kValueRecursionLevels is queued as a (source, destination) pair and
    // copied later with depth starting again at 0. For example, a chain of 200 nested vectors is
    // copied in four rounds: about 64 levels per round, with each round queueing the next.
    start_container(other.type_);
    try {
        std::vector<std::pair<const Value*, Value*>> later;
        copy_children(other, 0, later);
        while (!later.empty()) {
            const auto [from, to] = later.back();
            later.pop_back();
            // The queued pointers stay valid: sources are const, and each destination was reserved
            // in full before its children were made.
            to->copy_children(*from, 0, later);
        }
    } catch (...) {
        // What was copied so far is whole values: end it, so that the failed copy leaves nothing.
        reset();
        throw;
    }
}

// This value must already be started as an empty container of from's type. from is a Vector, Map
// or Struct; any other case takes the map branch.
void Value::copy_children(const Value& from, std::size_t depth, std::vector<std::pair<const Value*, Value*>>& later)
{
    // Children that hold no container are copied with the container's own copy in one go.
    const auto nested = [](const Value& child) { return is_value_container_type(child.type_); };
    // When no child is a container, one container assignment copies them all with no recursion at
    // all.
    if (from.type_ == ValueType::Vector) {
        const std::vector<Value>& items = from.u_.vec.items();
        if (std::none_of(items.begin(), items.end(), nested)) {
            u_.vec = from.u_.vec;
            return;
        }
    } else {
        const auto& entries = from.u_.map.entries();
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return nested(entry.value); })) {
            u_.map = from.u_.map;
            return;
        }
    }
    // Otherwise every child is made in its final place, a container first as an empty one of its
    // type. The places stay where they are: room for all children is reserved first, and a
    // container is not changed after its children are made.
    auto fill = [&](const Value& child, Value& made) {
        if (!is_value_container_type(child.type_)) {
            return;
        }
        // At depth 63 the condition fails, so a child 64 levels below the call's start is queued,
        // not recursed into.
        if (depth + 1 < kValueRecursionLevels) {
            made.copy_children(child, depth + 1, later);
        } else {
            later.emplace_back(&child, &made);
        }
    };
    if (from.type_ == ValueType::Vector) {
        std::vector<Value>& items = u_.vec.items();
        items.reserve(from.u_.vec.size());
        for (const Value& child : from.u_.vec.items()) {
            const bool container = is_value_container_type(child.type_);
            // A container child is appended empty and filled in place. Copying it with Value's
            // copy constructor would start a fresh copy_container for each level and lose this
            // depth bound.
            Value& made = container ? items.emplace_back() : items.emplace_back(child);
            if (container) {
                made.start_container(child.type_);
            }
            fill(child, made);
        }
    } else {
        u_.map.reserve(from.u_.map.size());
        for (const auto& entry : from.u_.map.entries()) {
            const bool container = is_value_container_type(entry.value.type_);
            // Same as the vector branch, for Map and Struct alike.
            Value& made = container ? u_.map.emplace_new(entry.name) : u_.map.emplace_new(entry.name, entry.value);
            if (container) {
                made.start_container(entry.value.type_);
            }
            fill(entry.value, made);
        }
    }
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copy first: other may be a member of this value.
        Value copy(other);
        reset();
        take(copy);
    }
    return *this;
}

// Destroys the live member that type_ names but leaves type_ as it was.
void Value::release() noexcept
{
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: u_.str.~basic_string(); break;
    case ValueType::Vector:
    case ValueType::Map:
    case ValueType::Struct: release_container(); break;
    case ValueType::Binary: u_.bin.~Binary(); break;
    case ValueType::Event: u_.event.~Boxed(); break;
    case ValueType::Message: u_.message.~Boxed(); break;
    case ValueType::Alarm: u_.alarm.~Boxed(); break;
    default: break;
    }
}

void Value::release_container() noexcept
{
    // The nested containers are ended first, bottom up, so that the container's own destructor
    // meets no container among its children.
    std::vector<Value> later;
    // Afterwards no child of this container holds a container; each one was ended in place or
    // moved into later.
    end_nested(0, later);
    if (type_ == ValueType::Vector) {
        u_.vec.~Vector();
    } else {
        u_.map.~Map();
    }
    // Each queued value is a container moved out at the depth limit. It is flattened the same way,
    // possibly queueing more, and destroyed at the end of its iteration, so the loop ends once
    // nothing more is queued.
    while (!later.empty()) {
        Value next(std::move(later.back()));
        later.pop_back();
        next.end_nested(0, later);
        // next ends here; its children hold no containers any more.
    }
}

void Value::end_nested(std::size_t depth, std::vector<Value>& later) noexcept
{
    auto endChild = [&](Value& child) {
        if (!is_value_container_type(child.type_)) {
            return;
        }
        if (depth + 1 >= kValueRecursionLevels) {
            // Past the depth limit the child is moved to the work list instead of recursed into.
            try {
                later.emplace_back(std::move(child)); // leaves child null
                return;
            } catch (...) {
                // No room for the list: this one is ended by recursion after all.
            }
        }
        // The child's own children are flattened first, so its container destructor meets only
        // non-containers.
        child.end_nested(depth + 1, later);
        if (child.type_ == ValueType::Vector) {
            child.u_.vec.~Vector();
        } else {
            child.u_.map.~Map();
        }
        // The container member was destroyed by hand, so the child is marked Null with zeroed
        // storage. A later release() or destructor then has nothing left to destroy in it.
        child.type_ = ValueType::Null;
        child.u_.i64 = 0;
    };
    if (type_ == ValueType::Vector) {
        for (Value& child : u_.vec.items()) {
            endChild(child);
        }
    } else {
        for (auto it = u_.map.begin(); it != u_.map.end(); ++it) {
            endChild(*it);
        }
    }
}

void Value::set_type(ValueType type)
{
    reset();
    // The new content is built before type_ names it: when building throws, the value is null.
    switch (type) {
    case ValueType::Null:
    case ValueType::Bool:
    case ValueType::Int:
    case ValueType::Double:
    // Scalar types construct nothing here, and their storage keeps whatever reset() left.
    case ValueType::Int64: break;
    case ValueType::String:
    case ValueType::Any: new (&u_.str) std::string(); break;
    case ValueType::Vector: new (&u_.vec) Vector<Value>(); break;
    case ValueType::Map:
    case ValueType::Struct: new (&u_.map) Map<Value>(); break;
    case ValueType::Binary: new (&u_.bin) Binary(); break;
    // DateTime and TimeSpan start at 0 ns, which for DateTime is the 1970 epoch.
    case ValueType::DateTime: new (&u_.ts) Timestamp(); break;
    case ValueType::TimeSpan: new (&u_.span) Timespan(); break;
    case ValueType::Event: new (&u_.event) Boxed<Event>(); break;
    case ValueType::Message: new (&u_.message) Boxed<Message>(); break;
    case ValueType::Alarm: new (&u_.alarm) Boxed<Alarm>(); break;
    // An unknown type returns before type_ is set, so the value stays as reset() left it.
    default: return;
    }
    type_ = type;
}

// A null text replaces the value with Value(nullptr), which holds no String.
void Value::set(const char* text) { *this = Value(text); }
void Value::set(std::string_view text)
{
    // An existing String reuses its buffer. Every other type, Any included, is replaced by a new
    // value built from the text.
    if (type_ == ValueType::String) {
        u_.str.assign(text);
    } else {
        *this = Value(text);
    }
}
void Value::set(std::string&& text) { *this = Value(std::move(text)); }
// The bytes are copied into a new Binary, which replaces any previous content.
void Value::set(const void* data, size_t size) { *this = Value(Binary(data, size)); }

// --- reading -------------------------------------------------------------------------------

bool Value::empty() const
{
    // Only Null and empty texts, binaries and containers count as empty. An Int 0 or a false Bool
    // is not empty.
    switch (type_) {
    case ValueType::Null: return true;
    case ValueType::String:
    case ValueType::Any: return u_.str.empty();
    case ValueType::Binary: return u_.bin.empty();
    case ValueType::Vector: return u_.vec.empty();
    case ValueType::Map:
    case ValueType::Struct: return u_.map.empty();
    default: return false;
    }
}

size_t Value::size() const
{
    // Null and all scalar types report size 0.
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: return u_.str.size();
    case ValueType::Binary: return u_.bin.size();
    case ValueType::Vector: return u_.vec.size();
    case ValueType::Map:
    case ValueType::Struct: return u_.map.size();
    default: return 0;
    }
}

void Value::reserve(size_t n)
{
    // For any other type nothing is reserved and the type is not changed.
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: u_.str.reserve(n); break;
    case ValueType::Binary: u_.bin.bytes().reserve(n); break;
    case ValueType::Vector: u_.vec.reserve(n); break;
    case ValueType::Map:
    case ValueType::Struct: u_.map.reserve(n); break;
    default: break;
    }
}

const char* Value::c_str() const
{
    // The result is never null: a value without text gives "".
    if (auto* s = text_if()) {
        return s->c_str();
    }
    return "";
}

std::string_view Value::text() const
{
    if (auto* s = text_if()) {
        return *s;
    }
    return {};
}

const Binary* Value::binary() const { return binary_if(); }

Value::operator std::vector<unsigned char>() const
{
    if (auto* b = binary_if()) {
        // The bytes are copied into the returned vector.
        return b->bytes();
    }
    return {};
}

Vector<Value>& Value::as_vector()
{
    // Any other type is converted and its content lost. For example, as_vector() on an Int 5
    // returns an empty vector, and the 5 is gone.
    if (type_ != ValueType::Vector) {
        set_type(ValueType::Vector);
    }
    return u_.vec;
}
const Vector<Value>& Value::as_vector() const
{
    // Const access never converts. A value of another type yields this shared empty vector.
    static const Vector<Value> empty;
    auto* v = vector_if();
    return v ? *v : empty;
}
Map<Value>& Value::as_map()
{
    // A Struct stays a Struct; only non-map types become a Map.
    if (type_ != ValueType::Map && type_ != ValueType::Struct) {
        set_type(ValueType::Map);
    }
    return u_.map;
}
const Map<Value>& Value::as_map() const
{
    static const Map<Value> empty;
    auto* m = map_if();
    return m ? *m : empty;
}

Event& Value::as_event()
{
    // Like as_vector(), this converts any other type and loses its content.
    if (type_ != ValueType::Event) {
        set_type(ValueType::Event);
    }
    return *u_.event;
}
const Event& Value::as_event() const
{
    static const Event empty;
    return type_ == ValueType::Event ? *u_.event : empty;
}
Message& Value::as_message()
{
    if (type_ != ValueType::Message) {
        set_type(ValueType::Message);
    }
    return *u_.message;
}
const Message& Value::as_message() const
{
    static const Message empty;
    return type_ == ValueType::Message ? *u_.message : empty;
}
Alarm& Value::as_alarm()
{
    if (type_ != ValueType::Alarm) {
        set_type(ValueType::Alarm);
    }
    return *u_.alarm;
}
const Alarm& Value::as_alarm() const
{
    static const Alarm empty;
    return type_ == ValueType::Alarm ? *u_.alarm : empty;
}

// clang-format off
template <> bool Value::get<bool>() const { return as_bool(); }
template <> int Value::get<int>() const { return as_int(); }
template <> int64_t Value::get<int64_t>() const { return as_int64(); }
template <> double Value::get<double>() const { return as_double(); }
template <> std::string Value::get<std::string>() const { return as_string(); }
// The pointer belongs to this value's string and is only valid while the value keeps that text; a
// non-text value gives "".
template <> const char* Value::get<const char*>() const { return c_str(); }
template <> Binary Value::get<Binary>() const { return as_binary(); }
template <> Timestamp Value::get<Timestamp>() const { return as_timestamp(); }
template <> Timespan Value::get<Timespan>() const { return as_timespan(); }
template <> Event Value::get<Event>() const { return as_event(); }
template <> Message Value::get<Message>() const { return as_message(); }
template <> Alarm Value::get<Alarm>() const { return as_alarm(); }
// clang-format on

// --- members and elements ------------------------------------------------------------------

Value& Value::insert(std::string_view name, Value value)
{
    // Only Null is converted to a Map. Any other non-map type throws, unlike as_map(), which
    // converts.
    if (type_ == ValueType::Null) {
        set_type(ValueType::Map);
    }
    auto* map = map_if();
    if (!map) {
        throw std::logic_error("Value::insert: the value is neither a map nor a struct");
    }
    return map->emplace(name, std::move(value)).first;
}

Value& Value::insert_or_update(std::string_view name, Value value)
{
    if (type_ == ValueType::Null) {
        set_type(ValueType::Map);
    }
    auto* map = map_if();
    if (!map) {
        throw std::logic_error("Value::insert_or_update: the value is neither a map nor a struct");
    }
    return map->add_or_update(name, std::move(value));
}

Value::vector_iterator Value::insert(const_vector_iterator pos, Value value)
{
    // The offset is taken before set_type() because the conversion changes begin_vector(). For a
    // Null value both iterators are default ones, so only a default pos gives offset 0.
    std::ptrdiff_t offset = pos.get() - begin_vector().get();
    if (type_ == ValueType::Null) {
        set_type(ValueType::Vector);
    }
    auto* vec = vector_if();
    if (!vec) {
        throw std::logic_error("Value::insert: the value is not a vector");
    }
    // An offset equal to the size is allowed and appends at the end.
    if (offset < 0 || static_cast<size_t>(offset) > vec->size()) {
        throw std::out_of_range("Value::insert: position outside the vector");
    }
    return vec->insert(vec->begin() + offset, std::move(value));
}

Value& Value::append(Value value)
{
    // As with insert, Null becomes a Vector, and every other non-vector type throws.
    if (type_ == ValueType::Null) {
        set_type(ValueType::Vector);
    }
    auto* vec = vector_if();
    if (!vec) {
        throw std::logic_error("Value::append: the value is not a vector");
    }
    return vec->add(std::move(value));
}

Value* Value::find(std::string_view name)
{
    auto* map = map_if();
    return map ? map->get(name) : nullptr;
}
const Value* Value::find(std::string_view name) const
{
    auto* map = map_if();
    return map ? map->get(name) : nullptr;
}
Value* Value::find(size_t index)
{
    // A vector is indexed by element, and a Map or Struct by its entry position. Any other type
    // gives null.
    if (auto* vec = vector_if()) {
        return vec->get(index);
    }
    if (auto* map = map_if()) {
        auto* e = map->entry_at(index);
        return e ? &e->value : nullptr;
    }
    return nullptr;
}
const Value* Value::find(size_t index) const { return const_cast<Value*>(this)->find(index); }

Value::iterator Value::find_member(std::string_view name)
{
    auto* map = map_if();
    if (!map) {
        // A value without members gives end(), which for such a value is a default iterator.
        return end();
    }
    return map->begin() + static_cast<std::ptrdiff_t>(map->position(name));
}
Value::const_iterator Value::find_member(std::string_view name) const
{
    return const_cast<Value*>(this)->find_member(name);
}

// A null name, a missing member and a non-map value all yield the shared null value. The lookup
// never inserts and never throws.
const Value& Value::operator[](const char* name) const { return name ? (*this)[std::string_view(name)] : null_value(); }
const Value& Value::operator[](std::string_view name) const
{
    const Value* v = find(name);
    return v ? *v : null_value();
}

bool Value::remove(std::string_view name)
{
    auto* map = map_if();
    return map && map->remove(name);
}
Value::iterator Value::remove(const_iterator it)
{
    auto* map = map_if();
    // The bounds are checked by entry address, so an iterator that belongs to another value throws
    // out_of_range.
    if (!map || it.entry() < map->begin().entry() || it.entry() >= map->end().entry()) {
        throw std::out_of_range("Value::remove: iterator outside the members");
    }
    return map->remove(it);
}
Value::vector_iterator Value::remove(const_vector_iterator it)
{
    auto* vec = vector_if();
    if (!vec || it.get() < vec->begin().get() || it.get() >= vec->end().get()) {
        throw std::out_of_range("Value::remove: iterator outside the elements");
    }
    return vec->remove(it);
}
bool Value::remove_at(size_t index)
{
    if (auto* vec = vector_if()) {
        return vec->remove(index);
    }
    if (auto* map = map_if()) {
        // An index past the last entry reports false, not an exception.
        if (index >= map->size()) {
            return false;
        }
        map->remove(map->begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    return false;
}

Value::iterator Value::begin()
{
    auto* map = map_if();
    // For a value that is neither Map nor Struct, begin() and end() both return a default
    // iterator.
    return map ? map->begin() : iterator();
}
Value::iterator Value::end()
{
    auto* map = map_if();
    return map ? map->end() : iterator();
}
Value::const_iterator Value::begin() const { return const_cast<Value*>(this)->begin(); }
Value::const_iterator Value::end() const { return const_cast<Value*>(this)->end(); }
Value::vector_iterator Value::begin_vector()
{
    auto* vec = vector_if();
    return vec ? vec->begin() : vector_iterator();
}
Value::vector_iterator Value::end_vector()
{
    auto* vec = vector_if();
    return vec ? vec->end() : vector_iterator();
}
Value::const_vector_iterator Value::begin_vector() const { return const_cast<Value*>(this)->begin_vector(); }
Value::const_vector_iterator Value::end_vector() const { return const_cast<Value*>(this)->end_vector(); }

void Value::swap(Value& other) noexcept
{
    if (this == &other) {
        return;
    }
    // other's content is moved out first, so taking *this into other cannot overwrite content that
    // is still needed.
    Value held(std::move(other));
    other.take(*this);
    take(held);
}

const Value& Value::null_value()
{
    // Built once, on the first call, and shared by every lookup that misses.
    static const Value null;
    return null;
}

// --- order ---------------------------------------------------------------------------------

namespace {

template <class T>
int three_way(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// NaN equals NaN and sorts after every number; -0 equals +0.
int compare_doubles(double a, double b)
{
    // For example, compare(NaN, 1.0) is 1 and compare(NaN, NaN) is 0. For -0.0 and +0.0 neither is
    // less, so they compare 0.
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) {
        return na == nb ? 0 : (na ? 1 : -1);
    }
    return three_way(a, b);
}

template <class T>
int compare_objects(const T& a, const T& b)
{
    // Event, Message and Alarm are ordered by their own == and < operators.
    return a == b ? 0 : (a < b ? -1 : 1);
}

} // namespace

int Value::compare(const Value& a, const Value& b)
{
    if (a.type_ != b.type_) {
        // Different types are ordered by their enumerator values, not by content. An Int 5 and a
        // Double 1.0 are ordered by type alone.
        return three_way(static_cast<int>(a.type_), static_cast<int>(b.type_));
    }
    switch (a.type_) {
    case ValueType::Null: return 0;
    case ValueType::Bool: return three_way(a.u_.b, b.u_.b);
    case ValueType::Int: return three_way(a.u_.i32, b.u_.i32);
    case ValueType::Int64: return three_way(a.u_.i64, b.u_.i64);
    case ValueType::Double: return compare_doubles(a.u_.d, b.u_.d);
    case ValueType::String:
    case ValueType::Any: {
        int c = a.u_.str.compare(b.u_.str);
        // Bytes compare by char_traits, and the result is narrowed to -1, 0 or 1.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueType::Binary: return three_way(a.u_.bin, b.u_.bin);
    case ValueType::DateTime: return three_way(a.u_.ts, b.u_.ts);
    case ValueType::TimeSpan: return three_way(a.u_.span, b.u_.span);
    case ValueType::Vector: {
        const auto& x = a.u_.vec.items();
        const auto& y = b.u_.vec.items();
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            if (int c = compare(x[i], y[i])) {
                return c;
            }
        }
        // A shorter vector that matches the start of a longer one sorts first: [1, 2] < [1, 2, 3].
        return three_way(x.size(), y.size());
    }
    case ValueType::Map:
    case ValueType::Struct: {
        const auto& x = a.u_.map.entries();
        const auto& y = b.u_.map.entries();
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            // Entries are compared in their stored order, name first and then value. Two maps with
            // the same members in a different order can therefore compare unequal.
            int c = x[i].name.compare(y[i].name);
            if (c) {
                return c < 0 ? -1 : 1;
            }
            if (int d = compare(x[i].value, y[i].value)) {
                return d;
            }
        }
        return three_way(x.size(), y.size());
    }
    case ValueType::Event: return compare_objects(a.as_event(), b.as_event());
    case ValueType::Message: return compare_objects(a.as_message(), b.as_message());
    case ValueType::Alarm: return compare_objects(a.as_alarm(), b.as_alarm());
    }
    // Reached only for a type_ outside the listed enumerators, and such values compare equal.
    return 0;
}

// Both operators follow compare, so equality here is the total order's zero, with NaN equal to
// NaN.
bool operator==(const Value& a, const Value& b) { return Value::compare(a, b) == 0; }
bool operator<(const Value& a, const Value& b) { return Value::compare(a, b) < 0; }

} // namespace ZuvoSrv
