// orderBy: parsing the specifier into sort keys, ordering an index list, then moving the
// elements (and the companion numbers) into that order.
#include "support/ordering/OrderBy.h"

#include "support/paths/SymbolPathTokenizer.h"
#include "support/strings/StringEdit.h"
#include "support/strings/StringSplit.h"
#include "support/strings/ValueTypeNames.h"
#include "support/valuepaths/ValuePaths.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>

namespace ZuvoSrv {
namespace {

// Used both for a path that cannot be parsed and for a lookup that throws while sorting.
constexpr const char* missingSubsymbolText =
    "A subsymbol used in the 'orderBy' specifier didn't exist for at least one element of the sequence";

struct SortKey {
    std::string path;
    bool descending = false;
};

// Only the text is upper-cased, so upperPart has to be given in upper case already.
bool contains_nocase(const std::string& text, std::string_view upperPart)
{
    return to_upper(text).find(upperPart) != std::string::npos;
}

bool is_structured(const Value& value)
{
    switch (value.type()) {
    case ValueType::Map:
    case ValueType::Struct:
    case ValueType::Event:
    case ValueType::Message:
    case ValueType::Alarm: return true;
    default: return false;
    }
}

ResultPair paging_error(std::string text) { return ResultPair(HMI_E_PAGING, std::move(text)); }

std::mt19937 seeded_generator()
{
    // A new generator seeded from the random device is made on every call.
    std::random_device device;
    return std::mt19937(device());
}

// Sort keys of the parts, or the error text of the first part that cannot be one. A member path
// that is not a valid symbol path would reach the whole element, so it counts as missing.
std::optional<std::string> parse_sort_keys(const std::vector<std::string>& parts, std::vector<SortKey>& keys)
{
    for (const std::string& part : parts) {
        // The first word is the member path and the second the direction; any further words are
        // ignored. "name DESC" gives the path "name", descending.
        const std::vector<std::string> words = split(part, " ");
        const std::string path = words.empty() ? std::string() : words[0];
        const bool hasDirection = words.size() > 1;
        // A RAND() part reaches this loop only when the specifier has more than one part; a single
        // RAND() part is shuffled before parsing.
        if (contains_nocase(path, "RAND()") || (hasDirection && contains_nocase(words[1], "RAND()"))) {
            return "RAND() is not supported";
        }
        if (path.empty() || !SymbolPathTokenizer(path.c_str()).is_valid()) {
            return missingSubsymbolText;
        }
        keys.push_back({path, hasDirection && contains_nocase(words[1], "DESC")});
    }
    return std::nullopt;
}

// Orders the indices of structured elements by the keys; each element's key values are looked up
// once.
void order_by_members(const Vector<Value>& elements, const std::vector<SortKey>& keys, std::vector<std::size_t>& order)
{
    const std::size_t keyCount = keys.size();
    // A flat table with one row per element and one column per key, so the comparator does no path
    // lookups. A lookup that throws does so before sorting starts, and the caller turns it into an
    // error.
    std::vector<std::optional<Value>> keyValues(elements.size() * keyCount);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        for (std::size_t k = 0; k < keyCount; ++k) {
            keyValues[i * keyCount + k] = value_at_path(keys[k].path, &elements[i]);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keyCount; ++k) {
            const std::optional<Value>& x = keyValues[a * keyCount + k];
            const std::optional<Value>& y = keyValues[b * keyCount + k];
            // A present value sorts before an absent one, for either direction; when both are
            // absent the next key decides.
            if (x.has_value() != y.has_value()) {
                return x.has_value();
            }
            if (!x.has_value()) {
                continue;
            }
            // Only operator< is used. Elements equal on every key return false, so stable_sort
            // keeps their original order.
            if (*x < *y) {
                return !keys[k].descending;
            }
            if (*y < *x) {
                return keys[k].descending;
            }
        }
        return false;
    });
}

void apply_order(Vector<Value>& elements, const std::vector<std::size_t>& order, std::vector<std::uint64_t>* companion)
{
    std::vector<Value> reordered;
    reordered.reserve(order.size());
    // order is a permutation of 0..n-1 from iota, so each element is moved exactly once.
    for (std::size_t index : order) {
        reordered.push_back(std::move(elements[index]));
    }
    elements.items().swap(reordered);
    if (companion != nullptr) {
        std::vector<std::uint64_t> numbers;
        numbers.reserve(order.size());
        for (std::size_t index : order) {
            numbers.push_back((*companion)[index]);
        }
        companion->swap(numbers);
    }
}

} // namespace

ResultPair apply_order_by(Value& values, const std::string& specifier, std::vector<std::uint64_t>* companion)
{
    if (!values.is(ValueType::Vector)) {
        return paging_error(std::string("'orderBy' specifier can only be applied to vectors. Got value of type ") +
                            value_type_display_name(values.type()));
    }
    Vector<Value>& elements = values.as_vector();
    // An empty specifier or vector returns success and leaves everything as it was.
    if (specifier.empty() || elements.empty()) {
        return ResultPair();
    }
    // The companion is read at every element's index; one of another length cannot follow.
    if (companion != nullptr && companion->size() != elements.size()) {
        return paging_error("The companion of the 'orderBy' sequence has " + std::to_string(companion->size()) +
                            " entries for " + std::to_string(elements.size()) + " elements");
    }
    const std::vector<std::string> parts = split(specifier, ", ");
    // Only the first element decides whether the vector is treated as structured.
    const bool structured = is_structured(elements[0]);
    if (parts.size() > 1 && !structured) {
        return paging_error(std::string("'orderBy' specifier with multiple values invalid for type ") +
                            value_type_display_name(elements[0].type()));
    }
    std::vector<std::size_t> order(elements.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // RAND() is honoured here only as the sole part; several parts over atomic elements were
    // already refused above.
    if (parts.size() == 1 && contains_nocase(parts[0], "RAND()")) {
        std::mt19937 generator = seeded_generator();
        std::shuffle(order.begin(), order.end(), generator);
    } else if (structured) {
        std::vector<SortKey> keys;
        if (std::optional<std::string> error = parse_sort_keys(parts, keys)) {
            return paging_error(std::move(*error));
        }
        // Nothing has been moved yet, so returning the error here leaves the vector and the
        // companion unchanged.
        try {
            order_by_members(elements, keys, order);
        } catch (const std::runtime_error&) {
            return paging_error(missingSubsymbolText);
        }
    } else {
        // Over atomic elements the part's text matters only for "DESC". Swapping the operands
        // reverses the order and keeps the sort stable.
        const bool descending = !parts.empty() && contains_nocase(parts[0], "DESC");
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return descending ? elements[b] < elements[a] : elements[a] < elements[b];
        });
    }
    apply_order(elements, order, companion);
    return ResultPair();
}

void shuffle_values(Value::vector_iterator first, Value::vector_iterator last)
{
    std::mt19937 generator = seeded_generator();
    std::shuffle(first, last, generator);
}

} // namespace ZuvoSrv
