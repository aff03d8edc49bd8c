// A test suite that reads a real server: one node-opcua peer and one observer session to it,
// started once for the suite and shared by its tests.
#pragma once

#include "tests/connections/PeerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace ZuvoTest {

class PeerSessionSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new UaTest::PeerProcess();
        peerError = peer->start();
        if (peerError.empty()) {
            session = new ZuvoOpcUa::UaSessionPtr(observer_session(peer->url()));
        }
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(peerError.empty()) << peerError;
        ASSERT_TRUE(session != nullptr && *session != nullptr) << "no session to the peer";
    }

    inline static UaTest::PeerProcess* peer = nullptr;
    inline static std::string peerError;
    inline static ZuvoOpcUa::UaSessionPtr* session = nullptr;
};

} // namespace ZuvoTest
