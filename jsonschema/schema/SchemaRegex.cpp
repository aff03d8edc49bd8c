#include "jsonschema/schema/SchemaRegex.h"

#include "jsonschema/schema/SchemaExceptions.h"

#include <boost/regex.hpp>

namespace ZuvoSrv {

bool regex_search_text(const std::string& pattern, const std::string& subject, const std::string& path) {
    if (subject.size() > maxRegexSubjectLength) throw general_exception(path, HMI_E_REGEX);
    try {
        const boost::regex expression(pattern, boost::regex::ECMAScript);
        return boost::regex_search(subject, expression);
    } catch (const std::runtime_error&) {
        // boost::regex_error: a bad expression, or a search that exceeded the library's
        // complexity or stack limits.
        throw general_exception(path, HMI_E_REGEX);
    }
}

bool regex_compiles(const std::string& pattern) {
    if (pattern.size() > maxRegexSubjectLength) return false;
    try {
        const boost::regex expression(pattern, boost::regex::ECMAScript);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace ZuvoSrv
