// Value: members and their order, elements, comparisons, copy and move, byte and text forms.
#include "host/api/ZuvoSrvExt.h"
#include "tests/host/SmallStackThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace value_test {

using namespace ZuvoSrv;

// Tests Value as a container and as a plain value. Maps and structs keep members in insertion
// order, with a hash index on large maps that must stay in step with removals. Vectors support
// indexed insert and remove, and missing members read as unset values. The order tests check that
// < and == form a total, transitive order across all types. The copy tests cover deep copies,
// moves that take the content, self-assignment, and swaps across all sixteen types. Copy, text
// output and destruction must not recurse once per level, and they run 100,000 levels deep on a
// small stack. The remaining tests cover bytes, set_type, time arithmetic, and the host pointer
// and objects freed through the host.
std::vector<std::string> names_of(const Value& v)
{
    std::vector<std::string> names;
    for (auto it = v.begin(); it != v.end(); ++it) {
        names.emplace_back(it.name());
    }
    return names;
}

// Runs on both Map and Struct, since both keep named members.
TEST(ValueMembers, KeepInsertionOrderAndTheFirstMember)
{
    for (ValueType type : {ValueType::Map, ValueType::Struct}) {
        Value v(type);
        v.insert("zeta", 1);
        v.insert("alpha", 2);
        // Inserting a name that is already present returns the existing member untouched, so
        // "zeta" stays 1 in its first place.
        Value& kept = v.insert("zeta", 3);
        EXPECT_EQ(kept, Value(1)) << "insert of an existing name keeps the existing member";
        // Replaces the value of "alpha" but keeps its position, as the order check below shows.
        v.insert_or_update("alpha", "two");
        v.insert("mid", true);
        EXPECT_EQ(names_of(v), (std::vector<std::string>{"zeta", "alpha", "mid"}));
        EXPECT_EQ(v["alpha"], Value("two")) << "insert_or_update replaces in place";
        EXPECT_EQ(v.type(), type);
        EXPECT_EQ(v.size(), 3u);
    }
}

TEST(ValueMembers, LookupsStayRightAcrossTheIndexThreshold)
{
    // Large maps keep a hash index; removals and renames must keep it in step.
    Value v(ValueType::Map);
    // Forty members, a count intended to pass the threshold at which the hash index is built.
    for (int i = 0; i < 40; ++i) {
        v.insert("k" + std::to_string(i), i);
    }
    EXPECT_TRUE(v.remove("k3"));
    EXPECT_FALSE(v.remove("k3"));
    EXPECT_EQ(v.find("k3"), nullptr);
    EXPECT_EQ(v["k39"], Value(39));
    // Removal shifts later members down by position: k0, k1, k2, k4 now sit at positions 0 to 3.
    EXPECT_EQ(*v.find(size_t{3}), Value(4)) << "position 3 now holds k4";
    // Removes k4 to k29, 26 members; 39 members were left after k3, so 13 remain.
    for (int i = 4; i < 30; ++i) {
        v.remove("k" + std::to_string(i));
    }
    EXPECT_EQ(v.size(), 13u);
    EXPECT_EQ(v["k30"], Value(30));
    // A name that was removed and inserted again goes to the end, not back to its old place.
    v.insert("k5", 500);
    EXPECT_EQ(names_of(v).back(), "k5");
    // The copy must answer lookups by name and compare equal, so the index state is carried over.
    Value copy = v;
    EXPECT_EQ(copy["k5"], Value(500));
    EXPECT_EQ(copy, v);
}

TEST(ValueMembers, AbsentMembersReadAsUnset)
{
    Value v(ValueType::Struct);
    v.insert("a", 1);
    EXPECT_FALSE(v["missing"].isset());
    EXPECT_FALSE(v[std::string("missing")]["deeper"].isset());
    // Indexes out of range, including negative ones, read as unset rather than failing.
    EXPECT_FALSE(v[5].isset());
    EXPECT_FALSE(v[-1].isset());
    EXPECT_EQ(v[0], Value(1)) << "[index] on a struct gives the member at that position";
    EXPECT_FALSE(Value(3)["a"].isset());
    EXPECT_EQ(Value(3).find("a"), nullptr);
    // A scalar has no members, so its member range is empty.
    EXPECT_EQ(Value(3).begin(), Value(3).end());
}

