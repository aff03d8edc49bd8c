// String: the host's text object, handed across the interface (error texts, names, paths).
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace ZuvoSrv {

// An owned UTF-8 text. name() never returns a null pointer.
class String {
public:
    String() = default;
    String(const char* text) : text_(text ? text : "") {}
    String(std::string text) : text_(std::move(text)) {}
    String(std::string_view text) : text_(text) {}

    const char* name() const { return text_.c_str(); }
    void set_name(const char* text) { text_ = text ? text : ""; }
    void set_name(std::string_view text) { text_.assign(text); }
    bool empty() const { return text_.empty(); }
    size_t size() const { return text_.size(); }

    const std::string& str() const { return text_; }
    explicit operator std::string() const { return text_; }

    friend bool operator==(const String&, const String&) = default;
    friend auto operator<=>(const String&, const String&) = default;

private:
    std::string text_;
};

} // namespace ZuvoSrv
