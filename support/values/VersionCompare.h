// Comparing dotted version texts ("1.2.3.4") and matching them against patterns ("1.2.*").
#pragma once

namespace ZuvoSrv {

// Up to four numbers read with "%d.%d.%d.%d" (missing ones count as 0), compared in order:
// 0 when a is older, 1 when equal, 2 when a is newer.
int compare_versions(const char* a, const char* b);

// Pieces between "."; more than four in either text never match. Position by position while
// both have a piece: "*" on either side matches, differing numbers do not. When either text
// runs out first the versions match.
bool version_matches(const char* a, const char* b);

} // namespace ZuvoSrv
