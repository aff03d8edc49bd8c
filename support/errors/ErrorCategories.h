// Coarse categories of the host's error codes and the code that represents each category.
#pragma once

#include "host/api/ErrorValue.h"

namespace ZuvoSrv {

// 0..4 the outcomes 0..4; 6 script and syntax; 7 file not found; 8 database; 9 invalid
// parameter; 11 configuration storage (1280..1535 except 1294); 12 schemas (1536..1791);
// 13 extensions (2048..2303); 14 certificate validity and checksums (4111, 4608..4863);
// 15 session timeout; 16 endpoint denied or invalid; 17 endpoint busy; 5 everything else.
int error_category(ErrorValue code);

// The representative code of a category; 258 for category 5, 14 and any unlisted number.
ErrorValue category_error_value(int category);

} // namespace ZuvoSrv
