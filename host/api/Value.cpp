#include "host/api/Value.h"

#include "host/api/Alarm.h"
#include "host/api/Event.h"
#include "host/api/Message.h"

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
template <class T>
Boxed<T>::Boxed(const Boxed& other) : p_(std::make_unique<T>(*other.p_))
{
}
template <class T>
Boxed<T>& Boxed<T>::operator=(const Boxed& other)
{
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
}
template <class T>
Boxed<T>::Boxed(Boxed&& other) noexcept = default;
template <class T>
Boxed<T>& Boxed<T>::operator=(Boxed&& other) noexcept = default;
template <class T>
Boxed<T>::~Boxed() = default;

template class Boxed<Event>;
template class Boxed<Message>;
template class Boxed<Alarm>;

// --- construction ------------------------------------------------------------------------

Value::Value(const char* text)
{
    if (text) {
        type_ = ValueType::String;
        data_.emplace<std::string>(text);
    }
}
Value::Value(const std::string& text) : type_(ValueType::String), data_(std::in_place_type<std::string>, text) {}
Value::Value(std::string&& text) : type_(ValueType::String), data_(std::in_place_type<std::string>, std::move(text)) {}
Value::Value(std::string_view text) : type_(ValueType::String), data_(std::in_place_type<std::string>, text) {}
Value::Value(const String& text) : type_(ValueType::String), data_(std::in_place_type<std::string>, text.str()) {}
Value::Value(const Binary& b) : type_(ValueType::Binary), data_(std::in_place_type<Binary>, b) {}
Value::Value(Binary&& b) noexcept : type_(ValueType::Binary), data_(std::in_place_type<Binary>, std::move(b)) {}
Value::Value(const Event& e) : type_(ValueType::Event), data_(std::in_place_type<Boxed<Event>>, e) {}
Value::Value(const Message& m) : type_(ValueType::Message), data_(std::in_place_type<Boxed<Message>>, m) {}
Value::Value(const Alarm& a) : type_(ValueType::Alarm), data_(std::in_place_type<Boxed<Alarm>>, a) {}
Value::Value(ValueType type) { set_type(type); }

Value::Value(const Value& other) = default;
Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        // Copy first: other may be a member of this value.
        Value copy(other);
        swap(copy);
    }
    return *this;
}
Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Move out first: other may be a member of this value.
        Value taken(std::move(other));
        swap(taken);
    }
    return *this;
}

void Value::set_type(ValueType type)
{
    switch (type) {
    case ValueType::Bool: data_.emplace<bool>(false); break;
    case ValueType::Int: data_.emplace<int32_t>(0); break;
    case ValueType::Double: data_.emplace<double>(0.0); break;
    case ValueType::String:
    case ValueType::Any: data_.emplace<std::string>(); break;
    case ValueType::Vector: data_.emplace<Vector<Value>>(); break;
    case ValueType::Map:
    case ValueType::Struct: data_.emplace<Map<Value>>(); break;
    case ValueType::Binary: data_.emplace<Binary>(); break;
    case ValueType::Int64: data_.emplace<int64_t>(0); break;
    case ValueType::DateTime: data_.emplace<Timestamp>(); break;
    case ValueType::TimeSpan: data_.emplace<Timespan>(); break;
    case ValueType::Event: data_.emplace<Boxed<Event>>(); break;
    case ValueType::Message: data_.emplace<Boxed<Message>>(); break;
    case ValueType::Alarm: data_.emplace<Boxed<Alarm>>(); break;
    case ValueType::Null:
    default:
        type = ValueType::Null;
        data_.emplace<std::monostate>();
        break;
    }
    type_ = type;
}

void Value::set(const char* text) { *this = Value(text); }
void Value::set(std::string_view text)
{
    if (type_ == ValueType::String) {
        std::get<std::string>(data_).assign(text);
    } else {
        *this = Value(text);
    }
}
void Value::set(std::string&& text) { *this = Value(std::move(text)); }
void Value::set(const void* data, size_t size) { *this = Value(Binary(data, size)); }

