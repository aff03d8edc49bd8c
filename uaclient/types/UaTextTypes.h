// UaQualifiedName (namespace index + name) and UaLocalizedText (locale + text): the two named
// text types of OPC UA.
#pragma once

#include "uaclient/types/UaString.h"

#include <cstdint>
#include <string>

class UaQualifiedName {
public:
    UaQualifiedName() = default;
    UaQualifiedName(UaString name, std::uint16_t namespaceIndex) : name_(std::move(name)), ns_(namespaceIndex) {}

    [[nodiscard]] const UaString& name() const { return name_; }
    [[nodiscard]] std::uint16_t namespace_index() const { return ns_; }
    void set_name(UaString name) { name_ = std::move(name); }
    void set_namespace_index(std::uint16_t ns) { ns_ = ns; }
    // Null only when both parts are at their defaults: an empty but non-null name in namespace 0,
    // or a null name in namespace 1, is not null.
    [[nodiscard]] bool is_null() const { return ns_ == 0 && name_.is_null(); }
    // "2:Name", or "Name" in namespace 0.
    [[nodiscard]] std::string to_string() const
    {
        // Example: namespace 2 with name "Temp" gives "2:Temp", and namespace 0 gives "Temp"; a
        // null name prints as empty text, so namespace 2 with a null name gives "2:".
        return ns_ == 0 ? name_.to_utf8() : std::to_string(ns_) + ":" + name_.to_utf8();
    }

    // Compares the name and the namespace index, matching the ordering below, which treats only
    // equal index and equal name as equivalent.
    friend bool operator==(const UaQualifiedName&, const UaQualifiedName&) = default;
    friend auto operator<=>(const UaQualifiedName& a, const UaQualifiedName& b)
    {
        // Orders by namespace index first and only then by name, so (1, "Z") sorts before (2,
        // "A"); names use UaString ordering, where null comes before empty.
        if (auto c = a.ns_ <=> b.ns_; c != 0) {
            return c;
        }
        return a.name_ <=> b.name_;
    }

private:
    UaString name_;
    std::uint16_t ns_ = 0;
};

// Both parts start as null strings; only equality is defined, and it tells a null locale from an
// empty one.
class UaLocalizedText {
public:
    UaLocalizedText() = default;
    UaLocalizedText(UaString locale, UaString text) : locale_(std::move(locale)), text_(std::move(text)) {}

    [[nodiscard]] const UaString& locale() const { return locale_; }
    [[nodiscard]] const UaString& text() const { return text_; }
    void set_locale(UaString locale) { locale_ = std::move(locale); }
    void set_text(UaString text) { text_ = std::move(text); }

    friend bool operator==(const UaLocalizedText&, const UaLocalizedText&) = default;

private:
    UaString locale_;
    UaString text_;
};
