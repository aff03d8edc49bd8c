/*
 * Compares and matches dotted version texts, reading a null pointer as an empty text in both
 * functions.
 */
#include "support/values/VersionCompare.h"

#include "support/strings/StringSplit.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZuvoSrv {

int compare_versions(const char* a, const char* b)
{
    int x[4] = {0, 0, 0, 0};
    int y[4] = {0, 0, 0, 0};
    std::sscanf(a ? a : "", "%d.%d.%d.%d", &x[0], &x[1], &x[2], &x[3]);
    std::sscanf(b ? b : "", "%d.%d.%d.%d", &y[0], &y[1], &y[2], &y[3]);
    for (int i = 0; i < 4; ++i) {
        if (x[i] != y[i]) {
            return x[i] > y[i] ? 2 : 0;
        }
    }
    return 1;
}

bool version_matches(const char* a, const char* b)
{
    std::vector<std::string> left = split(a ? a : "", ".");
    std::vector<std::string> right = split(b ? b : "", ".");
    if (left.size() > 4 || right.size() > 4) {
        return false;
    }
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (left[i] == "*" || right[i] == "*") {
            return true;
        }
        // atoi reads a non-numeric piece as 0, so "a" matches "0"; "1.2.*" matches "1.2.7" at the
        // third piece.
        if (std::atoi(left[i].c_str()) != std::atoi(right[i].c_str())) {
            return false;
        }
    }
    return true;
}

} // namespace ZuvoSrv
