/*
 * Checks a pattern against the ECMA 262 grammar and rewrites it as a Boost perl-syntax expression
 * over code points, in one left-to-right pass. translate_ecma_pattern decodes the UTF-8 text and
 * hands it to EcmaTranslator, whose translate() loop dispatches each atom to helpers (groups,
 * braced quantifiers, escapes, bracket classes) that read text_ through pos_ and append to out_.
 * Class escapes and property escapes become explicit code point ranges, taken from fixed tables or
 * ICU property sets and complemented when negated. Any grammar violation throws EcmaSyntaxError,
 * which run() turns into an error message. Back references are collected during the pass and
 * checked against the capture count and group names only after it, because they may point forward.
 */
#include "jsonschema/schema/regex/EcmaPattern.h"

#include "support/encoding/Utf8Codec.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace ZuvoSrv {

namespace {

// An inclusive range of code points; a single character has first equal to last.
struct EcmaCodeRange {
    char32_t first;
    char32_t last;
};
using EcmaRangeList = std::vector<EcmaCodeRange>;

// The highest Unicode code point, the upper end of every complement and of "any character".
constexpr char32_t kEcmaLastCodePoint = 0x10FFFF;

// ECMAScript's character class escapes: \d and \w are ASCII only; \s is WhiteSpace (tab, vertical
// tab, form feed, space, no-break space, the byte-order mark and every Zs space) and
// LineTerminator (line feed, carriage return, line and paragraph separator).
const EcmaRangeList ecmaDigitRanges{{U'0', U'9'}};
// Each table is sorted and has no overlaps, which ecma_complement needs for negated escapes such
// as \W.
const EcmaRangeList ecmaWordRanges{{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
// The first range, 0x09 to 0x0D, takes in tab, line feed, vertical tab, form feed and carriage
// return at once.
const EcmaRangeList ecmaSpaceRanges{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                                    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                    {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
// What "." does not match: the line terminators.
const EcmaRangeList ecmaLineTerminatorRanges{{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// The code points outside the ranges (sorted, not overlapping).
EcmaRangeList ecma_complement(const EcmaRangeList& ranges)
{
    // Walks the gaps between ranges: for the digits {0x30, 0x39} it gives {0, 0x2F} and {0x3A,
    // 0x10FFFF}.
    EcmaRangeList result;
    char32_t next = 0;
    for (const EcmaCodeRange& range : ranges) {
        // A range that starts right at next leaves no gap before it.
        if (range.first > next) {
            result.push_back({next, range.first - 1});
        }
        next = range.last + 1;
    }
    // When the last range ends at 0x10FFFF, next is 0x110000 and no tail range is added.
    if (next <= kEcmaLastCodePoint) {
        result.push_back({next, kEcmaLastCodePoint});
    }
    return result;
}

bool ecma_ascii_alnum(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool ecma_hex_digit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f');
}

// Expects a hex digit (see ecma_hex_digit); lower case falls through both tests, so 'c' gives 12.
unsigned ecma_hex_value(char32_t c)
{
    if (c <= U'9') {
        return c - U'0';
    }
    if (c <= U'F') {
        return c - U'A' + 10;
    }
    return c - U'a' + 10;
}

// Decides which escapes are refused: "\$" and "\." pass as identity escapes because neither is an
// identifier part here.
bool ecma_identifier_part(char32_t c)
{
    if (c < 0x80) {
        return ecma_ascii_alnum(c) || c == U'_';
    }
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE) != 0;
}

// Group names: RegExpIdentifierName.
bool ecma_group_name_start(char32_t c)
{
    if (c < 0x80) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'$' || c == U'_';
    }
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START) != 0;
}

bool ecma_group_name_part(char32_t c)
{
    // ZWNJ (0x200C) and ZWJ (0x200D) may follow the first character of a group name.
    return ecma_group_name_start(c) || ecma_identifier_part(c) || c == 0x200C || c == 0x200D;
}

// The code points of a Unicode property escape, or nothing for a name the grammar does not know.
std::optional<EcmaRangeList> ecma_property_ranges(const std::string& name, const std::optional<std::string>& value)
{
    auto closer = [](USet* set) { uset_close(set); };
    // The deleter closes the ICU set on every return path, including the early nullopt returns.
    std::unique_ptr<USet, decltype(closer)> set(uset_openEmpty(), closer);
    UErrorCode status = U_ZERO_ERROR;
    // Without "=", the name is tried as Any, ASCII, Assigned, then a binary property, then a
    // general category.
    if (!value) {
        if (name == "Any") {
            return EcmaRangeList{{0, kEcmaLastCodePoint}};
        }
        if (name == "ASCII") {
            return EcmaRangeList{{0, 0x7F}};
        }
        if (name == "Assigned") {
            // Assigned is the complement of the unassigned category Cn.
            uset_applyIntPropertyValue(set.get(), UCHAR_GENERAL_CATEGORY_MASK, U_GC_CN_MASK, &status);
            uset_complement(set.get());
        } else if (const UProperty property = u_getPropertyEnum(name.c_str());
                   property >= UCHAR_BINARY_START && property < UCHAR_BINARY_LIMIT) {
            // Value 1 selects the code points that have the binary property.
            uset_applyIntPropertyValue(set.get(), property, 1, &status);
        } else if (const std::int32_t category = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str());
                   category != UCHAR_INVALID_CODE) {
            // A category mask such as the one for "L" takes in every letter subcategory.
            uset_applyIntPropertyValue(set.get(), UCHAR_GENERAL_CATEGORY_MASK, category, &status);
        } else {
            return std::nullopt;
        }
    } else {
        // With a value only General_Category, Script and Script_Extensions (and their short names)
        // are accepted.
        UProperty property;
        if (name == "General_Category" || name == "gc") {
            property = UCHAR_GENERAL_CATEGORY_MASK;
        } else if (name == "Script" || name == "sc") {
            property = UCHAR_SCRIPT;
        } else if (name == "Script_Extensions" || name == "scx") {
            property = UCHAR_SCRIPT_EXTENSIONS;
        } else {
            return std::nullopt;
        }
        const std::int32_t number = u_getPropertyValueEnum(property, value->c_str());
        if (number == UCHAR_INVALID_CODE) {
            return std::nullopt;
        }
        uset_applyIntPropertyValue(set.get(), property, number, &status);
    }
    // A failed ICU call turns into nullopt, which property_escape reports as an unknown property.
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    EcmaRangeList ranges;
    // ICU returns items in ascending order, so the list stays sorted for ecma_complement when \P
    // negates it.
    const std::int32_t count = uset_getItemCount(set.get());
    for (std::int32_t i = 0; i < count; ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        status = U_ZERO_ERROR;
        // Items that are strings (length above 0) are not code points; they are left out.
        if (uset_getItem(set.get(), i, &first, &last, nullptr, 0, &status) == 0 && U_SUCCESS(status)) {
            ranges.push_back({static_cast<char32_t>(first), static_cast<char32_t>(last)});
        }
    }
    return ranges;
}

// One class atom: a single character or a set of them.
struct EcmaClassAtom {
    // single selects between character and ranges; set by escape_atom for class escapes.
    bool single = true;
    char32_t character = 0;
    EcmaRangeList ranges;
};

// Why the grammar refuses a pattern; thrown inside the translator only.
struct EcmaSyntaxError {
    std::string reason;
};

class EcmaTranslator {
public:
    explicit EcmaTranslator(std::u32string text) : text_(std::move(text)) {}

    // valid is set only when translate() returns; a valid pattern may still have runnable false
    // from nesting depth or large counts.
    EcmaPattern run()
    {
        EcmaPattern result;
        try {
            translate();
            result.valid = true;
            result.runnable = runnable_;
            result.boostPattern = std::move(out_);
        } catch (const EcmaSyntaxError& error) {
            result.error = error.reason;
        }
        return result;
    }

private:
    // Lookahead and Lookbehind cover both the positive and negative forms.
    enum class GroupKind { Capture, NonCapture, Lookahead, Lookbehind };
    struct OpenGroup {
        GroupKind kind;
        // Zero for groups that do not capture.
        unsigned number; // capture groups: their number
    };

    [[noreturn]] static void refuse(const char* reason) { throw EcmaSyntaxError{reason}; }

    bool at_end() const { return pos_ >= text_.size(); }
    // Returns 0 past the end, so callers that compare peek() also check at_end() or has(), as a
    // pattern may hold a real NUL.
    char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0; }
    bool has(std::size_t ahead) const { return pos_ + ahead < text_.size(); }

    void emit(const char* syntax)
    {
        for (; *syntax; ++syntax) {
            out_.push_back(static_cast<unsigned char>(*syntax));
        }
    }
    // Writes digits from most significant down; the do-while makes 0 come out as "\x{0}", and
    // 0x10FFFF needs only six of the eight slots.
    void emit_hex(char32_t c)
    {
        static const char digits[] = "0123456789ABCDEF";
        emit("\\x{");
        char text[8];
        int length = 0;
        do {
            text[length++] = digits[c & 0xF];
            c >>= 4;
        } while (c != 0);
        while (length > 0) {
            out_.push_back(text[--length]);
        }
        out_.push_back('}');
    }
    // A literal character: ASCII letters and digits as they are, everything else escaped.
    void emit_character(char32_t c)
    {
        // Everything else, metacharacters included, goes out as \x{...}, so '.' becomes \x{2E} and
        // carries no meaning for Boost.
        if (ecma_ascii_alnum(c)) {
            out_.push_back(static_cast<std::int32_t>(c));
        } else {
            emit_hex(c);
        }
    }
    void emit_range(const EcmaCodeRange& range)
    {
        emit_character(range.first);
        if (range.last != range.first) {
            out_.push_back('-');
            emit_character(range.last);
        }
    }
    // A class of its own (outside brackets).
    void emit_class(const EcmaRangeList& ranges)
    {
        // An empty range list becomes a lookahead that never matches rather than brackets with
        // nothing inside.
        if (ranges.empty()) {
            emit("(?!)");
            return;
        }
        out_.push_back('[');
        for (const EcmaCodeRange& range : ranges) {
            emit_range(range);
        }
        out_.push_back(']');
    }
    // A number past closed_ (not yet opened, or never existing) gives the empty match; nonexistent
    // numbers are refused later in translate().
    void emit_group_reference(unsigned number)
    {
        // A group that has not closed before the reference holds nothing there (ECMAScript
        // resets a repeated group's captures); a group that did not take part matches empty.
        if (number < closed_.size() && closed_[number]) {
            const std::string n = std::to_string(number);
            // For group 2 this writes "(?(2)\g{2})": the group's text if it took part, otherwise
            // nothing.
            emit(("(?(" + n + ")\\g{" + n + "})").c_str());
        } else {
            emit("(?:)");
        }
    }

    void translate()
    {
        // The groups still open, innermost last, so each ")" knows what it closes.
        std::vector<OpenGroup> groups;
        // Slot 0 is a placeholder so that closed_[n] describes group n.
        closed_.push_back(false); // group numbers start at 1
        // Whether the last thing written may take a quantifier; reset by "|", "(", anchors and
        // quantifiers, so "a**" and "(*" are refused.
        bool quantifiable = false;
        while (!at_end()) {
            const char32_t c = peek();
            switch (c) {
            case U'|':
                ++pos_;
                out_.push_back('|');
                quantifiable = false;
                break;
            case U'(':
                groups.push_back(open_group());
                // Deep nesting keeps the pattern valid but marks it as not runnable.
                if (groups.size() > maxRunnableGroupNesting) {
                    runnable_ = false;
                }
                quantifiable = false;
                break;
            case U')': {
                if (groups.empty()) {
                    refuse("unmatched ')'");
                }
                ++pos_;
                const OpenGroup group = groups.back();
                groups.pop_back();
                out_.push_back(')');
                if (group.kind == GroupKind::Capture) {
                    // From here on, references to this group use the conditional form in
                    // emit_group_reference.
                    closed_[group.number] = true;
                }
                // A lookbehind may not be repeated; a lookahead or any other group may.
                quantifiable = group.kind != GroupKind::Lookbehind;
                break;
            }
            case U'^':
                ++pos_;
                // Without a multiline flag, "^" is the start of the text only.
                emit("\\A");
                quantifiable = false;
                break;
            case U'$':
                ++pos_;
                // \z is the very end; Boost's "$" and \Z would also match before a final newline.
                emit("\\z");
                quantifiable = false;
                break;
            case U'.':
                ++pos_;
                // Emits [\x{0}-\x{9}\x{B}-\x{C}\x{E}-\x{2027}\x{202A}-\x{10FFFF}], every code
                // point but the line terminators.
                emit_class(ecma_complement(ecmaLineTerminatorRanges));
                quantifiable = true;
                break;
            case U'[':
                character_class();
                quantifiable = true;
                break;
            case U'\\': quantifiable = atom_escape(); break;
            case U'*':
            case U'+':
            case U'?':
                if (!quantifiable) {
                    refuse("nothing to repeat");
                }
                ++pos_;
                out_.push_back(static_cast<std::int32_t>(c));
                // A "?" right after the quantifier makes it lazy.
                lazy_suffix();
                quantifiable = false;
                break;
            case U'{':
                // A brace that starts no complete quantifier, as in "a{" or "a{,5}", is a literal
                // that can itself be repeated.
                if (braced_quantifier(quantifiable)) {
                    quantifiable = false;
                } else {
                    ++pos_;
                    emit_character(c);
                    quantifiable = true;
                }
                break;
            default:
                ++pos_;
                emit_character(c);
                quantifiable = true;
                break;
            }
        }
        // A group still open at the end of the pattern.
        if (!groups.empty()) {
            refuse("missing ')'");
        }
        // Checked after the pass because a reference may come before its group; capped numbers
        // (1000000) still exceed any real count.
        for (unsigned number : numberedReferences_) {
            if (number > captureCount_) {
                refuse("back reference to a group that does not exist");
            }
        }
        for (const std::u32string& name : namedReferences_) {
            if (!groupNames_.contains(name)) {
                refuse("back reference to a group name that does not exist");
            }
        }
    }

    void lazy_suffix()
    {
        if (peek() == U'?' && !at_end()) {
            ++pos_;
            out_.push_back('?');
        }
    }

    // {n}, {n,} or {n,m}: written out and true; false (nothing read) when the brace starts no
    // quantifier, so that it is a literal.
    bool braced_quantifier(bool quantifiable)
    {
        // at scans ahead without moving pos_, so a false return leaves pos_ on the "{" for the
        // literal path.
        std::size_t at = pos_ + 1;
        auto number = [&](std::string& digits) {
            while (at < text_.size() && text_[at] >= U'0' && text_[at] <= U'9') {
                digits.push_back(static_cast<char>(text_[at++]));
            }
            return !digits.empty();
        };
        std::string low;
        std::string high;
        if (!number(low)) {
            return false;
        }
        bool comma = false;
        // After the comma, the upper digits may be absent, giving {n,}.
        if (at < text_.size() && text_[at] == U',') {
            comma = true;
            ++at;
            number(high);
        }
        if (at >= text_.size() || text_[at] != U'}') {
            return false;
        }
        // Refused only once a full {n}, {n,} or {n,m} form is found.
        if (!quantifiable) {
            refuse("nothing to repeat");
        }
        // The digits without leading zeros ("0" for zero), so that counts of any size compare by
        // length first.
        auto value = [](const std::string& digits) {
            // "007" becomes "7" and "000" becomes "0".
            const std::size_t start = digits.find_first_not_of('0');
            return start == std::string::npos ? std::string("0") : digits.substr(start);
        };
        const std::string lowValue = value(low);
        const std::string highValue = high.empty() ? std::string() : value(high);
        // Compares as decimal numbers of any length: "{10,9}" is refused because "10" is longer
        // than "9".
        if (!highValue.empty() &&
            (lowValue.size() > highValue.size() || (lowValue.size() == highValue.size() && lowValue > highValue))) {
            refuse("numbers out of order in quantifier");
        }
        // Boost's counts are limited; a pattern with larger ones is valid but cannot run.
        if (lowValue.size() > 9 || highValue.size() > 9) {
            runnable_ = false;
        }
        // Moves past the "}" only after the whole quantifier has been accepted.
        pos_ = at + 1;
        out_.push_back('{');
        emit(lowValue.c_str());
        if (comma) {
            out_.push_back(',');
            emit(highValue.c_str());
        }
        out_.push_back('}');
        lazy_suffix();
        return true;
    }

    OpenGroup open_group()
    {
        ++pos_; // (
        // Any "(" not followed by "?" opens a numbered capture.
        if (peek() != U'?' || at_end()) {
            out_.push_back('(');
            return new_capture();
        }
        const char32_t kind = peek(1);
        // has(1) guards against the 0 that peek(1) returns past the end.
        if (kind == U':' && has(1)) {
            pos_ += 2;
            emit("(?:");
            return {GroupKind::NonCapture, 0};
        }
        if ((kind == U'=' || kind == U'!') && has(1)) {
            pos_ += 2;
            emit(kind == U'=' ? "(?=" : "(?!");
            return {GroupKind::Lookahead, 0};
        }
        if (kind == U'<' && has(1)) {
            const char32_t next = peek(2);
            if ((next == U'=' || next == U'!') && has(2)) {
                pos_ += 3;
                emit(next == U'=' ? "(?<=" : "(?<!");
                return {GroupKind::Lookbehind, 0};
            }
            // Any other "(?<" opens a named capture; Boost receives a plain "(" and the name stays
            // only in groupNames_.
            pos_ += 2;
            const std::u32string name = group_name();
            out_.push_back('(');
            const OpenGroup group = new_capture();
            // The number is taken before the duplicate check, so captureCount_ already counts the
            // refused group.
            if (!groupNames_.emplace(name, group.number).second) {
                refuse("duplicate group name");
            }
            return group;
        }
        // Other forms after "(?", such as inline flags, are refused; refuse never returns.
        refuse("invalid group");
    }

    OpenGroup new_capture()
    {
        // Captures are numbered in order of their opening parentheses, and closed_ grows to keep
        // index n for group n.
        ++captureCount_;
        closed_.push_back(false);
        return {GroupKind::Capture, captureCount_};
    }

    // A group name and its closing ">"; \u escapes stand for their characters.
    std::u32string group_name()
    {
        std::u32string name;
        while (true) {
            if (at_end()) {
                refuse("invalid group name");
            }
            char32_t c = peek();
            if (c == U'>') {
                ++pos_;
                break;
            }
            if (c == U'\\') {
                ++pos_;
                if (peek() != U'u' || at_end()) {
                    refuse("invalid group name");
                }
                ++pos_;
                c = unicode_escape();
            } else {
                ++pos_;
            }
            if (name.empty() ? !ecma_group_name_start(c) : !ecma_group_name_part(c)) {
                refuse("invalid group name");
            }
            name.push_back(c);
        }
        // Refuses "(?<>" and "\k<>".
        if (name.empty()) {
            refuse("invalid group name");
        }
        return name;
    }

    // After "\" outside a class; true when the escape is an atom that can be repeated.
    bool atom_escape()
    {
        ++pos_; // backslash
        if (at_end()) {
            refuse("\\ at end of pattern");
        }
        const char32_t c = peek();
        switch (c) {
        case U'b':
        case U'B': {
            ++pos_;
            // \b and \B are spelled out with lookarounds over the ASCII word class so they follow
            // ECMAScript's \w rather than Boost's own idea of a word.
            const char* word = "[0-9A-Z_a-z]";
            const std::string w = word;
            if (c == U'b') {
                // A boundary: a word character behind and none ahead, or none behind and one
                // ahead.
                emit(("(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))").c_str());
            } else {
                emit(("(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))").c_str());
            }
            // An assertion cannot take a quantifier.
            return false;
        }
        case U'k': {
            ++pos_;
            if (peek() != U'<' || at_end()) {
                refuse("invalid escape");
            }
            ++pos_;
            const std::u32string name = group_name();
            if (auto found = groupNames_.find(name); found != groupNames_.end()) {
                emit_group_reference(found->second);
            } else {
                // A name not seen yet is recorded for the end check and matches empty here, like
                // any forward reference.
                namedReferences_.push_back(name);
                emit("(?:)");
            }
            return true;
        }
        default: break;
        }
        if (c >= U'1' && c <= U'9') {
            unsigned number = 0;
            // Reads every following digit, so "\12" refers to group 12; the cap keeps the number
            // from overflowing.
            while (!at_end() && peek() >= U'0' && peek() <= U'9') {
                number = std::min(number * 10 + static_cast<unsigned>(peek() - U'0'), 1000000u);
                ++pos_;
            }
            numberedReferences_.push_back(number);
            emit_group_reference(number);
            return true;
        }
        // Neither assertion nor reference: a character escape or a class escape.
        EcmaClassAtom atom = escape_atom(false);
        if (atom.single) {
            emit_character(atom.character);
        } else {
            emit_class(atom.ranges);
        }
        return true;
    }

    // A character or class escape after "\" (the backslash read); inClass: inside brackets.
    EcmaClassAtom escape_atom(bool inClass)
    {
        const char32_t c = peek();
        ++pos_;
        EcmaClassAtom atom;
        auto set = [&](const EcmaRangeList& ranges, bool negated) {
            atom.single = false;
            atom.ranges = negated ? ecma_complement(ranges) : ranges;
        };
        switch (c) {
        case U'd': set(ecmaDigitRanges, false); return atom;
        case U'D': set(ecmaDigitRanges, true); return atom;
        case U'w': set(ecmaWordRanges, false); return atom;
        case U'W': set(ecmaWordRanges, true); return atom;
        case U's': set(ecmaSpaceRanges, false); return atom;
        case U'S': set(ecmaSpaceRanges, true); return atom;
        case U'p':
        // \P is the complement of the property's ranges.
        case U'P': set(property_escape(), c == U'P'); return atom;
        case U't': atom.character = 0x09; return atom;
        case U'n': atom.character = 0x0A; return atom;
        case U'v': atom.character = 0x0B; return atom;
        case U'f': atom.character = 0x0C; return atom;
        case U'r': atom.character = 0x0D; return atom;
        case U'c': {
            const char32_t letter = peek();
            if (at_end() || !((letter >= U'A' && letter <= U'Z') || (letter >= U'a' && letter <= U'z'))) {
                refuse("invalid control escape");
            }
            ++pos_;
            // \cJ gives 'J' % 32 = 74 % 32 = 10, a line feed; lower case gives the same.
            atom.character = letter % 32;
            return atom;
        }
        case U'0':
            // "\0" followed by a digit, as in "\01", is refused.
            if (peek() >= U'0' && peek() <= U'9' && !at_end()) {
                refuse("invalid escape");
            }
            atom.character = 0;
            return atom;
        case U'x': {
            // has(1) is needed because peek returns 0 past the end, which is no hex digit but
            // keeps the check honest.
            if (!ecma_hex_digit(peek()) || !ecma_hex_digit(peek(1)) || !has(1)) {
                refuse("invalid \\x escape");
            }
            // "\x41" gives 4 * 16 + 1 = 65.
            atom.character = ecma_hex_value(peek()) * 16 + ecma_hex_value(peek(1));
            pos_ += 2;
            return atom;
        }
        case U'u': atom.character = unicode_escape(); return atom;
        case U'b':
            // Inside brackets \b means backspace; outside, atom_escape has already handled it.
            if (inClass) {
                atom.character = 0x08;
                return atom;
            }
            break;
        case U'-':
            if (inClass) {
                atom.character = U'-';
                return atom;
            }
            break;
        default: break;
        }
        // Identity escapes: any character that is no identifier part.
        if (ecma_identifier_part(c)) {
            refuse("invalid escape");
        }
        atom.character = c;
        return atom;
    }

    // After "\u": HHHH (a surrogate pair of two escapes is one character) or {H...}.
    char32_t unicode_escape()
    {
        if (peek() == U'{' && !at_end()) {
            ++pos_;
            char32_t value = 0;
            std::size_t digits = 0;
            while (!at_end() && ecma_hex_digit(peek())) {
                value = value * 16 + ecma_hex_value(peek());
                ++pos_;
                if (++digits > 8 || value > kEcmaLastCodePoint) {
                    refuse("invalid \\u escape");
                }
            }
            if (digits == 0 || peek() != U'}' || at_end()) {
                refuse("invalid \\u escape");
            }
            ++pos_;
            return value;
        }
        // Reads exactly four hex digits at the given index without moving pos_.
        auto four = [&](std::size_t at, char32_t& value) {
            if (at + 4 > text_.size()) {
                return false;
            }
            value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                if (!ecma_hex_digit(text_[at + i])) {
                    return false;
                }
                value = value * 16 + ecma_hex_value(text_[at + i]);
            }
            return true;
        };
        char32_t unit = 0;
        if (!four(pos_, unit)) {
            refuse("invalid \\u escape");
        }
        pos_ += 4;
        char32_t trail = 0;
        if (unit >= 0xD800 && unit <= 0xDBFF && peek() == U'\\' && peek(1) == U'u' && four(pos_ + 2, trail) &&
            trail >= 0xDC00 && trail <= 0xDFFF) {
            pos_ += 6;
            return 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
        }
        // A lone surrogate stays a code point of its own.
        return unit;
    }

    // After "\p" or "\P": {Name} or {Name=Value}.
    EcmaRangeList property_escape()
    {
        if (peek() != U'{' || at_end()) {
            refuse("invalid property escape");
        }
        ++pos_;
        std::string name;
        std::optional<std::string> value;
        while (true) {
            if (at_end()) {
                refuse("invalid property escape");
            }
            const char32_t c = peek();
            ++pos_;
            if (c == U'}') {
                break;
            }
            // The first "=" switches to the value; a second one fails the character test below.
            if (c == U'=' && !value) {
                value.emplace();
                continue;
            }
            if (!ecma_ascii_alnum(c) && c != U'_') {
                refuse("invalid property escape");
            }
            (value ? *value : name).push_back(static_cast<char>(c));
        }
        // Refuses "\p{}" and "\p{Script=}".
        if (name.empty() || (value && value->empty())) {
            refuse("invalid property escape");
        }
        std::optional<EcmaRangeList> ranges = ecma_property_ranges(name, value);
        if (!ranges) {
            refuse("unknown Unicode property");
        }
        return std::move(*ranges);
    }

    EcmaClassAtom class_atom()
    {
        const char32_t c = peek();
        ++pos_;
        // Any other character, "[" included, is itself inside brackets.
        if (c != U'\\') {
            EcmaClassAtom atom;
            atom.character = c;
            return atom;
        }
        if (at_end()) {
            refuse("\\ at end of pattern");
        }
        const char32_t e = peek();
        // Back references, \B and \k have no meaning inside a class.
        if ((e >= U'1' && e <= U'9') || e == U'B' || e == U'k') {
            refuse("invalid escape in character class");
        }
        return escape_atom(true);
    }

    void character_class()
    {
        ++pos_; // [
        bool negated = false;
        // A "^" only directly after "[" negates the class.
        if (peek() == U'^' && !at_end()) {
            negated = true;
            ++pos_;
        }
        EcmaRangeList ranges;
        auto add = [&](const EcmaClassAtom& atom) {
            if (atom.single) {
                ranges.push_back({atom.character, atom.character});
            } else {
                ranges.insert(ranges.end(), atom.ranges.begin(), atom.ranges.end());
            }
        };
        while (true) {
            if (at_end()) {
                refuse("missing ']'");
            }
            if (peek() == U']') {
                ++pos_;
                break;
            }
            const EcmaClassAtom first = class_atom();
            // "-" followed by "]" is a literal, so "[a-]" holds 'a' and '-'.
            if (peek() == U'-' && has(1) && peek(1) != U']') {
                ++pos_;
                const EcmaClassAtom last = class_atom();
                if (first.single && last.single) {
                    // Refuses "[z-a]".
                    if (first.character > last.character) {
                        refuse("range out of order in character class");
                    }
                    ranges.push_back({first.character, last.character});
                } else {
                    // A class escape at either end: the "-" is a literal.
                    add(first);
                    ranges.push_back({U'-', U'-'});
                    add(last);
                }
                continue;
            }
            add(first);
        }
        // "[]" and "[^]" would not survive as brackets, so they become a lookahead that never
        // matches and the class of every code point.
        if (ranges.empty()) {
            // [] matches nothing, [^] any character.
            if (negated) {
                emit_class({{0, kEcmaLastCodePoint}});
            } else {
                emit("(?!)");
            }
            return;
        }
        out_.push_back('[');
        if (negated) {
            out_.push_back('^');
        }
        // Ranges are written in the order read, unsorted and possibly overlapping, inside a single
        // bracket.
        for (const EcmaCodeRange& range : ranges) {
            emit_range(range);
        }
        out_.push_back(']');
    }

    // The whole pattern as code points, read through pos_.
    std::u32string text_;
    std::size_t pos_ = 0;
    // The Boost pattern as code points, handed on as EcmaPattern::boostPattern.
    std::vector<std::int32_t> out_;
    bool runnable_ = true;
    unsigned captureCount_ = 0;
    // Per group number: the group has closed before the current position.
    std::vector<bool> closed_;
    // Group name to capture number; also the record that refuses duplicate names.
    std::map<std::u32string, unsigned> groupNames_;
    // References seen during the pass, checked only at the end of translate().
    std::vector<unsigned> numberedReferences_;
    std::vector<std::u32string> namedReferences_;
};

} // namespace

// Decodes the pattern to code points first, so every later step counts characters rather than
// bytes.
EcmaPattern translate_ecma_pattern(std::string_view pattern)
{
    std::u32string text;
    // A pattern has at most one code point per byte.
    text.reserve(pattern.size());
    for (std::size_t pos = 0; pos < pattern.size();) {
        char32_t c = 0;
        // An invalid UTF-8 sequence ends the translation with valid left false and this message as
        // the error.
        if (!utf8::decode(pattern, pos, c)) {
            EcmaPattern refused;
            refused.error = "the pattern is not valid UTF-8";
            return refused;
        }
        text.push_back(c);
    }
    return EcmaTranslator(std::move(text)).run();
}

} // namespace ZuvoSrv
