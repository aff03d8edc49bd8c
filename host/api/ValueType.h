// ValueType: the type numbers of the host's dynamic value (ZuvoSrv::Value).
#pragma once

namespace ZuvoSrv {

// The numbers are part of the host interface: they are written to and read from JSON and
// configuration as plain integers.
enum class ValueType : int {
    Null = 0,
    Bool = 1,
    Int = 2, // 32-bit signed
    Double = 3,
    String = 4,
    Vector = 5,
    Map = 6,
    Struct = 7,
    Binary = 8,
    Int64 = 9,
    DateTime = 10,
    TimeSpan = 11,
    Event = 64,
    Message = 65,
    Alarm = 66,
    Any = 256, // a value whose type is not settled yet, held as text
};

// True for the numbers above; every other number is not a value type.
constexpr bool is_value_type(int number)
{
    return (number >= 0 && number <= 11) || (number >= 64 && number <= 66) || number == 256;
}

} // namespace ZuvoSrv
