// Fixed-point text of floating-point numbers with optional removal of trailing zeros.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// x in fixed notation with `precision` digits after the point (0 is taken as 1), classic
// locale. With trim, trailing zeros after the point are cut, and the point too when nothing
// remains after it: 1.5 -> "1.5", 30 -> "30".
std::string double_to_string(double x, std::uint64_t precision, bool trim);

} // namespace ZuvoSrv