// --- reading -------------------------------------------------------------------------------

bool Value::empty() const
{
    switch (type_) {
    case ValueType::Null: return true;
    case ValueType::String:
    case ValueType::Any: return std::get<std::string>(data_).empty();
    case ValueType::Binary: return std::get<Binary>(data_).empty();
    case ValueType::Vector: return std::get<Vector<Value>>(data_).empty();
    case ValueType::Map:
    case ValueType::Struct: return std::get<Map<Value>>(data_).empty();
    default: return false;
    }
}

size_t Value::size() const
{
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: return std::get<std::string>(data_).size();
    case ValueType::Binary: return std::get<Binary>(data_).size();
    case ValueType::Vector: return std::get<Vector<Value>>(data_).size();
    case ValueType::Map:
    case ValueType::Struct: return std::get<Map<Value>>(data_).size();
    default: return 0;
    }
}

void Value::reserve(size_t n)
{
    switch (type_) {
    case ValueType::String:
    case ValueType::Any: std::get<std::string>(data_).reserve(n); break;
    case ValueType::Binary: std::get<Binary>(data_).bytes().reserve(n); break;
    case ValueType::Vector: std::get<Vector<Value>>(data_).reserve(n); break;
    case ValueType::Map:
    case ValueType::Struct: std::get<Map<Value>>(data_).reserve(n); break;
    default: break;
    }
}

const char* Value::c_str() const
{
    if (auto* s = std::get_if<std::string>(&data_)) return s->c_str();
    return "";
}

std::string_view Value::text() const
{
    if (auto* s = std::get_if<std::string>(&data_)) return *s;
    return {};
}

const Binary* Value::binary() const { return std::get_if<Binary>(&data_); }

Value::operator std::vector<unsigned char>() const
{
    if (auto* b = std::get_if<Binary>(&data_)) return b->bytes();
    return {};
}

Vector<Value>& Value::as_vector()
{
    if (type_ != ValueType::Vector) set_type(ValueType::Vector);
    return std::get<Vector<Value>>(data_);
}
const Vector<Value>& Value::as_vector() const
{
    static const Vector<Value> empty;
    auto* v = std::get_if<Vector<Value>>(&data_);
    return v ? *v : empty;
}
Map<Value>& Value::as_map()
{
    if (type_ != ValueType::Map && type_ != ValueType::Struct) set_type(ValueType::Map);
    return std::get<Map<Value>>(data_);
}
const Map<Value>& Value::as_map() const
{
    static const Map<Value> empty;
    auto* m = std::get_if<Map<Value>>(&data_);
    return m ? *m : empty;
}

Event& Value::as_event()
{
    if (type_ != ValueType::Event) set_type(ValueType::Event);
    return *std::get<Boxed<Event>>(data_);
}
const Event& Value::as_event() const
{
    static const Event empty;
    auto* e = std::get_if<Boxed<Event>>(&data_);
    return e ? **e : empty;
}
Message& Value::as_message()
{
    if (type_ != ValueType::Message) set_type(ValueType::Message);
    return *std::get<Boxed<Message>>(data_);
}
const Message& Value::as_message() const
{
    static const Message empty;
    auto* m = std::get_if<Boxed<Message>>(&data_);
    return m ? **m : empty;
}
Alarm& Value::as_alarm()
{
    if (type_ != ValueType::Alarm) set_type(ValueType::Alarm);
    return *std::get<Boxed<Alarm>>(data_);
}
const Alarm& Value::as_alarm() const
{
    static const Alarm empty;
    auto* a = std::get_if<Boxed<Alarm>>(&data_);
    return a ? **a : empty;
}

