// orderBy: every specifier form checked against std::stable_sort with the comparison written out
// here, the companion numbers following the elements, random orders, and the PAGING errors.
#include "support/ordering/OrderBy.h"

#include "host/api/Message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace ZuvoSrv {
namespace order_by_test {

using Numbers = std::vector<std::uint64_t>;
using Less = std::function<bool(const Value&, const Value&)>;

// Moves each item into a new Vector in the given order; the items are taken by value so that the
// brace lists in the tests can be moved from.
Value vector_of(std::vector<Value> items)
{
    Value v(ValueType::Vector);
    for (Value& item : items) {
        v.append(std::move(item));
    }
    return v;
}

// Builds a test element: a Struct whose "name" and "age" members are each optional, so an element
// can lack either key, plus an "info" Map holding the rank and a one-element tags vector. The tag
// is "even" or "odd" by rank, so rank 3 gives tags ["odd"] and the default rank 0 gives ["even"].
Value person(std::optional<Value> name, std::optional<Value> age, int rank = 0)
{
    Value p(ValueType::Struct);
    if (name) {
        p.insert("name", *name);
    }
    if (age) {
        p.insert("age", *age);
    }
    Value info(ValueType::Map);
    info.insert("rank", rank);
    info.insert("tags", vector_of({Value(rank % 2 == 0 ? "even" : "odd")}));
    p.insert("info", std::move(info));
    return p;
}

// The companion's starting state is 0..n-1, so after a reorder companion[i] names the input
// position of the element now at i.
Numbers identity(std::size_t n)
{
    Numbers numbers(n);
    std::iota(numbers.begin(), numbers.end(), std::uint64_t{0});
    return numbers;
}

// The member a test path reaches, looked up by hand: "info::rank" and "info::tags[0]" only.
const Value* member(const Value& element, const std::string& path)
{
    // find("info") is checked before its result is used, so an element without "info" gives
    // nullptr.
    if (path == "info::rank") {
        return element.find("info") ? element.find("info")->find("rank") : nullptr;
    }
    if (path == "info::tags[0]") {
        const Value* info = element.find("info");
        const Value* tags = info ? info->find("tags") : nullptr;
        return tags ? tags->find(std::size_t{0}) : nullptr;
    }
    // Any other path is read as a plain member of the element itself, so "height", which no
    // element has, gives nullptr for every element.
    return element.find(path);
}

// Key by key: present before missing, then by operator< in the key's direction.
Less by_members(std::vector<std::pair<std::string, bool>> keys)
{
    // The keys are captured by value so that the comparison stays usable after by_members returns.
    return [keys](const Value& a, const Value& b) {
        for (const auto& [path, descending] : keys) {
            const Value* x = member(a, path);
            const Value* y = member(b, path);
            // When exactly one side has the key, the side that has it sorts first in either
            // direction: a with a name against b without one returns true.
            if ((x != nullptr) != (y != nullptr)) {
                return x != nullptr;
            }
            // If both sides lack the key or both hold equal values, this key cannot decide and the
            // next key is tried.
            if (x == nullptr || *x == *y) {
                continue;
            }
            // Descending swaps the operands rather than negating the result, so equal keys stay
            // not-less both ways and keep their input order.
            return descending ? *y < *x : *x < *y;
        }
        // When every key ties, neither side is less, and std::stable_sort keeps the input order,
        // which the stability cases rely on.
        return false;
    };
}

// Plain Value ordering is the reference for vectors of scalars; the descending form only swaps the
// operands, so ties keep their order.
const Less ascending = [](const Value& a, const Value& b) { return a < b; };
const Less descending = [](const Value& a, const Value& b) { return b < a; };

TEST(OrderBy, SortsLikeStableSortAndTheCompanionFollows)
{
    const Value ints = vector_of({3, 1, 4, 1, 5, 9, 2, 6, 5, 3});
    // Doubles, ints, strings, a null, a bool and an int64 are mixed, so the expected order comes
    // from Value's operator< across types.
    const Value mixed = vector_of(
        {Value(2.5), Value(7), Value("b"), Value(), Value(-1), Value("a"), Value(2.5), Value(true), Value(int64_t{4})});
    // Duplicated keys show stability; missing members and members of mixed types the fallbacks.
    const Value people = vector_of({
        person(Value("carol"), Value(35), 1),
        person(Value("alice"), Value(30), 2),
        person(std::nullopt, Value(50), 3),
        person(Value("bob"), Value(25), 4),
        person(Value("alice"), Value(41), 5),
        person(Value("bob"), std::nullopt, 2),
        person(Value(17), Value(30), 1),
        person(Value("carol"), Value(35.5), 4),
        person(std::nullopt, std::nullopt, 6),
    });
    // Enough elements that an unstable sort would move equal ones.
    Value crowd(ValueType::Vector);
    // The name cycles through 'a', 'b', 'c' because (i*7)%3 runs 0, 1, 2, 0 and so on. Each name
    // is therefore shared by 20 elements and each rank (i%4) by 15, while the ages stay distinct,
    // so any reordering among equal keys would show.
    for (int i = 0; i < 60; ++i) {
        crowd.append(person(Value(std::string(1, static_cast<char>('a' + (i * 7) % 3))), Value(i), i % 4));
    }
    // The reference order for these messages compares their severity with >; no other field is
    // compared.
    const Value messages = vector_of({Value(Message(Severity::Warning, "w")), Value(Message(Severity::Error, "e")),
                                      Value(Message(Severity::Info, "i"))});
    // Each case pairs a specifier with the comparison std::stable_sort uses to build the expected
    // order. Words other than the descending forms (for example "by value", "x" or "up") sort
    // ascending, and the direction word matches in any letter case. A key may be a nested path
    // with "::" or an index.
    const struct {
        const char* label;
        const Value& values;
        std::string specifier;
        Less less;
    } cases[] = {
        {"ints ascending by default", ints, "ASC", ascending},
        {"ints, any other word ascending", ints, "by value", ascending},
        {"ints DESC", ints, "DESC", descending},
        {"ints desc", ints, "desc", descending},
        {"ints descending", ints, "descending", descending},
        {"mixed types by type, then value", mixed, "x", ascending},
        {"mixed types descending", mixed, "Desc", descending},
        {"one member", people, "name", by_members({{"name", false}})},
        {"one member descending", people, "name DESC", by_members({{"name", true}})},
        {"two members", people, "name, age DESC", by_members({{"name", false}, {"age", true}})},
        {"direction in any case", people, "age desc, name dEsC", by_members({{"age", true}, {"name", true}})},
        {"other direction words ascend", people, "age up, name", by_members({{"age", false}, {"name", false}})},
        {"nested member", people, "info::rank DESC, name", by_members({{"info::rank", true}, {"name", false}})},
        {"index in the path", people, "info::tags[0], age", by_members({{"info::tags[0]", false}, {"age", false}})},
        {"many equal keys keep their order", crowd, "name", by_members({{"name", false}})},
        {"many equal keys, descending", crowd, "info::rank DESC", by_members({{"info::rank", true}})},
        {"member nobody has", people, "height", by_members({{"height", false}})},
        {"message fields", messages, "severity DESC",
         [](const Value& a, const Value& b) { return a.as_message().severity() > b.as_message().severity(); }},
    };
    for (const auto& c : cases) {
        // The copy is sorted, so c.values stays intact both for building the expected order and
        // for checking the companion.
        Value values = c.values;
        Numbers companion = identity(values.size());
        // The companion is reordered in step with the vector, and each entry travels with its
        // element.
        const ResultPair result = apply_order_by(values, c.specifier, &companion);
        ASSERT_EQ(result.result(), HMI_E_SUCCESS) << c.label << ": " << result.text();

        // The expected order is built from the untouched input with the case's own comparison.
        std::vector<Value> expected(c.values.begin_vector(), c.values.end_vector());
        std::stable_sort(expected.begin(), expected.end(), c.less);
        EXPECT_EQ(std::vector<Value>(values.begin_vector(), values.end_vector()), expected) << c.label;
        // Each output element must equal the input element at the position its companion entry
        // names. For ints ascending, values[0] is 1 and c.values[companion[0]] must also be 1.
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], c.values[companion[i]]) << c.label << " at " << i;
        }
    }
}

