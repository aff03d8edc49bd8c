// The result of a platform call: an OPC UA status code (severity tests as the callers use them).
#pragma once

#include "uaclient/types/StatusCodes.h"

class UaStatus {
public:
    UaStatus() = default;
    UaStatus(UaStatusCode code) : code_(code) {}

    [[nodiscard]] UaStatusCode statusCode() const { return code_; }
    [[nodiscard]] bool isGood() const { return ua_is_good(code_); }
    [[nodiscard]] bool isNotGood() const { return !ua_is_good(code_); }
    [[nodiscard]] bool isBad() const { return ua_is_bad(code_); }
    [[nodiscard]] bool isUncertain() const { return ua_is_uncertain(code_); }
    friend bool operator==(const UaStatus&, const UaStatus&) = default;

private:
    UaStatusCode code_ = OpcUa_Good;
};
