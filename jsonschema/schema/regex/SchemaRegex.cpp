#include "jsonschema/schema/regex/SchemaRegex.h"

#include "jsonschema/schema/regex/EcmaPattern.h"
#include "support/encoding/Utf8Codec.h"

#include <boost/regex/icu.hpp>

#include <iterator>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ZuvoSrv {

namespace {

thread_local RegexBudgetScope* activeRegexScope = nullptr;
thread_local RegexWork regexWorkOfThread;

// Thrown by the step counter when the budget is spent; it never leaves this file.
struct RegexStepsSpent {};

// Steps of one search: the count goes on from what the budget has spent, up to its allowance.
struct RegexStepMeter {
    std::uint64_t steps;
    std::uint64_t limit;

    [[gnu::noinline, noreturn]] static void spent() { throw RegexStepsSpent{}; }
    void step()
    {
        if (++steps > limit) {
            spent();
        }
    }
};

// The text's code points as Boost walks them, every move counted.
class RegexStepIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = UChar32;
    using difference_type = std::ptrdiff_t;
    using pointer = const UChar32*;
    using reference = const UChar32&;

    RegexStepIterator() = default;
    RegexStepIterator(const UChar32* at, RegexStepMeter* meter) : at_(at), meter_(meter) {}

    reference operator*() const { return *at_; }
    pointer operator->() const { return at_; }
    reference operator[](difference_type n) const { return at_[n]; }

    // clang-format off
    RegexStepIterator& operator++() { ++at_; meter_->step(); return *this; }
    RegexStepIterator operator++(int) { RegexStepIterator was = *this; ++*this; return was; }
    RegexStepIterator& operator--() { --at_; meter_->step(); return *this; }
    RegexStepIterator operator--(int) { RegexStepIterator was = *this; --*this; return was; }
    RegexStepIterator& operator+=(difference_type n) { at_ += n; meter_->step(); return *this; }
    RegexStepIterator& operator-=(difference_type n) { at_ -= n; meter_->step(); return *this; }
    RegexStepIterator operator+(difference_type n) const { RegexStepIterator i = *this; return i += n; }
    RegexStepIterator operator-(difference_type n) const { RegexStepIterator i = *this; return i -= n; }
    difference_type operator-(const RegexStepIterator& other) const { return at_ - other.at_; }
    bool operator==(const RegexStepIterator& other) const { return at_ == other.at_; }
    auto operator<=>(const RegexStepIterator& other) const { return at_ <=> other.at_; }
    // clang-format on

private:
    const UChar32* at_ = nullptr;
    RegexStepMeter* meter_ = nullptr;
};

// A pattern read and compiled: the expression, or nothing when it cannot run.
struct CompiledRegex {
    std::optional<boost::u32regex> expression;
};

// Compiled patterns of this thread, by pattern text. Schemas use few distinct patterns, so the
// cache is simply emptied when it grows past its bound. Per thread, so no lock is taken and no
// compiled expression is shared between threads.
const CompiledRegex& compiled_regex(const std::string& pattern)
{
    constexpr std::size_t maxCachedExpressions = 256;
    thread_local std::unordered_map<std::string, CompiledRegex> cache;
    if (auto found = cache.find(pattern); found != cache.end()) {
        return found->second;
    }
    CompiledRegex compiled;
    const EcmaPattern ecma = translate_ecma_pattern(pattern);
    if (ecma.valid && ecma.runnable) {
        try {
            const std::vector<std::int32_t>& text = ecma.boostPattern;
            compiled.expression.emplace(text.data(), text.data() + text.size(), boost::regex_constants::perl);
        } catch (const std::runtime_error&) {
            // boost::regex_error: valid ECMA 262 that Boost cannot run (a lookbehind whose
            // length varies, for one).
            compiled.expression.reset();
        }
    }
    if (cache.size() >= maxCachedExpressions) {
        cache.clear();
    }
    return cache.emplace(pattern, std::move(compiled)).first->second;
}

// The code points of UTF-8 text; an invalid byte reads as U+FFFD.
void decode_subject(const std::string& subject, std::vector<UChar32>& out)
{
    out.clear();
    for (std::size_t pos = 0; pos < subject.size();) {
        char32_t c = 0;
        out.push_back(utf8::decode(subject, pos, c) ? static_cast<UChar32>(c) : 0xFFFD);
    }
}

[[noreturn]] void fail_regex(RegexBudgetScope* scope, const std::string& path, const std::string& detail = {})
{
    general_exception error(path, HMI_E_REGEX, detail);
    if (scope) {
        throw RegexFailure{std::move(error)};
    }
    throw error;
}

} // namespace

RegexBudgetScope::RegexBudgetScope() : outer_(activeRegexScope)
{
    if (!outer_) {
        activeRegexScope = this;
    }
}

RegexBudgetScope::~RegexBudgetScope()
{
    if (!outer_) {
        activeRegexScope = nullptr;
    }
}

RegexWork regex_work_of_this_thread() { return regexWorkOfThread; }

bool regex_search_text(const std::string& pattern, const std::string& subject, const std::string& path)
{
    RegexBudgetScope* const scope = activeRegexScope;
    ++regexWorkOfThread.searches;
    if (subject.size() > maxRegexSubjectLength || pattern.size() > maxRegexSubjectLength) {
        fail_regex(scope, path);
    }
    const CompiledRegex& compiled = compiled_regex(pattern);
    if (!compiled.expression) {
        fail_regex(scope, path);
    }

    thread_local std::vector<UChar32> text;
    decode_subject(subject, text);
    // Outside a validation the search has a budget of its own.
    const std::uint64_t grant = regexStepsPerCharacter * (text.size() + 1);
    std::uint64_t ownAllowance = regexStepsPerValidation;
    std::uint64_t ownSpent = 0;
    std::uint64_t& allowance = scope ? scope->allowance : ownAllowance;
    std::uint64_t& spent = scope ? scope->spent : ownSpent;
    allowance += grant;
    RegexStepMeter meter{spent, allowance};
    const std::uint64_t before = meter.steps;
    auto account = [&] {
        spent = std::min(meter.steps, allowance);
        regexWorkOfThread.steps += spent - before;
    };
    bool found = false;
    try {
        const UChar32* begin = text.data();
        found = boost::regex_search(RegexStepIterator(begin, &meter), RegexStepIterator(begin + text.size(), &meter),
                                    *compiled.expression, boost::match_default);
    } catch (const RegexStepsSpent&) {
        account();
        fail_regex(scope, path, regexBudgetSpentDetail);
    } catch (const std::runtime_error&) {
        // boost::regex_error: the search exceeded Boost's own complexity or memory limits.
        account();
        fail_regex(scope, path, "the search was given up");
    }
    account();
    return found;
}

bool regex_compiles(const std::string& pattern)
{
    if (pattern.size() > maxRegexSubjectLength) {
        return false;
    }
    return translate_ecma_pattern(pattern).valid;
}

} // namespace ZuvoSrv
