// PeerSuite: the fixture of a test suite whose tests share one node-opcua test peer
// (PeerProcess), started before the suite's first test and stopped after its last. A suite that
// needs the peer started with arguments says so in its own SetUpTestSuite; one that sets up
// more in SetUp calls PeerSuite::SetUp() first and stops when it skipped or failed:
//
//   class PeerSession : public UaTest::PeerSuite {
//   protected:
//       static void SetUpTestSuite() { start_peer({"--scale", "10000"}); }
//       void SetUp() override
//       {
//           PeerSuite::SetUp();
//           if (IsSkipped() || HasFatalFailure()) return;
//           ...
//       }
//   };
//
// A test is skipped when the peer is not installed (tests/peer: npm ci) and fails when it is but
// does not start. Suites run one after the other, so each suite's peer lives here while it runs.
#pragma once

#include "tests/uaclient/client/PeerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UaTest {

class PeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_peer({}); }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
        peerError.clear();
    }

    void SetUp() override
    {
        if (peerError.rfind("test peer not installed", 0) == 0) {
            GTEST_SKIP() << peerError;
        }
        ASSERT_TRUE(peerError.empty()) << peerError;
    }

    static void start_peer(const std::vector<std::string>& arguments)
    {
        delete peer;
        peer = new PeerProcess();
        peerError = peer->start(arguments);
    }

    inline static PeerProcess* peer = nullptr;
    inline static std::string peerError;
};

} // namespace UaTest
