// Host addresses, hardware address text, machine description and its texts.
#include "support/system/HostAddresses.h"
#include "support/system/SystemInformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <unistd.h>

namespace ZuvoSrv {
namespace {

// Runs a shell command and returns everything it wrote to standard output, or empty text when the
// pipe cannot be opened; standard error is not captured.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[1024];
        std::size_t count;
        // fread returns 0 at end of output or on error, which ends the loop.
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        ::pclose(pipe);
    }
    return output;
}

// Four decimal numbers 0..255 joined by ".".
bool is_dotted_quad(const std::string& text)
{
    // A count of exactly 4 means %c found nothing after the fourth number; a trailing character
    // makes it 5. Each %3u reads at most three digits, so a four-digit part breaks the match.
    unsigned a = 0, b = 0, c = 0, d = 0;
    char end = 0;
    return std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &end) == 4 && a < 256 && b < 256 && c < 256 &&
           d < 256;
}

// Upper-case hexadecimal byte pairs joined by ":".
bool is_mac_text(const std::string& text)
{
    // n bytes take two digits each plus n - 1 colons, so 3n - 1 characters: 17 for 6 bytes, 17 % 3
    // == 2.
    if (text.size() % 3 != 2) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Indices 2, 5, 8 and so on hold the colons; lower-case hex digits are rejected.
        const bool ok = i % 3 == 2 ? c == ':' : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The addresses agree with the system resolver as getent reports them.
TEST(HostAddresses, MatchGetent)
{
    const std::vector<std::string> addresses = host_ipv4_addresses();
    std::set<std::string> expected;
    // getent ahostsv4 prints each address once per socket type with the address as the first word,
    // so the set keeps each address once and the rest of the line is dropped.
    std::istringstream lines(run("getent ahostsv4 \"$(hostname)\" 2>/dev/null"));
    std::string address;
    std::string rest;
    while (lines >> address && std::getline(lines, rest)) {
        expected.insert(address);
    }
    // A host whose name resolves to no IPv4 address has nothing to compare, so the test is skipped
    // rather than failed.
    if (expected.empty()) {
        GTEST_SKIP() << "the host name resolves to no IPv4 address here";
    }
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()), expected);
    // Equal sizes of set and vector mean host_ipv4_addresses returns no address twice.
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size());
    for (const std::string& text : addresses) {
        EXPECT_TRUE(is_dotted_quad(text)) << text;
    }
}

// The kinds tell IPv4 (1) from IPv6 (2), and 0 means neither; a host name and empty text give 0
// for both.
TEST(HostAddresses, LoopbackAndAnyKinds)
{
    const struct {
        const char* text;
        int loopback;
        int any;
    } cases[] = {
        {"opc.tcp://127.0.0.1:4840", 1, 0}, {"opc.tcp://[::1]:4840", 2, 0}, {"opc.tcp://plc.local:4840", 0, 0},
        {"opc.tcp://0.0.0.0:4840", 0, 1},   {"opc.tcp://[::]:4840", 0, 2},  {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loopback_address_kind(c.text), c.loopback) << c.text;
        EXPECT_EQ(any_address_kind(c.text), c.any) << c.text;
    }
}

TEST(HostAddresses, MacText)
{
    // Upper-case hex digits joined by colons; a length of 0 gives empty text.
    const unsigned char bytes[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(mac_address_text(bytes, 6), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(mac_address_text(bytes, 0), "");
    // The machine may yield no hardware address, so only a non-empty result is checked.
    const std::string mac = mac_address_text();
    if (!mac.empty()) {
        EXPECT_TRUE(is_mac_text(mac)) << mac;
        EXPECT_NE(mac, "00:00:00:00:00:00"); // not the loopback adapter
    }
}

TEST(SystemInformation, ReadsTheMachine)
{
    const SystemInformation info = read_system_information();
    // The core count must equal the processors online, as sysconf reports them.
    EXPECT_EQ(info.cores, static_cast<std::int32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(info.ramMb, 0);
    EXPECT_EQ(info.os, osLinux);
    EXPECT_GE(info.cpuGhz, 0.0);
    // 0 is allowed, as when the clock rate cannot be read; 20 GHz is a plausibility ceiling.
    EXPECT_LT(info.cpuGhz, 20.0);
    EXPECT_EQ(info.mac, mac_address_text());
#if defined(__x86_64__)
    EXPECT_EQ(info.architecture, architectureX64);
    EXPECT_EQ(platform_text(), "linux-x64");
#endif
    EXPECT_GT(process_memory_bytes(), 0U);
    EXPECT_GT(process_memory_mib(), 0.0); // a second reading; memory may have changed since
    const std::string user = current_user_name();
    EXPECT_FALSE(user.empty());
    // tr removes the newline that id prints after the name.
    EXPECT_EQ(user, run("id -un | tr -d '\\n'"));
}

TEST(SystemInformation, Texts)
{
    SystemInformation info;
    info.mac = "00:1A:2B:3C:4D:5E";
    info.cores = 8;
    info.ramMb = 16000;
    info.architecture = architectureX64;
    info.os = osWindows;
    info.cpuGhz = 3.456;
    // The machine id joins the MAC without colons, the cores with "CPU", the RAM with "MB", the
    // architecture and the OS name, each part after a '-'.
    EXPECT_EQ(machine_id_text(info), "001A2B3C4D5E-8CPU-16000MB-x64-Windows");
    // The clock rate is rounded to one decimal (3.456 gives 3.5) and 16000 MB shows as 16GB.
    EXPECT_EQ(system_summary_text(info), "8 cores at 3.5GHz, 16GB RAM; Windows x64");
    info.cpuGhz = 0;
    info.os = osLinux;
    info.ramMb = 999;
    // 999 MB shows as 0GB, so only whole thousands of MB count and the rest is dropped.
    EXPECT_EQ(system_summary_text(info), "8 cores at 0GHz, 0GB RAM; Linux x64");

    // For the out-of-range number 7, os_name gives "Error" while architecture_name gives
    // "Unknown".
    EXPECT_EQ(os_name(7), "Error");
    EXPECT_EQ(os_name(0), "Unknown");
    EXPECT_EQ(os_name(3), "Linux");
    EXPECT_EQ(architecture_name(7), "Unknown");
    EXPECT_EQ(architecture_name(1), "ARM");
    // Machine names as uname reports them; a name it does not know gives architectureOther.
    EXPECT_EQ(architecture_of_machine("aarch64"), architectureArm);
    EXPECT_EQ(architecture_of_machine("i686"), architectureX86);
    EXPECT_EQ(architecture_of_machine("riscv64"), architectureOther);
}

} // namespace
} // namespace ZuvoSrv
