// Display text of host values and the locale cache.
#include "support/time/ValueDisplayText.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace value_display_text_test {

// A Context whose session carries the given locale name.
Context context_with_locale(const char* locale)
{
    Session session;
    session.set_locale(locale);
    Context context;
    context.set_session(session);
    return context;
}

TEST(ValueDisplayText, ScalarsAndTimes)
{
    const Context context = context_with_locale("en-US");
    EXPECT_EQ(value_to_display_text(context, Value{}), "[NULL]");
    EXPECT_EQ(value_to_display_text(context, Value{true}), "true");
    EXPECT_EQ(value_to_display_text(context, Value{1234}), "1234");
    // DisplayHexIntegers gives lower-case hex with a "0x" prefix.
    EXPECT_EQ(value_to_display_text(context, Value{255}, DisplayHexIntegers), "0xff");
    EXPECT_EQ(value_to_display_text(context, Value{2.5}), "2.50");
    EXPECT_EQ(value_to_display_text(context, Value{2.5}, DisplayPrecision4), "2.5000");
    // Doubles show two decimals by default, four with DisplayPrecision4 and six with flags 0.
    EXPECT_EQ(value_to_display_text(context, Value{2.5}, 0), "2.500000");
    EXPECT_EQ(value_to_display_text(context, Value{1234.5}, DisplayScientific | DisplayPrecision2), "1.23e+03");
    EXPECT_EQ(value_to_display_text(context, Value{"abc"}), "abc");
    // 500000000 shows as half a second past the epoch, so Timestamp counts nanoseconds.
    EXPECT_EQ(value_to_display_text(context, Value{Timestamp{500000000}}), "1970-01-01T00:00:00.5Z");
    // 3600000000000 ns is one hour, written as an ISO 8601 duration.
    EXPECT_EQ(value_to_display_text(context, Value{Timespan{3600000000000}}), "PT1H");
    const std::uint8_t bytes[] = {1, 2, 3};
    Value binary;
    binary.set(bytes, sizeof bytes);
    EXPECT_EQ(value_to_display_text(context, binary), "[BINARY: 3 BYTES]");
    const std::string vectorText = value_to_display_text(context, Value{ValueType::Vector});
    // The text is the prefix, exactly 16 characters and " ELEMENTS]"; only the length is checked,
    // since the 16 characters vary from run to run.
    EXPECT_EQ(vectorText.rfind("[ARRAY: 0x", 0), 0u);
    EXPECT_EQ(vectorText.size(), std::string("[ARRAY: 0x").size() + 16 + std::string(" ELEMENTS]").size());
}

TEST(ValueDisplayText, UnknownLocaleFallsBackToClassic)
{
    // Host locale names are not system locale names; neither call may throw.
    EXPECT_NO_THROW(cached_locale("xx-NOPE"));
    // A name the system does not know gives the classic locale.
    EXPECT_EQ(cached_locale("xx-NOPE"), std::locale::classic());
    EXPECT_NO_THROW(cached_locale("de-DE"));
    // Even for "de-DE", 1234.5 shows with a decimal dot and no grouping, as the classic locale
    // writes it.
    EXPECT_EQ(value_to_display_text(context_with_locale("de-DE"), Value{1234.5}), "1234.50");
    // A name the system knows, such as "C", gives a locale of that name.
    EXPECT_EQ(cached_locale("C").name(), "C");
}

} // namespace value_display_text_test
} // namespace ZuvoSrv