// clang-format off
template <> bool Value::get<bool>() const { return as_bool(); }
template <> int Value::get<int>() const { return as_int(); }
template <> int64_t Value::get<int64_t>() const { return as_int64(); }
template <> double Value::get<double>() const { return as_double(); }
template <> std::string Value::get<std::string>() const { return as_string(); }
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
    if (type_ == ValueType::Null) set_type(ValueType::Map);
    auto* map = std::get_if<Map<Value>>(&data_);
    if (!map) throw std::logic_error("Value::insert: the value is neither a map nor a struct");
    return map->emplace(name, std::move(value)).first;
}

Value& Value::insert_or_update(std::string_view name, Value value)
{
    if (type_ == ValueType::Null) set_type(ValueType::Map);
    auto* map = std::get_if<Map<Value>>(&data_);
    if (!map) throw std::logic_error("Value::insert_or_update: the value is neither a map nor a struct");
    return map->add_or_update(name, std::move(value));
}

Value::vector_iterator Value::insert(const_vector_iterator pos, Value value)
{
    std::ptrdiff_t offset = pos.get() - begin_vector().get();
    if (type_ == ValueType::Null) set_type(ValueType::Vector);
    auto* vec = std::get_if<Vector<Value>>(&data_);
    if (!vec) throw std::logic_error("Value::insert: the value is not a vector");
    if (offset < 0 || static_cast<size_t>(offset) > vec->size())
        throw std::out_of_range("Value::insert: position outside the vector");
    return vec->insert(vec->begin() + offset, std::move(value));
}

Value& Value::append(Value value)
{
    if (type_ == ValueType::Null) set_type(ValueType::Vector);
    auto* vec = std::get_if<Vector<Value>>(&data_);
    if (!vec) throw std::logic_error("Value::append: the value is not a vector");
    return vec->add(std::move(value));
}

Value* Value::find(std::string_view name)
{
    auto* map = std::get_if<Map<Value>>(&data_);
    return map ? map->get(name) : nullptr;
}
const Value* Value::find(std::string_view name) const
{
    auto* map = std::get_if<Map<Value>>(&data_);
    return map ? map->get(name) : nullptr;
}
Value* Value::find(size_t index)
{
    if (auto* vec = std::get_if<Vector<Value>>(&data_)) return vec->get(index);
    if (auto* map = std::get_if<Map<Value>>(&data_)) {
        auto* e = map->entry_at(index);
        return e ? &e->value : nullptr;
    }
    return nullptr;
}
const Value* Value::find(size_t index) const { return const_cast<Value*>(this)->find(index); }

Value::iterator Value::find_member(std::string_view name)
{
    auto* map = std::get_if<Map<Value>>(&data_);
    if (!map) return end();
    return map->begin() + static_cast<std::ptrdiff_t>(map->position(name));
}
Value::const_iterator Value::find_member(std::string_view name) const
{
    return const_cast<Value*>(this)->find_member(name);
}

const Value& Value::operator[](const char* name) const { return name ? (*this)[std::string_view(name)] : null_value(); }
const Value& Value::operator[](std::string_view name) const
{
    const Value* v = find(name);
    return v ? *v : null_value();
}

