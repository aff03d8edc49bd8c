// Latency and client CPU time of one Read of 1, 100, 1,000 and 10,000 Int32 values from the
// node-opcua test peer over loopback, security None next to Basic256Sha256 Sign and
// SignAndEncrypt (first argument: 0 None, 1 Sign, 2 SignAndEncrypt). The CPU column is the
// whole client process (caller and reader thread); the server's work is not in it. The
// counters give the same from getrusage per read (cpu_ms = user_ms + sys_ms), the minor page
// faults and the context switches. Needs the peer: run from the source tree (or with
// ZUVO_SOURCE_DIR set, or under tests/peer/run-with-peer.sh); not part of the quick runs.
// compare_read_builds.py runs it from two builds against one peer, rounds alternating.
#include "uaclient/client/UaDiscovery.h"
#include "uaclient/client/UaSession.h"
#include "uaclient/security/CertificateBuilder.h"
#include "uaclient/security/SecurityPolicy.h"

#include "tests/uaclient/client/PeerProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

using UaClientSdk::MessageSecurityMode;

struct Peer {
    UaTest::PeerProcess process;
    std::array<std::unique_ptr<UaClientSdk::UaSession>, 3> sessions;
    std::string error;

    Peer()
    {
        error = process.start();
        if (!error.empty()) {
            return;
        }
        UaClientSdk::ServiceSettings settings;
        UaEndpointDescriptions endpoints;
        if (!UaClientSdk::UaDiscovery()
                 .getEndpoints(settings, UaString(process.url()), UaClientSdk::SessionSecurityInfo(), endpoints)
                 .isGood() ||
            endpoints.empty()) {
            error = "GetEndpoints failed";
            return;
        }
        const UaPkiPrivateKey key = UaPkiRsaKeyPair::generate(2048).private_key();
        UaPkiCertificateInfo certificateInfo;
        certificateInfo.uri = "urn:localhost:Zuvo:ZuvoReadBench";
        certificateInfo.validTime = 3600;
        UaPkiIdentity subject;
        subject.commonName = "ZuvoReadBench";
        const std::vector<std::uint8_t> der =
            build_certificate(certificateInfo, subject, key.public_key(), subject, key).to_der();
        const UaStack::SecretBytes pem = key.to_pem();

        const MessageSecurityMode modes[] = {MessageSecurityMode::None, MessageSecurityMode::Sign,
                                             MessageSecurityMode::SignAndEncrypt};
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            UaClientSdk::SessionConnectInfo info;
            info.sApplicationName = "ZuvoReadBench";
            info.sApplicationUri = "urn:localhost:Zuvo:ZuvoReadBench";
            info.nConnectTimeout = 10000;
            UaClientSdk::SessionSecurityInfo security;
            if (modes[i] != MessageSecurityMode::None) {
                security.sSecurityPolicy = UaString(std::string(UaStack::kPolicyUriBasic256Sha256));
                security.messageSecurityMode = modes[i];
                security.serverCertificate = endpoints.front().serverCertificate;
                security.doServerCertificateVerify = false; // the peer's fresh self-signed certificate
                (void)security.setClientCertificate(der, pem.view(), UaString());
            }
            sessions[i] = std::make_unique<UaClientSdk::UaSession>();
            if (!sessions[i]->connect(UaString(process.url()), info, security, nullptr).isGood()) {
                error = "connect failed";
                return;
            }
        }
    }
};

Peer& peer()
{
    static Peer instance;
    return instance;
}

void BM_SecureReadInt32Values(benchmark::State& state)
{
    Peer& p = peer();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    UaClientSdk::UaSession& session = *p.sessions.at(static_cast<std::size_t>(state.range(0)));
    UaReadValueIds ids;
    const auto count = static_cast<int>(state.range(1));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Demo.Many.Item%03d", i % 250);
        ids.emplace_back().nodeId = UaNodeId(UaString(name), 1);
    }
    UaClientSdk::ServiceSettings settings;
    settings.callTimeout = 30000;
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    // Two reads before the clock starts (the result list and the session's spare list): a run
    // of few iterations (10,000 values) would else count their first buffers and page faults
    // as the steady state.
    for (int i = 0; i < 2; ++i) {
        if (!session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics).isGood()) {
            state.SkipWithError("read failed");
            return;
        }
    }
    rusage before{};
    (void)getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const UaStatus status =
            session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
        if (!status.isGood() || values.size() != ids.size()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    rusage after{};
    (void)getrusage(RUSAGE_SELF, &after);
    const auto ms = [](const timeval& a, const timeval& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_usec - a.tv_usec) / 1e3;
    };
    const double reads = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double user = ms(before.ru_utime, after.ru_utime) / reads;
    const double sys = ms(before.ru_stime, after.ru_stime) / reads;
    state.counters["cpu_ms"] = user + sys;
    state.counters["user_ms"] = user;
    state.counters["sys_ms"] = sys;
    state.counters["minflt"] = static_cast<double>(after.ru_minflt - before.ru_minflt) / reads;
    state.counters["csw"] =
        static_cast<double>((after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw)) / reads;
}

BENCHMARK(BM_SecureReadInt32Values)
    ->ArgNames({"mode", "values"})
    ->ArgsProduct({{0, 1, 2}, {1, 100, 1000, 10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
