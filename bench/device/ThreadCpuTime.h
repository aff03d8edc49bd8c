// The calling thread's CPU time, for the device benchmarks' library-CPU figures.
#pragma once

#include <ctime>

namespace ZuvoOxa::bench {

inline double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace ZuvoOxa::bench
