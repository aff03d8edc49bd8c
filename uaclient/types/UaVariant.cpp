// UaVariant: special members (out of line, where the recursive types are complete) and setters.
// The rest is split by kind (UaVariantCompare.cpp, UaVariantShape.cpp, UaVariantConversions.cpp):
// each part instantiates the large storage variant's machinery anew, so one file would be the
// slowest compile of the library.
#include "uaclient/types/UaVariant.h"

#include "uaclient/types/UaDataValue.h"
#include "uaclient/types/UaDiagnosticInfo.h"

#include <utility>

namespace {

std::unique_ptr<std::vector<std::int32_t>> copy_dimensions(const std::unique_ptr<std::vector<std::int32_t>>& from)
{
    return from ? std::make_unique<std::vector<std::int32_t>>(*from) : nullptr;
}

} // namespace

UaVariant::UaVariant() = default;

UaVariant::UaVariant(const UaVariant& other)
    : storage_(other.storage_), arrayDimensions_(copy_dimensions(other.arrayDimensions_)), nullArray_(other.nullArray_)
{
}

// A moved-from variant is left empty (a boxed scalar could not be read from it otherwise).
UaVariant::UaVariant(UaVariant&& other) noexcept
    : storage_(std::move(other.storage_)), arrayDimensions_(std::move(other.arrayDimensions_)),
      nullArray_(other.nullArray_)
{
    other.storage_.emplace<0>();
    other.nullArray_ = false;
}

UaVariant& UaVariant::operator=(const UaVariant& other)
{
    if (this != &other) {
        storage_ = other.storage_;
        arrayDimensions_ = copy_dimensions(other.arrayDimensions_);
        nullArray_ = other.nullArray_;
    }
    return *this;
}

UaVariant& UaVariant::operator=(UaVariant&& other) noexcept
{
    if (this != &other) {
        storage_ = std::move(other.storage_);
        arrayDimensions_ = std::move(other.arrayDimensions_);
        nullArray_ = other.nullArray_;
        other.storage_.emplace<0>();
        other.nullArray_ = false;
    }
    return *this;
}

UaVariant::~UaVariant() = default;

void UaVariant::set_array_dimensions(std::vector<std::int32_t> dimensions)
{
    if (dimensions.empty()) {
        arrayDimensions_.reset();
    } else if (arrayDimensions_) {
        *arrayDimensions_ = std::move(dimensions);
    } else {
        arrayDimensions_ = std::make_unique<std::vector<std::int32_t>>(std::move(dimensions));
    }
}

void UaVariant::set_data_value(const UaDataValue& v) { set_scalar<OpcUaType_DataValue>(UaStack::Box<UaDataValue>(v)); }

void UaVariant::set_diagnostic_info(const UaDiagnosticInfo& v)
{
    set_scalar<OpcUaType_DiagnosticInfo>(UaStack::Box<UaDiagnosticInfo>(v));
}

void UaVariant::clear()
{
    storage_.emplace<0>();
    arrayDimensions_.reset();
    nullArray_ = false;
}
