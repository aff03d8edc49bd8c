// Feeding an input of any length to a zlib stream, whose counters are 32 bits wide.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <zlib.h>

namespace ZuvoSrv {

inline constexpr std::size_t zlibMaxStep = std::numeric_limits<uInt>::max();

class ZlibInput {
public:
    explicit ZlibInput(std::span<const std::uint8_t> input) : next_(input.data()), remaining_(input.size()) {}

    // Gives the stream the next step of input once it has used up the last one.
    void refill(z_stream& stream)
    {
        if (stream.avail_in == 0 && remaining_ > 0) {
            const std::size_t step = std::min(remaining_, zlibMaxStep);
            stream.next_in = const_cast<Bytef*>(next_);
            stream.avail_in = static_cast<uInt>(step);
            next_ += step;
            remaining_ -= step;
        }
    }
    // Input not yet handed to the stream.
    bool has_more() const { return remaining_ > 0; }
    bool used_up(const z_stream& stream) const { return remaining_ == 0 && stream.avail_in == 0; }

private:
    const std::uint8_t* next_;
    std::size_t remaining_;
};

} // namespace ZuvoSrv
