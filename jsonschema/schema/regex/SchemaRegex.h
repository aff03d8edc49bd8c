// Regular-expression searches of the schema engine ("pattern", "patternProperties", formats):
// ECMA 262 patterns searched (not fully matched) over the code points of the text, and the budget
// of regular-expression work that bounds one validation.
#pragma once

#include "jsonschema/schema/exceptions/SchemaExceptions.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Longest subject text (and pattern) searched, in bytes; a longer one cannot be searched.
inline constexpr std::size_t maxRegexSubjectLength = 65536;

// The regular-expression work of one validation, counted in steps (a step is the matcher
// moving by one character). A validation may take regexStepsPerValidation steps plus
// regexStepsPerCharacter for every character it has searched so far (the text's length plus
// one), so its regex time grows with its input and no more.
inline constexpr std::uint64_t regexStepsPerValidation = 1'000'000;
inline constexpr std::uint64_t regexStepsPerCharacter = 200;

// The detail of the REGEX error when the budget is spent.
inline constexpr const char* regexBudgetSpentDetail = "the validation's budget of regular-expression steps is spent";

// True when the expression matches somewhere in the subject (anchors match at the ends of the
// text only). A pattern that is not ECMA 262 or that Boost.Regex cannot run, a subject or pattern
// longer than maxRegexSubjectLength, a search that Boost gives up (its complexity or memory
// limits) and a spent budget are failures with code 1555 "REGEX": inside a validation (a
// RegexBudgetScope) they throw RegexFailure, which ends the validation; elsewhere they throw
// general_exception (path, 1555).
bool regex_search_text(const std::string& pattern, const std::string& subject, const std::string& path);

// True when the text is an ECMA 262 regular expression (texts longer than
// maxRegexSubjectLength are refused). Whether Boost.Regex can run it is not tested.
bool regex_compiles(const std::string& pattern);

// One validation's regular-expression budget. The outermost scope on a thread owns the budget;
// scopes opened inside it (validations nested in a validation) share it.
class RegexBudgetScope {
public:
    RegexBudgetScope();
    ~RegexBudgetScope();
    RegexBudgetScope(const RegexBudgetScope&) = delete;
    RegexBudgetScope& operator=(const RegexBudgetScope&) = delete;

    bool outermost() const { return outer_ == nullptr; }

    // Steps granted so far and steps taken (of the shared budget).
    std::uint64_t allowance = regexStepsPerValidation;
    std::uint64_t spent = 0;

private:
    RegexBudgetScope* outer_;
};

// A regular expression that could not be evaluated inside a validation. It is no
// general_exception, so that no combinator, "not", "if" or "contains" takes it for a value that
// does not match; the outermost validation reports `error`.
struct RegexFailure {
    general_exception error;
};

// Regular-expression work done on this thread since it started (for tests and benchmarks).
struct RegexWork {
    std::uint64_t searches = 0;
    std::uint64_t steps = 0;
};
RegexWork regex_work_of_this_thread();

} // namespace ZuvoSrv
