// A one-connection TCP server on the loopback interface that plays a script against the client:
// the script gets the accepted socket and reads and writes raw bytes. Used to provoke the
// faults a real server rarely shows (Error messages, truncated chunks, silence, a closed socket).
#pragma once

#include "uaclient/transport/UaTcpMessages.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace UaTest {

class ScriptedTcpServer {
public:
    using Script = std::function<void(boost::asio::ip::tcp::socket&)>;

    explicit ScriptedTcpServer(Script script)
        : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this, script = std::move(script)] {
            boost::system::error_code error;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            if (!error) {
                script(socket);
                socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
            }
        });
    }
    ~ScriptedTcpServer()
    {
        boost::system::error_code ignored;
        if (thread_.joinable()) {
            // Wake an accept that never got a client.
            boost::asio::ip::tcp::socket poke(io_);
            poke.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_), ignored);
            thread_.join();
        }
    }

    [[nodiscard]] std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_) + "/test"; }

    // Helpers for scripts.
    static std::vector<std::uint8_t> read_message(boost::asio::ip::tcp::socket& socket)
    {
        std::vector<std::uint8_t> bytes(8);
        boost::system::error_code error;
        boost::asio::read(socket, boost::asio::buffer(bytes), error);
        if (error) {
            return {};
        }
        const std::uint32_t size =
            bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
        if (size < 8 || size > (1u << 26)) {
            return {};
        }
        bytes.resize(size);
        boost::asio::read(socket, boost::asio::buffer(bytes.data() + 8, size - 8), error);
        return error ? std::vector<std::uint8_t>{} : bytes;
    }
    static void write(boost::asio::ip::tcp::socket& socket, const std::vector<std::uint8_t>& bytes)
    {
        boost::system::error_code error;
        boost::asio::write(socket, boost::asio::buffer(bytes), error);
    }
    // Answers a Hello with an Acknowledge of the given limits.
    static bool acknowledge(boost::asio::ip::tcp::socket& socket, const UaStack::TransportLimits& limits = {})
    {
        if (read_message(socket).empty()) {
            return false;
        }
        write(socket, UaStack::encode_acknowledge(limits));
        return true;
    }
    // Waits until the client closes the connection.
    static void drain(boost::asio::ip::tcp::socket& socket)
    {
        std::uint8_t sink[4096];
        boost::system::error_code error;
        while (!error) {
            socket.read_some(boost::asio::buffer(sink), error);
        }
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread thread_;
};

} // namespace UaTest