TEST(OrderBy, NothingToOrderSucceedsUnchanged)
{
    // An empty vector succeeds even with a direction and without a companion.
    Value empty(ValueType::Vector);
    EXPECT_TRUE(apply_order_by(empty, "DESC").ok());
    EXPECT_EQ(empty.size(), 0U);

    Value ints = vector_of({2, 1});
    Numbers companion{7, 8};
    // An empty specifier reorders nothing and leaves the companion untouched, even though 7 and 8
    // are not valid positions for a two-element vector.
    EXPECT_TRUE(apply_order_by(ints, "", &companion).ok());
    EXPECT_EQ(ints, vector_of({2, 1}));
    EXPECT_EQ(companion, (Numbers{7, 8}));
}

TEST(OrderBy, FailuresLeaveVectorAndCompanionUnchanged)
{
    // All three people keep the default rank 0; the failure cases only need names and ages.
    Value people =
        vector_of({person(Value("b"), Value(2)), person(Value("a"), Value(1)), person(Value("c"), Value(3))});
    Value ints = vector_of({3, 1, 2});
    Value map(ValueType::Map);
    map.insert("a", 1);
    // One text covers several malformed keys: a path with an empty segment, an empty key after a
    // comma and a key that starts with a blank are all reported as a member that doesn't exist.
    const std::string missing =
        "A subsymbol used in the 'orderBy' specifier didn't exist for at least one element of the sequence";
    // The references share the vectors across cases, so each failure must leave its input as it
    // was. RAND() fails here when the specifier has more than one part, whether it is a key or a
    // direction, yet it succeeds when it is the only key or follows a single member. Several keys
    // over ints fail before any sorting takes place.
    const struct {
        const char* label;
        Value& values;
        std::string specifier;
        // A companion size that differs from the element count, such as 2 or 4 for 3 elements,
        // must be rejected before anything moves.
        std::size_t companionSize;
        std::string text;
    } cases[] = {
        {"a map", map, "a", 1, "'orderBy' specifier can only be applied to vectors. Got value of type Map"},
        {"two parts over ints", ints, "a, b", 3, "'orderBy' specifier with multiple values invalid for type Int"},
        {"RAND() as a direction", people, "name, age RAND()", 3, "RAND() is not supported"},
        {"rand() as a direction", people, "age DESC, name rand()", 3, "RAND() is not supported"},
        {"RAND() as one of several keys", people, "RAND(), name", 3, "RAND() is not supported"},
        {"malformed member path", people, "name::::x", 3, missing},
        {"empty key after a comma", people, "name, ", 3, missing},
        {"key starting with a blank", people, " name", 3, missing},
        {"companion too short", people, "name", 2,
         "The companion of the 'orderBy' sequence has 2 entries for 3 elements"},
        {"companion too long", ints, "DESC", 4, "The companion of the 'orderBy' sequence has 4 entries for 3 elements"},
    };
    for (const auto& c : cases) {
        const Value before = c.values;
        Numbers companion = identity(c.companionSize);
        const ResultPair result = apply_order_by(c.values, c.specifier, &companion);
        EXPECT_EQ(result.result(), HMI_E_PAGING) << c.label;
        EXPECT_STREQ(result.text(), c.text.c_str()) << c.label;
        // Both the vector and the companion are compared with their state before the call, so a
        // failure may not reorder either one partway.
        EXPECT_EQ(c.values, before) << c.label;
        EXPECT_EQ(companion, identity(c.companionSize)) << c.label;
    }
}

