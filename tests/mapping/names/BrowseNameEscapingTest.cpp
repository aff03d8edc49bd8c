// Browse names escaped into host member names and path segments turned back into browse names.
#include "mapping/names/BrowseNameEscaping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZuvoOpcUa {
namespace browse_name_escaping_test {

std::string escaped(const std::shared_ptr<const AdvancedSettings>& settings, std::string name)
{
    escape_browse_name(settings, name);
    return name;
}

std::string unescaped(const std::shared_ptr<const AdvancedSettings>& settings, std::string segment)
{
    unescape_name_segment(settings, segment);
    return segment;
}

std::shared_ptr<const AdvancedSettings> settings_with(std::string doubleColon, std::string open, std::string close)
{
    auto settings = std::make_shared<AdvancedSettings>();
    settings->doublePointReplacement = std::move(doubleColon);
    settings->arrayOpenReplacement = std::move(open);
    settings->arrayCloseReplacement = std::move(close);
    return settings;
}

TEST(BrowseNameEscaping, DefaultsWithoutSettings)
{
    const std::shared_ptr<const AdvancedSettings> none;
    const std::string name = "a::b[3]";
    const std::string text = "a_HMI_RESERVED_DOUBLECOLON_b_HMI_RESERVED_ARRAYOPEN_3_HMI_RESERVED_ARRAYCLOSE_";
    EXPECT_EQ(escaped(none, name), text);
    EXPECT_EQ(unescaped(none, text), name);

    EXPECT_EQ(escaped(none, ":::"), "_HMI_RESERVED_DOUBLECOLON_:");
    EXPECT_EQ(escaped(none, ""), "");
    EXPECT_EQ(escaped(none, "Temp with a space"), "Temp with a space");
    EXPECT_EQ(escaped(none, "Grüße"), "Grüße");
}

TEST(BrowseNameEscaping, NamesThatAreNotUtf8AreReplacedWhole)
{
    EXPECT_EQ(escaped(nullptr, "ab\xC3(::"), "INVALID_ENCODING__ONLY_UTF8_SUPPORTED");
    EXPECT_EQ(escaped(nullptr, "\xED\xA0\x80"), "INVALID_ENCODING__ONLY_UTF8_SUPPORTED"); // a surrogate
    // Only the text before a NUL is tested.
    EXPECT_EQ(escaped(nullptr, std::string("ok\0\xFF", 4)), std::string("ok\0\xFF", 4));
}

TEST(BrowseNameEscaping, ConfiguredTextsAreUsedAsStored)
{
    const auto settings = settings_with("__", "<", ">");
    EXPECT_EQ(escaped(settings, "a::b[3]"), "a__b<3>");
    EXPECT_EQ(unescaped(settings, "a__b<3>"), "a::b[3]");

    // An empty text deletes on escaping and restores nothing on unescaping.
    const auto empty = settings_with("", "(", ")");
    EXPECT_EQ(escaped(empty, "a::b[1]"), "ab(1)");
    EXPECT_EQ(unescaped(empty, "ab(1)"), "ab[1]");

    // Text inserted for "::" is subject to the "[" step.
    EXPECT_EQ(escaped(settings_with("[", "{", "}"), "x::y"), "x{y");

    // Each text counts up to its first NUL.
    EXPECT_EQ(escaped(settings_with(std::string("_\0junk", 6), "<", ">"), "a::b"), "a_b");
}

TEST(BrowseNameEscaping, UnescapingRemovesTheSubElementMarkers)
{
    EXPECT_EQ(unescaped(nullptr, "Speed_PARTICLES_"), "Speed");
    EXPECT_EQ(unescaped(nullptr, "Speed_PARTICLES_TYPE_"), "Speed");
    EXPECT_EQ(unescaped(nullptr, ""), "");
    // A browse name holding a replacement text does not come back.
    EXPECT_EQ(unescaped(nullptr, "x_HMI_RESERVED_ARRAYOPEN_"), "x[");
}

} // namespace browse_name_escaping_test
} // namespace ZuvoOpcUa
