// Builders of host values for the test suites: structures, vectors, numbers and texts written the
// way a test reads them, e.g. struct_of({{"X", Value(1.5)}, {"Values", doubles({1, 2})}}).
#pragma once

#include "host/api/ZuvoSrvExt.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace ZuvoTest {

// A Struct with the members in the given order.
inline ZuvoSrv::Value struct_of(std::initializer_list<std::pair<const char*, ZuvoSrv::Value>> members)
{
    ZuvoSrv::Value out(ZuvoSrv::ValueType::Struct);
    for (const auto& [name, member] : members) {
        out.insert(name, member);
    }
    return out;
}

inline ZuvoSrv::Value vector_of(std::initializer_list<ZuvoSrv::Value> elements)
{
    ZuvoSrv::Value out(ZuvoSrv::ValueType::Vector);
    for (const ZuvoSrv::Value& element : elements) {
        out.append(element);
    }
    return out;
}

// A Vector of Int values.
inline ZuvoSrv::Value ints(std::initializer_list<int> numbers)
{
    ZuvoSrv::Value out(ZuvoSrv::ValueType::Vector);
    for (const int number : numbers) {
        out.append(ZuvoSrv::Value(number));
    }
    return out;
}

// A Vector of Double values.
inline ZuvoSrv::Value doubles(std::initializer_list<double> numbers)
{
    ZuvoSrv::Value out(ZuvoSrv::ValueType::Vector);
    for (const double number : numbers) {
        out.append(ZuvoSrv::Value(number));
    }
    return out;
}

// Text whose type the host has not settled (Any), as the host program's JSON numbers beyond
// 64 bits.
inline ZuvoSrv::Value any_text(const char* text)
{
    ZuvoSrv::Value out(text);
    out.convert(ZuvoSrv::ValueType::Any);
    return out;
}

inline ZuvoSrv::Value binary_of(std::vector<unsigned char> bytes)
{
    return ZuvoSrv::Value(ZuvoSrv::Binary(std::move(bytes)));
}

} // namespace ZuvoTest
