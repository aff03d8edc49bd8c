// Writing error codes into a value.
#include "support/errors/ErrorEntry.h"

#include <gtest/gtest.h>

namespace ZuvoSrv {
namespace error_entry_test {

TEST(ErrorEntry, WritesOneEntry)
{
    Value target;
    // The message argument is empty here, and the entry's message is expected to be the code's
    // name instead.
    set_error_entry(target, "ZuvoSrv", HMI_E_TYPE_MISMATCH, "", "a::b");
    ASSERT_EQ(target.type(), ValueType::Struct);
    const Value& errors = target["errors"];
    ASSERT_EQ(errors.type(), ValueType::Vector);
    ASSERT_EQ(errors.size(), 1u);
    const Value& entry = errors[0];
    EXPECT_EQ(entry.type(), ValueType::Struct);
    // 1537 is the numeric value the test expects HMI_E_TYPE_MISMATCH to have.
    EXPECT_EQ(entry["code"], Value{1537});
    EXPECT_EQ(entry["domain"], Value{"ZuvoSrv"});
    EXPECT_EQ(entry["message"], Value{"TYPE_MISMATCH"});
    EXPECT_EQ(entry["position"], Value{"a::b"});
    // Members in the documented order.
    std::vector<std::string> names;
    // it.name() yields each member's key in iteration order.
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        names.emplace_back(it.name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"code", "domain", "message", "position"}));
}

// A second call replaces the single entry rather than appending, so the size stays 1 and holds the
// later domain and message.
TEST(ErrorEntry, SecondCallReplacesTheFirst)
{
    Value target;
    set_error_entry(target, "A", HMI_E_FAIL, "first", "p");
    set_error_entry(target, "B", HMI_E_INVALID_PARAMETER, "second", "");
    const Value& errors = target["errors"];
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], Value{"second"});
    EXPECT_EQ(errors[0]["domain"], Value{"B"});
    // An empty position leaves the member out entirely, so find returns nullptr.
    EXPECT_EQ(errors[0].find("position"), nullptr);
}

} // namespace error_entry_test
} // namespace ZuvoSrv
