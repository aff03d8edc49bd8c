// ProxiedPeerSuite: a test fixture with one node-opcua peer per suite (PeerSuite) and a fresh
// fault proxy in front of it for each test.
#pragma once

#include "tests/uaclient/client/PeerSuite.h"
#include "tests/uaclient/fault/FaultProxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace UaFaultTest {

class ProxiedPeerSuite : public UaTest::PeerSuite {
protected:
    void SetUp() override
    {
        PeerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        proxy_ = std::make_unique<FaultProxy>(std::stoi(peer->port()));
    }

    std::unique_ptr<FaultProxy> proxy_;
};

} // namespace UaFaultTest