TEST(ValueMembers, RemoveByIteratorReturnsTheNext)
{
    Value v(ValueType::Map);
    v.insert("a", 1);
    v.insert("b", 2);
    v.insert("c", 3);
    // Removing by iterator returns the iterator of the member that followed, so a loop can keep
    // removing while it walks.
    auto next = v.remove(v.find_member("b"));
    EXPECT_STREQ(next.name(), "c");
    EXPECT_EQ(names_of(v), (std::vector<std::string>{"a", "c"}));
}

// Inserting into a scalar throws and leaves the value as it was; a Null value instead turns into
// the container the call needs.
TEST(ValueMembers, InsertIntoAScalarThrows)
{
    Value v(5);
    EXPECT_THROW(v.insert("a", 1), std::logic_error);
    EXPECT_THROW(v << Value(1), std::logic_error);
    EXPECT_EQ(v, Value(5));
    Value n;
    n.insert("a", 1);
    EXPECT_EQ(n.type(), ValueType::Map) << "a null value becomes a map";
    Value m;
    m << Value(1);
    EXPECT_EQ(m.type(), ValueType::Vector) << "a null value becomes a vector";
}

TEST(ValueElements, AppendInsertRemove)
{
    Value v;
    for (int i = 0; i < 5; ++i) {
        v << Value(i);
    }
    // 0 to 4, then "x" at position 2 gives 0,1,x,2,3,4; insert returns the iterator of the new
    // element.
    auto it = v.insert(v.begin_vector() + 2, Value("x"));
    EXPECT_EQ(*it, Value("x"));
    // Removing the first element returns the iterator of the next one, which holds 1.
    it = v.remove(v.begin_vector());
    EXPECT_EQ(*it, Value(1));
    std::vector<std::string> texts;
    for (auto e = v.begin_vector(); e != v.end_vector(); ++e) {
        texts.push_back(e->as_string());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "x", "2", "3", "4"}));
    // Removes "4", the last of five; a second call is out of range and returns false.
    EXPECT_TRUE(v.remove_at(4));
    EXPECT_FALSE(v.remove_at(4));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1], Value("x"));
    // The host container view: Vector::add and Map::add / get.
    Value s(ValueType::Struct);
    // A Struct takes the Map view, and add gives a slot that can be assigned.
    s.as_map().add("m") = Value(7);
    EXPECT_EQ(*s.as_map().get("m"), Value(7));
    EXPECT_EQ(s.as_map().get("x"), nullptr);
}

// 0.0 and -0.0 count as equal, and NaN equals NaN, unlike IEEE comparison, so that the order stays
// total.
TEST(ValueOrder, EqualValuesAreBothLessOrEqualAndGreaterOrEqual)
{
    const std::pair<Value, Value> equalPairs[] = {
        {Value(1), Value(1)},     {Value(0.0), Value(-0.0)}, {Value(std::nan("")), Value(std::nan(""))},
        {Value("a"), Value("a")}, {Value(), Value()},
    };
    for (const auto& [a, b] : equalPairs) {
        SCOPED_TRACE(a.as_string());
        EXPECT_TRUE(a <= b);
        EXPECT_TRUE(a >= b);
        EXPECT_FALSE(a > b);
        EXPECT_FALSE(a < b);
        EXPECT_TRUE(a == b);
    }
    // Same number in different types: not equal (type decides first).
    EXPECT_NE(Value(1), Value(1.0));
    // Type decides first, so equal numbers held in different types compare unequal and sort by
    // type.
    EXPECT_NE(Value(1), Value(int64_t{1}));
    EXPECT_LT(Value(true), Value(0)) << "bool (1) sorts before int (2)";
}

