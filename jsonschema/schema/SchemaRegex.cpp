#include "jsonschema/schema/SchemaRegex.h"

#include "jsonschema/schema/SchemaExceptions.h"

#include <boost/regex.hpp>

#include <unordered_map>

namespace ZuvoSrv {

namespace {

// Compiled expressions of this thread, by pattern text. Schemas use few distinct patterns, so
// the cache is simply emptied when it grows past its bound. Per thread, so no lock is taken
// and no compiled expression is shared between threads.
const boost::regex& compiled_expression(const std::string& pattern)
{
    constexpr std::size_t maxCachedExpressions = 256;
    thread_local std::unordered_map<std::string, boost::regex> cache;
    if (auto found = cache.find(pattern); found != cache.end()) return found->second;
    boost::regex expression(pattern, boost::regex::ECMAScript); // throws on a bad pattern
    if (cache.size() >= maxCachedExpressions) cache.clear();
    return cache.emplace(pattern, std::move(expression)).first->second;
}

} // namespace

bool regex_search_text(const std::string& pattern, const std::string& subject, const std::string& path)
{
    if (subject.size() > maxRegexSubjectLength) throw general_exception(path, HMI_E_REGEX);
    try {
        return boost::regex_search(subject, compiled_expression(pattern));
    } catch (const std::runtime_error&) {
        // boost::regex_error: a bad expression, or a search that exceeded the library's
        // complexity or stack limits.
        throw general_exception(path, HMI_E_REGEX);
    }
}

bool regex_compiles(const std::string& pattern)
{
    if (pattern.size() > maxRegexSubjectLength) return false;
    try {
        const boost::regex expression(pattern, boost::regex::ECMAScript);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace ZuvoSrv
