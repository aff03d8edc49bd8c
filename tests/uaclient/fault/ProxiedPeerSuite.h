// ProxiedPeerSuite: a test fixture with one node-opcua peer per suite and a fresh fault proxy in
// front of it for each test; a suite whose peer cannot start is skipped with the reason.
#pragma once

#include "tests/uaclient/client/PeerProcess.h"
#include "tests/uaclient/fault/FaultProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace UaFaultTest {

class ProxiedPeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer_ = new UaTest::PeerProcess();
        startError_ = peer_->start({});
    }
    static void TearDownTestSuite()
    {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override
    {
        if (!startError_.empty()) {
            GTEST_SKIP() << startError_;
        }
        proxy_ = std::make_unique<FaultProxy>(std::stoi(peer_->port()));
    }

    // Suites run one after the other, so each suite's peer lives here while it runs.
    inline static UaTest::PeerProcess* peer_ = nullptr;
    inline static std::string startError_;
    std::unique_ptr<FaultProxy> proxy_;
};

} // namespace UaFaultTest
