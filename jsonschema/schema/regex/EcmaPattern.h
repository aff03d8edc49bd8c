// Regular expressions of the schema engine in the ECMA 262 grammar: the syntax check, and the
// rewriting into an expression that Boost.Regex runs over code points (UTF-32) with the meaning
// ECMAScript gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvoSrv {

// Deepest nesting of groups that a pattern may have to be run (Boost.Regex parses groups
// recursively); deeper patterns are still valid ECMA 262.
inline constexpr std::size_t maxRunnableGroupNesting = 128;

// What reading a pattern gave.
struct EcmaPattern {
    // The pattern follows the grammar (see translate_ecma_pattern).
    bool valid = false;
    // Why it does not (English, for messages and tests).
    std::string error;
    // The pattern can be handed to Boost.Regex (valid, and its groups nest at most
    // maxRunnableGroupNesting levels deep).
    bool runnable = false;
    // The same expression in Boost's perl syntax, without flags, over UTF-32 text: every
    // character other than an ASCII letter or digit written as \x{...}, "^" and "$" as the ends of
    // the text (\A, \z), ".", \d, \D, \w, \W, \s, \S, \b, \B and \p{...} as explicit classes of
    // code points, back references to a group that did not take part as empty matches.
    std::vector<std::int32_t> boostPattern;
};

// Reads a UTF-8 pattern by the ECMA 262 grammar with the Unicode flag's reading of characters:
// a character is a code point ("\u{1F432}" and a surrogate pair of \u escapes are one), and
// \p{...} / \P{...} name Unicode properties (a general category such as "Letter", "Lu" or "digit",
// a binary property such as "Alphabetic", or "General_Category=", "Script=", "Script_Extensions="
// with a value). Escapes are those of the standard grammar without the Unicode flag: an identity
// escape stands for any character that is no identifier part ("\-", "\/", "\." are valid; "\a",
// "\_", "\Z" are not). From the grammar for web browsers it takes: a "]", "{" or "}" that opens
// nothing is a literal character, a lookahead may be repeated, and "-" next to a class escape
// in a character class is a literal.
EcmaPattern translate_ecma_pattern(std::string_view pattern);

} // namespace ZuvoSrv
