/*
 * Parses an XML document into an XmlElement tree with a single-pass recursive-descent Parser that
 * moves one byte cursor, pos_, over a string_view. parse_xml creates one Parser per call. Its
 * parse step skips a three-byte leading marker plus any comments and processing instructions
 * before the root, then descends through parse_element and parse_content. Every failure path calls
 * fail, which records the first message with its offset, and returns false up the stack. Text,
 * CDATA, comments and processing instructions inside elements are skipped and not stored, while
 * attribute values have their references decoded. Input size, nesting depth, element count and
 * attribute count are checked against XmlLimits as parsing proceeds.
 */
#include "uaclient/dictionary/XmlDocument.h"

namespace UaStack {

const std::string* XmlElement::attribute(std::string_view attributeName) const
{
    // Linear search. The parser refuses duplicate names, so the first match is the only one.
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return &value;
        }
    }
    return nullptr;
}

std::string_view XmlElement::local_name() const
{
    const std::string_view full = name;
    const auto colon = full.find(':');
    // Splits at the first colon: "opc:StructuredType" gives "StructuredType", and a name with no
    // colon comes back whole.
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

std::string_view XmlElement::prefix() const
{
    const std::string_view full = name;
    const auto colon = full.find(':');
    return colon == std::string_view::npos ? std::string_view() : full.substr(0, colon);
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c)
{
    // Any byte of 0x80 and above counts as a name character, so UTF-8 sequences in names are taken
    // byte by byte.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
}

// Writes a code point as 1 to 4 UTF-8 bytes. parse_reference only passes values up to 0x10FFFF
// outside the surrogate range. Example: U+00E9 is below 0x800 and becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
public:
    Parser(std::string_view text, const XmlLimits& limits) : text_(text), limits_(limits) {}

    bool parse(XmlElement& root)
    {
        // This runs before any scanning, so an oversized input fails at byte 0.
        if (text_.size() > limits_.maxInputBytes) {
            return fail("document larger than the limit");
        }
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            pos_ = 3;
        }
        if (!skip_misc()) {
            return false;
        }
        if (!at("<")) {
            return fail("no root element");
        }
        XmlElement element;
        // The root starts at depth 1, so with maxDepth 32 the root plus 31 nested levels are
        // allowed.
        if (!parse_element(element, 1) || !skip_misc()) {
            return false;
        }
        // Only whitespace, comments and processing instructions may follow the root. skip_misc
        // stops at anything else, and that case ends up here.
        if (pos_ != text_.size()) {
            return fail("content after the root element");
        }
        // root is assigned only once the whole document is accepted, so a failure leaves the
        // caller's tree untouched.
        root = std::move(element);
        return true;
    }

    [[nodiscard]] const std::string& error() const { return error_; }

