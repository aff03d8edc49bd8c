// UaVariant: equality (type, value, dimensions and the null-array flag).
#include "uaclient/types/UaVariant.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

bool operator==(const UaVariant& a, const UaVariant& b)
{
    return a.storage_ == b.storage_ && a.array_dimensions() == b.array_dimensions() && a.nullArray_ == b.nullArray_;
}