TEST(OrderBy, RandomOrderIsAPermutationThatTheCompanionFollows)
{
    Value ints(ValueType::Vector);
    for (int i = 0; i < 200; ++i) {
        // The values 0..49 each appear four times, so the shuffle also has to handle equal
        // elements.
        ints.append(i % 50);
    }
    // The eight people differ in name, age and rank, so any shuffle of them can be seen.
    Value people =
        vector_of({person(Value("a"), Value(1), 1), person(Value("b"), Value(2), 2), person(Value("c"), Value(3), 3),
                   person(Value("d"), Value(4), 4), person(Value("e"), Value(5), 5), person(Value("f"), Value(6), 6),
                   person(Value("g"), Value(7), 7), person(Value("h"), Value(8), 8)});
    const struct {
        Value& values;
        const char* specifier;
    } cases[] = {{ints, "RAND()"}, {ints, "rand() desc"}, {people, "name Rand()"}};
    // The cases cover RAND() alone, RAND() in lower case with a direction word, and RAND() after a
    // single member name.
    for (const auto& c : cases) {
        const Value before = c.values;
        // The same order three times in a row would mean no shuffle took place.
        bool moved = false;
        // At most three attempts are made, and the loop stops at the first one whose companion is
        // no longer 0..n-1.
        for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
            Value values = before;
            Numbers companion = identity(values.size());
            ASSERT_TRUE(apply_order_by(values, c.specifier, &companion).ok()) << c.specifier;
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(values[i], before[companion[i]]) << c.specifier;
            }
            Numbers sorted = companion;
            // A sorted companion equal to 0..n-1 proves it is a permutation, with no position lost
            // or repeated.
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, identity(values.size())) << c.specifier;
            moved = companion != identity(values.size());
        }
        EXPECT_TRUE(moved) << c.specifier;
    }

    Value values = ints;
    // shuffle_values works directly on an iterator range without a companion. The result must
    // differ in order from the input but hold the same elements, which sorting both sides shows.
    shuffle_values(values.begin_vector(), values.end_vector());
    std::vector<Value> a(values.begin_vector(), values.end_vector());
    std::vector<Value> b(ints.begin_vector(), ints.end_vector());
    EXPECT_NE(a, b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

} // namespace order_by_test
} // namespace ZuvoSrv
