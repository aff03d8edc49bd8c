// Symbol paths of a PLC runtime as text: the OxaPath template base and its four classes
// (UniqueOxaPath, SanitizedUniqueOxaPath, NativeOxaPath, UnqualifiedOxaPath). Separators: "."
// member, "#" method, "[i,j]" index list; markers "^" (pointer) and "`" (reference). The
// classes hold only their text: no locks, copied freely. Only the two misuse checks of the
// append operations throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZuvoSrv {
class Command;
}

namespace ZuvoOxa {

constexpr char kPointerMarker = '^';
constexpr char kReferenceMarker = '`';

inline bool is_path_marker(char c) { return c == kPointerMarker || c == kReferenceMarker; }

struct PathElement {
    std::string text;
    char separator = 0; // 0 when nothing was popped
};

// Shared text operations; T is the derived class.
template <class T>
class OxaPath {
public:
    OxaPath() = default;
    OxaPath(const OxaPath&) = default;
    OxaPath& operator=(const OxaPath&) = default;
    // Declared, so that containers move paths instead of copying their texts.
    OxaPath(OxaPath&&) noexcept = default;
    OxaPath& operator=(OxaPath&&) noexcept = default;
    virtual ~OxaPath() = default;

    void swap(T& other) noexcept { text_.swap(other.text_); }

    const char* c_str() const { return text_.c_str(); }
    const std::string& str() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }

    std::size_t depth() const { return count_of(".#"); }
    std::size_t element_count() const { return count_of(".#[,"); }
    bool has_index() const { return text_.find('[') != std::string::npos; }
    bool is_relative() const { return !text_.empty() && text_.front() == '.'; }
    bool ends_with_index() const;
    bool ends_in_method() const
    {
        const std::size_t pos = text_.find_last_of(".#");
        return pos != std::string::npos && text_[pos] == '#';
    }
    std::string last_name() const
    {
        const std::size_t pos = text_.find_last_of(".#");
        return pos == std::string::npos ? std::string() : text_.substr(pos + 1);
    }
    std::size_t trailing_marker_count() const
    {
        std::size_t n = 0;
        while (n < text_.size() && is_path_marker(text_[text_.size() - 1 - n])) {
            ++n;
        }
        return n;
    }
    std::string trailing_markers() const
    {
        const std::size_t n = trailing_marker_count();
        return n == text_.size() ? std::string() : text_.substr(text_.size() - n);
    }
    void strip_trailing_markers()
    {
        const std::size_t n = trailing_marker_count();
        if (n < text_.size()) {
            text_.resize(text_.size() - n);
        }
    }
    std::string split_at(std::size_t position)
    {
        if (position >= text_.size()) {
            return {};
        }
        std::string rest = text_.substr(position);
        text_.resize(position);
        return rest;
    }
    std::string last_element_suffix()
    {
        const std::size_t sep = text_.find_last_of(".#");
        const std::size_t from = sep == std::string::npos ? 0 : sep;
        const std::size_t pos = text_.find_first_of("[^`", from);
        return pos == std::string::npos ? std::string() : split_at(pos);
    }
    PathElement pop_last_name();
    PathElement pop_last_element();

    T& append_member(const std::string& name)
    {
        if (!text_.empty()) {
            text_ += '.';
        }
        text_ += name;
        return self();
    }
    T& append_method(const std::string& name)
    {
        if (text_.empty()) {
            throw std::runtime_error("method has no parent");
        }
        text_ += '#';
        text_ += name;
        return self();
    }
    T& append_indices(const std::string& indices)
    {
        if (text_.empty()) {
            throw std::runtime_error("indices have no parent");
        }
        text_ += indices;
        return self();
    }
    T& append(char separator, const std::string& element)
    {
        if (separator == '#') {
            return append_method(element);
        }
        if (separator == '[') {
            if (text_.empty()) {
                throw std::runtime_error("indices have no parent");
            }
            text_ += '[';
            text_ += element;
            return self();
        }
        return append_member(element);
    }
    T& append_pointer_markers(std::size_t count)
    {
        text_.append(count, kPointerMarker);
        return self();
    }

    friend bool operator==(const T& a, const T& b) { return a.text_ == b.text_; }

protected:
    explicit OxaPath(std::string t) : text_(std::move(t)) {}
    T& self() { return static_cast<T&>(*this); }
    std::size_t count_of(const char* chars) const
    {
        std::size_t n = 0;
        for (char c : text_) {
            n += std::string_view(chars).find(c) != std::string_view::npos;
        }
        return n;
    }

    std::string text_;

    template <class U>
    friend class UniqueOxaPathBase;
};

