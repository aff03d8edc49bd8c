// Process-wide start-up and clean-up of the OPC UA client platform, reference counted: the first
// init prepares what sessions share (OpenSSL's error strings and algorithms), the last cleanup
// releases it. Sessions work whether or not a caller initialised the platform.
#pragma once

namespace UaClientSdk {

class UaPlatform {
public:
    // Returns 0; the count of callers that initialised the platform goes up by one.
    static int init();
    // Counterpart of init(); extra calls are ignored.
    static void cleanup();
};

} // namespace UaClientSdk
