// The result types in tests: how GoogleTest prints them in a failed expectation (the number in
// hexadecimal, as the tests and the user guide write them, instead of the raw bytes it shows for
// an enum class), and a result as the number the host receives, for tables of numbers.
#pragma once

#include "mapping/results/ResultCodes.h"

#include <ios>
#include <ostream>

namespace ZuvoOpcUa {

inline void print_to(ExtensionResult result, std::ostream* out)
{
    *out << "ExtensionResult 0x" << std::hex << result_number(result) << std::dec;
}

inline void print_to(SchemaResult result, std::ostream* out)
{
    *out << "SchemaResult 0x" << std::hex << result_number(result) << std::dec;
}

} // namespace ZuvoOpcUa

namespace ZuvoTest {

// The number of a result as the host receives it, as an int (masked statuses negative), the
// type the tests' tables of codes hold.
constexpr int result_code(ZuvoOpcUa::ExtensionResult result)
{
    return static_cast<int>(ZuvoOpcUa::result_number(result));
}

} // namespace ZuvoTest