bool path_text_ends_with_index(std::string_view text);
std::optional<std::size_t> first_marker_position(std::string_view text);
std::vector<std::int64_t> parse_index_list(std::string_view text);
// The text with every index list emptied: a[3].b becomes a[].b.
std::string sanitize_path_text(std::string_view text);
PathElement pop_last_name_of(std::string& text);
PathElement pop_last_element_of(std::string& text);

template <class T>
bool OxaPath<T>::ends_with_index() const
{
    return path_text_ends_with_index(text_);
}

template <class T>
PathElement OxaPath<T>::pop_last_name()
{
    return pop_last_name_of(text_);
}

template <class T>
PathElement OxaPath<T>::pop_last_element()
{
    return pop_last_element_of(text_);
}

template <class T>
class UniqueOxaPathBase : public OxaPath<T> {
public:
    using OxaPath<T>::OxaPath;
    // The first position characters of another path's text.
    template <class U>
    static T from_path(const OxaPath<U>& other, std::size_t position)
    {
        T path;
        path.text_ = other.str().substr(0, std::min(position, other.size()));
        return path;
    }
    T& append_text(const std::string& more)
    {
        this->text_ += more;
        return this->self();
    }
};

class UniqueOxaPath : public UniqueOxaPathBase<UniqueOxaPath> {
public:
    UniqueOxaPath() = default;
    explicit UniqueOxaPath(std::string text) : UniqueOxaPathBase(std::move(text)) {}
    // The name of an uploaded symbol entry: the NUL-terminated text after the 30-byte header,
    // read within the given bytes; converted to UTF-8 unless the code page is 65001.
    static UniqueOxaPath from_entry(const std::uint8_t* entry, std::size_t length, std::int32_t codePage);
};

class SanitizedUniqueOxaPath : public UniqueOxaPathBase<SanitizedUniqueOxaPath> {
public:
    SanitizedUniqueOxaPath() = default;
    explicit SanitizedUniqueOxaPath(const UniqueOxaPath& path) : UniqueOxaPathBase(sanitize_path_text(path.str())) {}
    // Sanitizes the text.
    static SanitizedUniqueOxaPath from_text(std::string_view text)
    {
        SanitizedUniqueOxaPath path;
        path.text_ = sanitize_path_text(text);
        return path;
    }
};

class NativeOxaPath : public OxaPath<NativeOxaPath> {
public:
    NativeOxaPath() = default;
    // The unique path without reference markers: the form the device is sent.
    explicit NativeOxaPath(const UniqueOxaPath& path);
};

class UnqualifiedOxaPath : public OxaPath<UnqualifiedOxaPath> {
public:
    UnqualifiedOxaPath() = default;
    explicit UnqualifiedOxaPath(std::string text) : OxaPath(std::move(text)) {}
    static UnqualifiedOxaPath from_command_mapping(const ZuvoSrv::Command& command);
    // No value when the text holds an index list.
    std::optional<UniqueOxaPath> to_unique() const;
};

// Byte-wise over the common length; on equality the shorter text first.
template <class A, class B>
bool path_less(const OxaPath<A>& a, const OxaPath<B>& b)
{
    return a.str() < b.str();
}

// The boost string hash of a path's text (in OxaPath.cpp, so that Boost stays out of this header).
std::size_t path_text_hash(const std::string& text);

// Hash of a path for unordered containers: the boost string hash of its text.
struct OxaPathHash {
    template <class T>
    std::size_t operator()(const OxaPath<T>& path) const
    {
        return path_text_hash(path.str());
    }
};

struct OxaPathLess {
    template <class T>
    bool operator()(const OxaPath<T>& a, const OxaPath<T>& b) const
    {
        return path_less(a, b);
    }
};

// A "::"-qualified name whose parts are split on first use.
class ScopedName {
public:
    explicit ScopedName(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    std::size_t part_count() const;
    // Throws std::out_of_range "invalid vector subscript" past the last part.
    const std::string& part(std::size_t index) const;
    bool type_name_starts_with1(const std::string& a) const;
    bool type_name_starts_with2(const std::string& a, const std::string& b) const;
    bool type_name_starts_with3(const std::string& a, const std::string& b, const std::string& c) const;
    bool type_name_starts_with4(const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d) const;

private:
    const std::vector<std::string>& parts() const;
    bool starts_with_parts(std::initializer_list<const std::string*> expected) const;

    std::string text_;
    mutable std::optional<std::vector<std::string>> parts_;
};

ScopedName join_scoped_name2(const std::string& a, const std::string& b);
ScopedName join_scoped_name3(const std::string& a, const std::string& b, const std::string& c);
ScopedName join_scoped_name4(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
std::string scoped_name_to_path(std::string text);

} // namespace ZuvoOxa
