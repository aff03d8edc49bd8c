// A description of the machine and process: memory, processors, architecture, operating
// system, user name, and the machine identifier and summary texts built from them.
#pragma once

#include <cstdint>
#include <string>

namespace ZuvoSrv {

// Values of SystemInformation::architecture.
inline constexpr std::int32_t architectureX64 = 0;
inline constexpr std::int32_t architectureArm = 1;
inline constexpr std::int32_t architectureItanium = 2;
inline constexpr std::int32_t architectureX86 = 3;
inline constexpr std::int32_t architectureOther = 4;
// Values of SystemInformation::os.
inline constexpr std::int32_t osNone = 0;
inline constexpr std::int32_t osWindows = 1;
inline constexpr std::int32_t osWindowsCe = 2;
inline constexpr std::int32_t osLinux = 3;
inline constexpr std::int32_t osFreeBsd = 4;

struct SystemInformation {
    std::int32_t ramMb = 0;        // total physical memory in MiB (truncated)
    std::int32_t cores = 0;        // processors online
    std::int32_t architecture = 0; // architectureX64 ...
    std::int32_t os = 0;           // osLinux on this platform
    double cpuGhz = 0;             // processor clock in GHz; 0 when unknown
    std::string mac;               // mac_address_text()
};

// The private memory the process uses (resident anonymous pages), in bytes saturated to
// 32 bits, and in MiB.
std::uint32_t process_memory_bytes();
double process_memory_mib();

// The name of the user the process runs as; "USER" when it cannot be read.
std::string current_user_name();

SystemInformation read_system_information();
// The machine's architecture number from the name the system reports ("x86_64", "aarch64",
// "i686", ...).
std::int32_t architecture_of_machine(const std::string& machine);

// mac, "-", cores, "CPU-", ram_mb, "MB-", architecture name, "-", os name, without any ":".
std::string machine_id_text(const SystemInformation& info);
// "<cores> cores at <ghz, 2 significant digits>GHz, <ram_mb / 1000>GB RAM; <os> <architecture>".
std::string system_summary_text(const SystemInformation& info);

// "Unknown", "Windows", "WindowsCE", "Linux", "FreeBSD" for 0..4, "Error" otherwise.
std::string os_name(int os);
// "x64", "ARM", "Itanium", "x86" for 0..3, "Unknown" otherwise.
std::string architecture_name(int architecture);
// "linux-" and the running machine's architecture name.
std::string platform_text();

} // namespace ZuvoSrv
