// UaString: an OPC UA String, UTF-8 text that can also be null (null and empty stay distinct).
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <utility>

class UaString {
public:
    UaString() = default; // null
    // A null pointer gives a null string whose text is empty, so c_str() still returns a usable
    // pointer; any non-null pointer, even to "", gives a non-null string.
    UaString(const char* text) : text_(text ? text : ""), null_(text == nullptr) {}
    UaString(std::string_view text) : text_(text), null_(false) {}
    UaString(std::string text) : text_(std::move(text)), null_(false) {}

    [[nodiscard]] bool is_null() const { return null_; }
    [[nodiscard]] bool is_empty() const { return text_.empty(); }
    [[nodiscard]] const std::string& to_utf8() const { return text_; }
    [[nodiscard]] std::string_view view() const { return text_; }
    [[nodiscard]] const char* c_str() const { return text_.c_str(); }
    [[nodiscard]] std::size_t length() const { return text_.size(); }

    // The defaulted equality compares both the text and the null flag, so a null string and "" are
    // unequal.
    friend bool operator==(const UaString&, const UaString&) = default;
    friend std::strong_ordering operator<=>(const UaString& a, const UaString& b)
    {
        // Null sorts before every non-null string, including the empty one; two null strings
        // compare equal because both texts are empty.
        if (a.null_ != b.null_) {
            return a.null_ ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        // Byte-wise comparison of the UTF-8 text, turned into a strong ordering by comparing the
        // int result with 0.
        return a.text_.compare(b.text_) <=> 0;
    }

private:
    std::string text_;
    // Defaults to true so that default construction yields a null string.
    bool null_ = true;
};