bool Value::remove(std::string_view name)
{
    auto* map = std::get_if<Map<Value>>(&data_);
    return map && map->remove(name);
}
Value::iterator Value::remove(const_iterator it)
{
    auto* map = std::get_if<Map<Value>>(&data_);
    if (!map || it.entry() < map->begin().entry() || it.entry() >= map->end().entry())
        throw std::out_of_range("Value::remove: iterator outside the members");
    return map->remove(it);
}
Value::vector_iterator Value::remove(const_vector_iterator it)
{
    auto* vec = std::get_if<Vector<Value>>(&data_);
    if (!vec || it.get() < vec->begin().get() || it.get() >= vec->end().get())
        throw std::out_of_range("Value::remove: iterator outside the elements");
    return vec->remove(it);
}
bool Value::remove_at(size_t index)
{
    if (auto* vec = std::get_if<Vector<Value>>(&data_)) return vec->remove(index);
    if (auto* map = std::get_if<Map<Value>>(&data_)) {
        if (index >= map->size()) return false;
        map->remove(map->begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    return false;
}

Value::iterator Value::begin()
{
    auto* map = std::get_if<Map<Value>>(&data_);
    return map ? map->begin() : iterator();
}
Value::iterator Value::end()
{
    auto* map = std::get_if<Map<Value>>(&data_);
    return map ? map->end() : iterator();
}
Value::const_iterator Value::begin() const { return const_cast<Value*>(this)->begin(); }
Value::const_iterator Value::end() const { return const_cast<Value*>(this)->end(); }
Value::vector_iterator Value::begin_vector()
{
    auto* vec = std::get_if<Vector<Value>>(&data_);
    return vec ? vec->begin() : vector_iterator();
}
Value::vector_iterator Value::end_vector()
{
    auto* vec = std::get_if<Vector<Value>>(&data_);
    return vec ? vec->end() : vector_iterator();
}
Value::const_vector_iterator Value::begin_vector() const { return const_cast<Value*>(this)->begin_vector(); }
Value::const_vector_iterator Value::end_vector() const { return const_cast<Value*>(this)->end_vector(); }

void Value::swap(Value& other) noexcept
{
    std::swap(type_, other.type_);
    data_.swap(other.data_);
}

const Value& Value::null_value()
{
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
    bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return three_way(a, b);
}

template <class T>
int compare_objects(const T& a, const T& b)
{
    return a == b ? 0 : (a < b ? -1 : 1);
}

} // namespace

int Value::compare(const Value& a, const Value& b)
{
    if (a.type_ != b.type_) return three_way(static_cast<int>(a.type_), static_cast<int>(b.type_));
    switch (a.type_) {
    case ValueType::Null: return 0;
    case ValueType::Bool: return three_way(std::get<bool>(a.data_), std::get<bool>(b.data_));
    case ValueType::Int: return three_way(std::get<int32_t>(a.data_), std::get<int32_t>(b.data_));
    case ValueType::Int64: return three_way(std::get<int64_t>(a.data_), std::get<int64_t>(b.data_));
    case ValueType::Double: return compare_doubles(std::get<double>(a.data_), std::get<double>(b.data_));
    case ValueType::String:
    case ValueType::Any: {
        int c = std::get<std::string>(a.data_).compare(std::get<std::string>(b.data_));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case ValueType::Binary: return three_way(std::get<Binary>(a.data_), std::get<Binary>(b.data_));
    case ValueType::DateTime: return three_way(std::get<Timestamp>(a.data_), std::get<Timestamp>(b.data_));
    case ValueType::TimeSpan: return three_way(std::get<Timespan>(a.data_), std::get<Timespan>(b.data_));
    case ValueType::Vector: {
        const auto& x = std::get<Vector<Value>>(a.data_).items();
        const auto& y = std::get<Vector<Value>>(b.data_).items();
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i)
            if (int c = compare(x[i], y[i])) return c;
        return three_way(x.size(), y.size());
    }
    case ValueType::Map:
    case ValueType::Struct: {
        const auto& x = std::get<Map<Value>>(a.data_).entries();
        const auto& y = std::get<Map<Value>>(b.data_).entries();
        size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            int c = x[i].name.compare(y[i].name);
            if (c) return c < 0 ? -1 : 1;
            if (int d = compare(x[i].value, y[i].value)) return d;
        }
        return three_way(x.size(), y.size());
    }
    case ValueType::Event: return compare_objects(a.as_event(), b.as_event());
    case ValueType::Message: return compare_objects(a.as_message(), b.as_message());
    case ValueType::Alarm: return compare_objects(a.as_alarm(), b.as_alarm());
    }
    return 0;
}

bool operator==(const Value& a, const Value& b) { return Value::compare(a, b) == 0; }
bool operator<(const Value& a, const Value& b) { return Value::compare(a, b) < 0; }

} // namespace ZuvoSrv
