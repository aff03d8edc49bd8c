// Categories of the host's error codes.
#include "support/errors/ErrorCategories.h"

namespace ZuvoSrv {

int error_category(ErrorValue code)
{
    const std::int32_t value = code;
    // The explicit cases are tested before the ranges, so 1294 gives 5 even though it lies in
    // 1280..1535. 4111 gives 14 through its own case, outside 4608..4863.
    switch (value) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return value;
    case 259:
    case 263: return 6;
    case 264: return 7;
    case 267: return 8;
    case 269: return 9;
    case 4107: return 15;
    case 4111: return 14;
    case 286:
    case 288: return 16;
    case 287: return 17;
    case 1294: return 5;
    default: break;
    }
    if (value >= 1280 && value <= 1535) {
        return 11;
    }
    if (value >= 1536 && value <= 1791) {
        return 12;
    }
    if (value >= 2048 && value <= 2303) {
        return 13;
    }
    if (value >= 4608 && value <= 4863) {
        return 14;
    }
    // Any code not matched above, negative values included, gives 5.
    return 5;
}

ErrorValue category_error_value(int category)
{
    switch (category) {
    case 0:
    case 1:
    case 2:
    case 3:
    // Categories 0..4 return their own number as the code. error_category maps codes 0..4 to
    // themselves, so these round-trip.
    case 4: return static_cast<ErrorValue>(category);
    case 6: return HMI_E_SYNTAX;
    case 7: return HMI_E_FILE_NOT_FOUND;
    case 8: return HMI_E_DATABASE;
    case 9: return HMI_E_INVALID_PARAMETER;
    case 11: return HMI_E_STORAGE;
    case 12: return HMI_E_SCHEMA;
    case 13: return HMI_E_EXTENSION;
    case 15: return HMI_E_SESSION_TIMEOUT;
    case 16: return HMI_E_ENDPOINT_INVALID;
    case 17: return HMI_E_ENDPOINT_BUSY;
    // Covers 5, 10, 14 and any other unlisted number.
    default: return HMI_E_UNEXPECTED;
    }
}

} // namespace ZuvoSrv
