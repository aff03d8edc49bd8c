// The two result vocabularies: the numbers the extension writes into host commands, and types
// that keep a command result, a schema generator result and a plain number apart.
#include "mapping/results/ResultCodes.h"
#include "tests/mapping/results/ResultTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace result_codes_test {

using ZuvoOpcUa::ExtensionResult;
using ZuvoOpcUa::SchemaResult;

template <class A, class B>
concept ComparableWith = requires(A a, B b)
{
    a == b;
};

// The schema generator's codes share numbers with the command results (0x10000, 0x10005,
// 0x1000B) and mean something else: neither type converts to the other, nor to or from a number,
// and the two do not compare.
static_assert(!std::is_convertible_v<SchemaResult, ExtensionResult>);
static_assert(!std::is_convertible_v<ExtensionResult, SchemaResult>);
static_assert(!ComparableWith<ExtensionResult, SchemaResult>);
static_assert(!std::is_convertible_v<std::uint32_t, ExtensionResult>);
static_assert(!std::is_convertible_v<int, SchemaResult>);
static_assert(!std::is_convertible_v<ExtensionResult, std::uint32_t>);
static_assert(!std::is_convertible_v<SchemaResult, int>);
static_assert(!ComparableWith<ExtensionResult, int>);
static_assert(!ComparableWith<SchemaResult, int>);

TEST(ResultCodes, CommandResultsKeepTheirNumbers)
{
    const struct {
        ExtensionResult result;
        std::uint32_t number;
    } cases[] = {
        {ExtensionResult::Success, 0},
        {ExtensionResult::NoConnection, 1},
        {ExtensionResult::GetSchemaFailed, 1},
        {ExtensionResult::Fail, 257},
        {ExtensionResult::InvalidParameter, 269},
        {ExtensionResult::NotImplemented, 272},
        {ExtensionResult::InvalidSymbol, 293},
        {ExtensionResult::Structure, 0x10000},
        {ExtensionResult::StructureType, 0x10001},
        {ExtensionResult::NoSchemaFragment, 0x10002},
        {ExtensionResult::NoStructureDefinition, 0x10004},
        {ExtensionResult::SymbolListBusy, 0x10005},
        {ExtensionResult::MemberMissing, 0x10006},
        {ExtensionResult::PathNotResolved, 0x10007},
        {ExtensionResult::UnsupportedTypeId, 0x1000B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZuvoOpcUa::result_number(c.result), c.number) << c.number;
    }
}

TEST(ResultCodes, SchemaResultsKeepTheirNumbers)
{
    const struct {
        SchemaResult result;
        std::uint32_t number;
    } cases[] = {
        {SchemaResult::Ok, 0},
        {SchemaResult::NoSupertype, 1},
        {SchemaResult::NotBuiltin, 0x10000},
        {SchemaResult::IsStructure, 0x10001},
        {SchemaResult::NoFragment, 0x10002},
        {SchemaResult::Cancelled, 0x10005},
        {SchemaResult::NoParticles, 0x10008},
        {SchemaResult::FromBuiltin, 0x10009},
        {SchemaResult::NoChildren, 0x1000A},
        {SchemaResult::UnmappedBuiltin, 0x1000B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZuvoOpcUa::result_number(c.result), c.number) << c.number;
    }
}

TEST(ResultCodes, StatusesAreReportedMasked)
{
    // The structure-changed, semantics-changed and info bits are cleared; severity and sub-code
    // stay.
    EXPECT_EQ(ZuvoOpcUa::status_result(0x80340400u), ExtensionResult{0x80340000u});
    EXPECT_EQ(ZuvoOpcUa::status_result(0xB0740000u), ExtensionResult{0x80740000u});
    EXPECT_EQ(ZuvoOpcUa::schema_status_result(0x800A0480u), SchemaResult{0x800A0000u});
    EXPECT_TRUE(ZuvoOpcUa::is_bad_status(ZuvoOpcUa::status_result(OpcUa_BadTimeout)));
    EXPECT_FALSE(ZuvoOpcUa::is_bad_status(ExtensionResult::MemberMissing));
    EXPECT_FALSE(ZuvoOpcUa::is_bad_status(ZuvoOpcUa::status_result(OpcUa_UncertainInitialValue)));
}

} // namespace result_codes_test
