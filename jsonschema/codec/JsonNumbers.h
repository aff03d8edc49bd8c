// Exact doubles for the JSON codec: the correctly rounded value of a number's text (RapidJSON's
// default conversion may be one unit off in the last place), and a double written as the
// shortest text that reads back to the same bits.
#pragma once

#include <cstddef>

namespace ZuvoSrv {

// The correctly rounded double of a JSON number whose text starts at text (a number the reader
// has accepted, followed by anything but a number character). parsed is what RapidJSON's reader
// made of it: kept where its conversion is exact (at most 15 significant digits and a decimal
// exponent within 22 of zero), else the text is converted again. An overflow gives an infinity,
// an underflow zero, both with the text's sign.
double exact_json_double(double parsed, const char* text);

// Room for any text format_json_double writes.
inline constexpr std::size_t jsonDoubleTextCapacity = 32;

// Writes a finite double in the layout of RapidJSON's writer ("0.0", "-0.0", "12.5", "1.0",
// "100000000000000000000.0", "0.001", "1e-7", "1.5e300") with the shortest digits that read back
// to exactly the same double. Returns the end of the text (not NUL-terminated). The buffer holds
// jsonDoubleTextCapacity characters.
char* format_json_double(double value, char* buffer);

} // namespace ZuvoSrv