private:
    bool fail(const char* what)
    {
        // Keeps only the first message. The offset is pos_ at the moment of failure.
        if (error_.empty()) {
            error_ = std::string(what) + " at byte " + std::to_string(pos_);
        }
        return false;
    }

    // substr clamps its length at the end of the text, so a test near the end compares a shorter
    // piece and fails instead of reading past it.
    [[nodiscard]] bool at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

    void skip_spaces()
    {
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            ++pos_;
        }
    }

    bool skip_past(std::string_view terminator)
    {
        // Leaves pos_ just after the terminator. An unclosed comment or instruction is an error
        // instead of swallowing the rest of the input.
        const auto end = text_.find(terminator, pos_);
        if (end == std::string_view::npos) {
            return fail("unterminated markup");
        }
        pos_ = end + terminator.size();
        return true;
    }

    // Whitespace, comments and processing instructions outside the root element.
    bool skip_misc()
    {
        for (;;) {
            skip_spaces();
            if (at("<?")) {
                if (!skip_past("?>")) {
                    return false;
                }
            } else if (at("<!--")) {
                if (!skip_past("-->")) {
                    return false;
                }
            } else if (at("<!")) {
                // This is tested after "<!--", so only declarations that are not comments reach
                // this refusal.
                return fail("document type declarations are not accepted");
            } else {
                return true;
            }
        }
    }

    bool parse_name(std::string& name)
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            return fail("name expected");
        }
        name.assign(text_.substr(start, pos_ - start));
        return true;
    }

    bool parse_reference(std::string& out)
    {
        const auto end = text_.find(';', pos_);
        // pos_ is at '&'. The ';' must lie within 12 bytes of it, which caps the name or digit
        // string at 11 characters.
        if (end == std::string_view::npos || end - pos_ > 12) {
            return fail("bad character reference");
        }
        const std::string_view ref = text_.substr(pos_ + 1, end - pos_ - 1);
        if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() > 1 && ref[0] == '#') {
            // Only a lowercase 'x' marks hex. In "&#X41;" the 'X' is read as a decimal digit and
            // refused.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) {
                return fail("bad character reference");
            }
            std::uint32_t cp = 0;
            for (const char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                }
                if (d < 0) {
                    return fail("bad character reference");
                }
                cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                // Checked after every digit, so cp cannot overflow 32 bits; "&#x110000;" fails at
                // its last digit.
                if (cp > 0x10FFFF) {
                    return fail("bad character reference");
                }
            }
            // NUL and surrogate halves are refused because they are not characters and would
            // produce invalid UTF-8.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                return fail("bad character reference");
            }
            append_utf8(out, cp);
        } else {
            return fail("unknown entity reference");
        }
        // Steps over the whole reference, including ';', but only on success.
        pos_ = end + 1;
        return true;
    }

    bool parse_attribute_value(std::string& value)
    {
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
            return fail("quoted attribute value expected");
        }
        const char quote = text_[pos_++];
        while (pos_ < text_.size() && text_[pos_] != quote) {
            const char c = text_[pos_];
            if (c == '<') {
                return fail("'<' in attribute value");
            }
            if (c == '&') {
                if (!parse_reference(value)) {
                    return false;
                }
                // parse_reference has already moved pos_ past the ';'.
                continue;
            }
            value += c;
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return fail("unterminated attribute value");
        }
        // Steps over the closing quote.
        ++pos_;
        return true;
    }

    // At '<' of a start tag.
    bool parse_element(XmlElement& element, std::uint32_t depth)
    {
        if (depth > limits_.maxDepth) {
            return fail("elements nested deeper than the limit");
        }
        if (++elements_ > limits_.maxElements) {
            return fail("more elements than the limit");
        }
        ++pos_;
        if (!parse_name(element.name)) {
            return false;
        }
        for (;;) {
            // Attributes must be separated by whitespace. If skip_spaces did not move and the next
            // bytes are neither '>' nor "/>", the tag is malformed.
            const std::size_t before = pos_;
            skip_spaces();
            if (at("/>")) {
                pos_ += 2;
                return true;
            }
            if (at(">")) {
                ++pos_;
                break;
            }
            if (pos_ == before) {
                return fail("malformed start tag");
            }
            if (element.attributes.size() >= limits_.maxAttributes) {
                return fail("more attributes than the limit");
            }
            std::string key;
            std::string value;
            if (!parse_name(key)) {
                return false;
            }
            skip_spaces();
            if (!at("=")) {
                return fail("'=' expected");
            }
            ++pos_;
            skip_spaces();
            if (!parse_attribute_value(value)) {
                return false;
            }
            // Duplicate names are refused, which is what lets attribute() stop at its first match.
            if (element.attribute(key) != nullptr) {
                return fail("duplicate attribute");
            }
            element.attributes.emplace_back(std::move(key), std::move(value));
        }
        return parse_content(element, depth);
    }

    bool parse_content(XmlElement& element, std::uint32_t depth)
    {
        for (;;) {
            // Text between tags is jumped over without being stored, and references in it are not
            // checked.
            const auto next = text_.find('<', pos_);
            if (next == std::string_view::npos) {
                pos_ = text_.size();
                return fail("element not closed");
            }
            pos_ = next;
            if (at("</")) {
                pos_ += 2;
                std::string name;
                if (!parse_name(name)) {
                    return false;
                }
                // Names are compared byte for byte, prefix included, so "</StructuredType>" does
                // not close "<opc:StructuredType>".
                if (name != element.name) {
                    return fail("end tag does not match its start tag");
                }
                skip_spaces();
                if (!at(">")) {
                    return fail("'>' expected");
                }
                ++pos_;
                return true;
            }
            if (at("<!--")) {
                if (!skip_past("-->")) {
                    return false;
                }
            } else if (at("<![CDATA[")) {
                if (!skip_past("]]>")) {
                    return false;
                }
            } else if (at("<?")) {
                if (!skip_past("?>")) {
                    return false;
                }
            } else if (at("<!")) {
                return fail("declaration inside an element");
            } else {
                XmlElement child;
                // Recursion on the C++ stack is bounded because parse_element refuses depths
                // beyond maxDepth.
                if (!parse_element(child, depth + 1)) {
                    return false;
                }
                element.children.push_back(std::move(child));
            }
        }
    }

    std::string_view text_;
    // Stored as a reference. This works because the Parser lives only for the parse_xml call that
    // received the limits.
    const XmlLimits& limits_;
    std::size_t pos_ = 0;
    // Counts elements across the whole document, not per parent.
    std::size_t elements_ = 0;
    std::string error_;
};

} // namespace

bool parse_xml(std::string_view text, XmlElement& root, std::string& error, const XmlLimits& limits)
{
    Parser parser(text, limits);
    if (!parser.parse(root)) {
        // error is written only on failure; on success it keeps whatever the caller had in it.
        error = parser.error();
        return false;
    }
    return true;
}

} // namespace UaStack
