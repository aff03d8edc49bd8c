// The settings of one session connect: the client's description towards the server, time-outs
// and the keep-alive rules (watchdog, automatic reconnect).
#pragma once

#include "uaclient/types/UaString.h"

#include <cstdint>

namespace UaClientSdk {

struct SessionConnectInfo {
    UaString sApplicationName;
    UaString sApplicationUri;
    UaString sProductUri;
    UaString sSessionName;                          // null: the platform makes one from the application name
    double nSessionTimeout = 1200000.0;             // ms, requested from the server
    std::uint32_t nSecureChannelLifetime = 3600000; // ms, requested token lifetime
    std::int32_t nConnectTimeout = 5000;            // ms; 0 or less: 5000
    std::uint32_t nPublishTimeout = 60000;          // ms; kept for the callers, no subscriptions here
    std::uint32_t nWatchdogTime = 5000;             // ms between two server-state reads; 0: no watchdog
    std::uint32_t nWatchdogTimeout = 5000;          // ms call time-out of one watchdog read
    // Off: a lost session reports ConnectionErrorApiReconnect (ServerShutdown), then Disconnected,
    // and the owner's next connect takes it over on a new channel (re-activates it).
    bool bAutomaticReconnect = true;
    bool bRetryInitialConnect = false;
    std::uint32_t nMaxOperationsPerServiceCall = 0; // 0: the server's limits apply
    UaString sLocaleId = "en";
};

} // namespace UaClientSdk