// Checks, over all pairs, that exactly one of <, > and == holds, and checks transitivity over all
// triples. With 28 values that is 784 pairs and 21,952 triples. The values include NaN, infinity,
// member order and name differences, and each kind of object.
TEST(ValueOrder, IsATotalOrderConsistentWithEquality)
{
    auto structOf = [](std::initializer_list<std::pair<const char*, Value>> m) {
        Value v(ValueType::Struct);
        for (const auto& [n, x] : m) {
            v.insert(n, x);
        }
        return v;
    };
    // clang-format off
    std::vector<Value> values = {
        Value(), Value(false), Value(true), Value(-5), Value(7), Value(-1.5), Value(std::nan("")),
        Value(std::numeric_limits<double>::infinity()), Value(""), Value("b"), Value("ab"),
        Value(int64_t{3}), Value(Timestamp(5)), Value(Timespan(-5)), Value(Binary()), Value(Binary("\x01", 1)),
        structOf({{"a", 1}}), structOf({{"a", 2}}), structOf({{"b", 1}}), structOf({{"a", 1}, {"b", 1}}),
        Value(ValueType::Map), Value(ValueType::Vector), Value(Message(Severity::Info, "m")),
        Value(Message(Severity::Error, "m")), Value(Alarm()), Value(Event()),
    };
    // clang-format on
    Value v1(ValueType::Vector);
    // Adds [1] and then [1, 2], so the order must rank a vector prefix against a longer vector.
    v1 << Value(1);
    values.push_back(v1);
    values.push_back(v1);
    values.back() << Value(2);
    for (const Value& a : values) {
        for (const Value& b : values) {
            // gt is b < a; if < and == are consistent, the three counts sum to exactly one.
            bool lt = a < b, gt = b < a, eq = a == b;
            EXPECT_EQ(int(lt) + int(gt) + int(eq), 1) << a.as_string() << " vs " << b.as_string();
            for (const Value& c : values) {
                if (lt && b < c) {
                    EXPECT_TRUE(a < c);
                }
            }
        }
    }
    // std::sort needs a strict weak order; a broken order could give an unsorted result or worse.
    std::sort(values.begin(), values.end());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

TEST(ValueOrder, MemberOrderCountsInEquality)
{
    // Maps with the same members in a different order are unequal, because equality follows member
    // order.
    Value a(ValueType::Map), b(ValueType::Map);
    a.insert("x", 1);
    a.insert("y", 2);
    b.insert("y", 2);
    b.insert("x", 1);
    EXPECT_NE(a, b);
    Value c = a;
    c.convert(ValueType::Struct);
    EXPECT_NE(a, c) << "Map and Struct are different types";
}

TEST(ValueCopyMove, CopiesAreDeepAndMovesTakeTheContent)
{
    Value original(ValueType::Struct);
    // insert returns a reference to the new member, so << appends "a" into the inner vector.
    original.insert("list", Value(ValueType::Vector)) << Value("a");
    original.insert("msg", Value(Message(Severity::Warning, "W", "D")));
    Value copy = original;
    copy.as_map().get("list")->as_vector().add(Value("b"));
    copy.as_map().get("msg")->as_message().set_name("X");
    EXPECT_EQ(original["list"].size(), 1u);
    EXPECT_STREQ(original["msg"].as_message().name(), "W");

    // The address of the first inner element, used to show that the move hands the content over
    // rather than copying it.
    const Value* firstElement = &*original.find("list")->begin_vector();
    Value moved = std::move(original);
    EXPECT_EQ(&*moved.find("list")->begin_vector(), firstElement) << "a move must not copy the elements";
    EXPECT_FALSE(original.isset()) << "a moved-from value is null"; // NOLINT(bugprone-use-after-move)

    Value self = moved;
    self = self; // self-assignment keeps the value
    EXPECT_EQ(self, moved);
    Value inner = moved;
    // The right-hand side lives inside inner; the assignment must take the member before it
    // releases inner's old content.
    inner = inner["list"]; // assigning a member of itself
    EXPECT_EQ(inner.type(), ValueType::Vector);
    EXPECT_EQ(inner[0], Value("a"));

    Value a(1), b("x");
    a.swap(b);
    EXPECT_EQ(a, Value("x"));
    EXPECT_EQ(b, Value(1));
}

// One value of every type, with content that lives on the heap where the type has any.
std::vector<Value> one_of_each_type()
{
    // One value for each of the sixteen types that set_type accepts, including containers that
    // hold other containers.
    Event event;
    event.set_name("event");
    Alarm alarm;
    alarm.set_id(7);
    Value any("text of a type not settled yet");
    any.convert(ValueType::Any);
    Value map(ValueType::Map);
    map.insert("a", Value("a member text longer than the inline buffer"));
    Value structure(ValueType::Struct);
    // The map is appended to the vector after its member was set, so the vector holds a nested
    // copy of it.
    structure.insert("list", Value(ValueType::Vector)) << Value(1) << Value("x") << map;
    // Returning structure["list"] copies the vector out of the struct, so the vector entry does
    // not alias the struct entry.
    return {Value(),
            Value(true),
            Value(-3),
            Value(2.5),
            Value("a text longer than fifteen bytes"),
            structure["list"],
            map,
            structure,
            Value(Binary("\x01\x02\x03", 3)),
            Value(int64_t{1} << 40),
            Value(Timestamp(123456789)),
            Value(Timespan(-5)),
            Value(event),
            Value(Message(Severity::Error, "M", "D")),
            Value(alarm),
            any};
}

// Runs over 16 × 16 = 256 pairs: each type is copied, moved, self-moved and swapped over each
// other type, so the code that frees or reuses old content is run for every combination.
TEST(ValueCopyMove, EveryTypeCopiesMovesAndSwapsOverEveryOther)
{
    const std::vector<Value> samples = one_of_each_type();
    for (const Value& a : samples) {
        for (const Value& b : samples) {
            SCOPED_TRACE(std::to_string(static_cast<int>(a.type())) + " over " +
                         std::to_string(static_cast<int>(b.type())));
            Value copy = b;
            copy = a;
            EXPECT_EQ(copy, a);
            Value moved = b;
            // A moved-from value must be Null, whatever type it held.
            moved = std::move(copy);
            EXPECT_EQ(moved, a);
            EXPECT_FALSE(copy.isset()); // NOLINT(bugprone-use-after-move)
            Value& same = moved;
            // A move onto itself must keep the value rather than free it.
            moved = std::move(same);
            EXPECT_EQ(moved, a) << "moving a value onto itself keeps it";
            Value other = b;
            swap(moved, other);
            EXPECT_EQ(moved, b);
            EXPECT_EQ(other, a);
            Value constructed(std::move(other));
            EXPECT_EQ(constructed, a);
            // set_type discards the content and leaves an empty value of the new type.
            constructed.set_type(b.type());
            EXPECT_EQ(constructed.type(), b.type());
        }
    }
}

TEST(ValueCopyMove, ScalarsAreHeldInline)
{
    // Scalars, times and small texts fit inside the value itself.
    static_assert(sizeof(Value) <= 64);
    // Nothrow moves let std::vector move Values when it grows instead of copying them.
    static_assert(std::is_nothrow_move_constructible_v<Value>);
    static_assert(std::is_nothrow_move_assignable_v<Value>);
}

// A chain of vectors and structs nested depth levels deep, each level holding a number before and
// a text after the next level; built without recursion.
Value nested_comb(std::size_t depth)
{
    // Built from the inside out, alternating vectors (even i) and structs (odd i), each with three
    // entries. For depth 2 the text is {"n":1,"next":[0,"leaf","after"],"s":"after"}.
    Value value("leaf");
    for (std::size_t i = 0; i < depth; ++i) {
        Value outer(i % 2 ? ValueType::Struct : ValueType::Vector);
        if (i % 2) {
            outer.insert("n", Value(static_cast<int>(i)));
            outer.insert("next", std::move(value));
            outer.insert("s", Value("after"));
        } else {
            outer.append(Value(static_cast<int>(i)));
            outer.append(std::move(value));
            outer.append(Value("after"));
        }
        value = std::move(outer);
    }
    return value;
}

// Whether the value is nested_comb(depth), read without recursion.
bool is_nested_comb(const Value& value, std::size_t depth)
{
    const Value* level = &value;
    // Walks from the outer level, numbered depth - 1, down to level 0, checking the kind of level,
    // its size, its number and its text at each step.
    for (std::size_t i = depth; i-- > 0;) {
        const bool structure = i % 2;
        if (level->type() != (structure ? ValueType::Struct : ValueType::Vector) || level->size() != 3) {
            return false;
        }
        const Value& number = structure ? (*level)["n"] : (*level)[0];
        const Value& after = structure ? (*level)["s"] : (*level)[2];
        if (number != Value(static_cast<int>(i)) || after != Value("after")) {
            return false;
        }
        level = structure ? &(*level)["next"] : &(*level)[1];
    }
    return *level == Value("leaf");
}

// The compact JSON text of nested_comb(depth), built without recursion.
std::string nested_comb_text(std::size_t depth)
{
    std::string text;
    // Writes the openings from the outer level inward, then "leaf", then the closings from the
    // inner level outward, the reverse order, so the brackets nest.
    for (std::size_t i = depth; i-- > 0;) {
        text += (i % 2 ? R"({"n":)" + std::to_string(i) + R"(,"next":)" : "[" + std::to_string(i) + ",");
    }
    text += R"("leaf")";
    for (std::size_t i = 0; i < depth; ++i) {
        text += (i % 2 ? R"(,"s":"after"})" : R"(,"after"])");
    }
    return text;
}

// Runs the deep work on the small stack from SmallStackThread.h; the values are destroyed before
// the lambda returns, so their ends are tested there too.
TEST(ValueCopyMove, DeepNestingCopiesWritesAndEndsOnASmallStack)
{
    // Copies, texts and ends of values go level by level without recursing once per level, so
    // nesting far deeper than recursion allows (a recursive copy failed at ten thousand levels
    // here) passes on a worker thread's stack.
    ZuvoSrv::testing::run_on_small_stack([] {
        // A depth far beyond what one stack frame per level could hold on this stack.
        constexpr std::size_t depth = 100'000;
        Value original = nested_comb(depth);
        Value copy(original);
        Value assigned;
        assigned = original;
        EXPECT_TRUE(is_nested_comb(copy, depth));
        EXPECT_TRUE(is_nested_comb(assigned, depth));
        // Changing the copy's outer level leaves the original at its three entries.
        copy.as_vector().add(Value("changed"));
        EXPECT_EQ(original.size(), 3u) << "the copy is deep";
        EXPECT_EQ(original.as_string(), nested_comb_text(depth));
    });
    // Shallow enough to compare: copies equal their original across the levels where the copy
    // changes from recursion to its work list.
    const Value comb = nested_comb(300);
    const Value copy = comb;
    EXPECT_EQ(copy, comb);
    EXPECT_EQ(copy.as_string(), nested_comb_text(300));
}

TEST(ValueBytes, ByteConversion)
{
    // Casting to bytes gives the content only for a Binary; a String gives an empty vector.
    EXPECT_TRUE(static_cast<std::vector<unsigned char>>(Value(Binary())).empty());
    EXPECT_TRUE(static_cast<std::vector<unsigned char>>(Value("text")).empty());
    Value b;
    // set with a pointer and a length makes a Binary and keeps the leading zero byte.
    b.set("\x00\x01\x02", 3);
    EXPECT_EQ(b.type(), ValueType::Binary);
    EXPECT_EQ(static_cast<std::vector<unsigned char>>(b), (std::vector<unsigned char>{0, 1, 2}));
    Binary empty;
    // An empty Binary holds no buffer, so data() is null.
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(ValueBuild, SetTypeLeavesAnEmptyValue)
{
    const ValueType types[] = {ValueType::Null,   ValueType::Bool,    ValueType::Int,      ValueType::Double,
                               ValueType::String, ValueType::Vector,  ValueType::Map,      ValueType::Struct,
                               ValueType::Binary, ValueType::Int64,   ValueType::DateTime, ValueType::TimeSpan,
                               ValueType::Event,  ValueType::Message, ValueType::Alarm,    ValueType::Any};
    // Every type is reached from a String; only Null counts as unset.
    for (ValueType t : types) {
        Value v("something");
        v.set_type(t);
        EXPECT_EQ(v.type(), t);
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.isset(), t != ValueType::Null);
    }
    Value bad(1);
    // An unknown type number makes the value Null.
    bad.set_type(static_cast<ValueType>(99));
    EXPECT_EQ(bad.type(), ValueType::Null);
    // A null text pointer gives an unset value rather than an empty String.
    EXPECT_FALSE(Value(static_cast<const char*>(nullptr)).isset());
}

TEST(Time, FileTimeAndMilliseconds)
{
    // This file time is the 1970 origin, since it gives 0 ns, and one more file-time unit adds 100
    // ns.
    EXPECT_EQ(Timestamp::from_file_time(116444736000000000ULL).nanoseconds(), 0);
    EXPECT_EQ(Timestamp::from_file_time(116444736000000001ULL).nanoseconds(), 100);
    // 1601 lies before the earliest time of int64 nanoseconds since 1970 (1677): saturates.
    EXPECT_EQ(Timestamp::from_file_time(0).nanoseconds(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Timestamp::from_file_time(133000000000000000ULL).file_time(), 133000000000000000ULL);
    EXPECT_EQ(Timestamp::from_file_time(~0ULL).nanoseconds(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(Timestamp::from_milliseconds(-1).nanoseconds(), -1000000);
    // -1 ns floors to second -1, while a Timespan of -1,999,999 ns truncates towards zero to -1
    // ms.
    EXPECT_EQ(Timestamp(-1).seconds(), -1) << "seconds round towards negative infinity";
    EXPECT_EQ(Timespan(-1999999).milliseconds(), -1) << "timespan milliseconds truncate";
    EXPECT_GT(Timestamp::now().seconds(), 1700000000);
}

TEST(HostApi, InitializeApiStoresTheHost)
{
    // Expects no earlier call in this process to have set a host.
    EXPECT_EQ(host(), nullptr);
    // The pointer is only stored and compared, never dereferenced.
    auto* fake = reinterpret_cast<IZuvoSrvExtHost*>(0x1000);
    initialize_api(fake);
    EXPECT_EQ(host(), fake);
    // Clears the host again, so later tests see none.
    initialize_api(nullptr);
    EXPECT_EQ(host(), nullptr);
}

TEST(HostApi, LocalizablesAreFreedThroughTheHostsDelete)
{
    ILocalizable* m = new Message(Severity::Info, "n", "d");
    m->parameters().insert("0", 1);
    EXPECT_STREQ(m->name(), "n");
    EXPECT_EQ(m->severity(), Severity::Info);
    delete m; // IObject::operator delete; ASan reports any mismatch
    // ResultPair carries a result code and an optional text; the default pair has no text.
    ResultPair r(HMI_E_INVALID_PARAMETER, "bad");
    EXPECT_EQ(r.result(), 269);
    EXPECT_STREQ(r.text(), "bad");
    EXPECT_FALSE(ResultPair().has_text());
}

} // namespace value_test
