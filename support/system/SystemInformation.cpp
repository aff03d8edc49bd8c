// Machine and process description from /proc, sysconf, sysinfo, uname and the user database.
#include "support/system/SystemInformation.h"

#include "support/strings/StringEdit.h"
#include "support/system/HostAddresses.h"

#include <fstream>
#include <limits>
#include <pwd.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace ZuvoSrv {
namespace {

// The number after "<key>:" in a "key: value" file such as /proc/self/status; 0 when absent.
double read_proc_number(const char* file, const std::string& key)
{
    // A file that cannot be opened makes the first getline fail, and the result is 0.
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.starts_with(key)) {
            const std::size_t colon = line.find(':');
            // The key must be followed only by spaces or tabs and then the colon. "cpu MHz\t\t:
            // 2400.000" matches, but a longer key that starts with the same text does not. Only
            // the first matching line counts.
            if (colon == std::string::npos || line.find_first_not_of(" \t", key.size()) != colon) {
                continue;
            }
            try {
                // stod skips the leading blanks and stops at the first byte it cannot read.
                // "RssAnon:   1234 kB" gives 1234, and text with no number gives 0.
                return std::stod(line.substr(colon + 1));
            } catch (const std::exception&) {
                return 0;
            }
        }
    }
    return 0;
}

} // namespace

std::uint32_t process_memory_bytes()
{
    // RssAnon is given in kB, so it is scaled to bytes before the 32-bit saturation.
    const double bytes = read_proc_number("/proc/self/status", "RssAnon") * 1024.0;
    if (bytes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(bytes);
}

// This is computed from the saturated byte count, so it never goes above about 4096 MiB.
double process_memory_mib() { return process_memory_bytes() / 1024.0 / 1024.0; }

std::string current_user_name()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to report, so a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when there is no entry for the user. That case, an
    // error and an empty name all give the fallback name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return "USER";
    }
    return found->pw_name;
}

std::int32_t architecture_of_machine(const std::string& machine)
{
    if (machine == "x86_64" || machine == "amd64") {
        return architectureX64;
    }
    // The "arm" prefix also covers names such as "armv7l".
    if (machine == "aarch64" || machine == "arm64" || machine.starts_with("arm")) {
        return architectureArm;
    }
    if (machine == "ia64") {
        return architectureItanium;
    }
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" || machine == "x86") {
        return architectureX86;
    }
    return architectureOther;
}

namespace {

std::int32_t running_architecture()
{
    utsname names{};
    // If uname fails, the architecture is reported as architectureOther.
    return ::uname(&names) == 0 ? architecture_of_machine(names.machine) : architectureOther;
}

} // namespace

SystemInformation read_system_information()
{
    SystemInformation info;
    // Only the first "cpu MHz" line is read, which is the first processor's entry in
    // /proc/cpuinfo; 2400.000 MHz gives 2.4.
    info.cpuGhz = read_proc_number("/proc/cpuinfo", "cpu MHz") / 1000.0;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.cores = processors > 0 ? static_cast<std::int32_t>(processors) : 0;
    info.architecture = running_architecture();
    struct sysinfo memory {};
    if (::sysinfo(&memory) == 0) {
        const unsigned long long bytes =
            static_cast<unsigned long long>(memory.totalram) * (memory.mem_unit == 0 ? 1 : memory.mem_unit);
        info.ramMb = static_cast<std::int32_t>(bytes / (1024ULL * 1024ULL));
    }
    info.os = osLinux;
    info.mac = mac_address_text();
    return info;
}

std::string machine_id_text(const SystemInformation& info)
{
    // For mac "00:1A:2B:3C:4D:5E", 8 cores, 16000 MiB, x64 and Linux, the text is
    // "001A2B3C4D5E-8CPU-16000MB-x64-Linux" once the colons are erased.
    std::string text = info.mac + "-" + std::to_string(info.cores) + "CPU-" + std::to_string(info.ramMb) + "MB-" +
                       architecture_name(info.architecture) + "-" + os_name(info.os);
    erase_char(text, ':');
    return text;
}

std::string system_summary_text(const SystemInformation& info)
{
    std::ostringstream text;
    text << info.cores << " cores at ";
    // In the default float notation, precision 2 means two significant digits: 2.4 prints "2.4"
    // and 3.19 prints "3.2". ramMb / 1000 is integer division, so 15998 gives 15.
    text.precision(2);
    text << info.cpuGhz << "GHz, " << info.ramMb / 1000 << "GB RAM; " << os_name(info.os) << " "
         << architecture_name(info.architecture);
    return text.str();
}

std::string os_name(int os)
{
    switch (os) {
    case osNone: return "Unknown";
    case osWindows: return "Windows";
    case osWindowsCe: return "WindowsCE";
    case osLinux: return "Linux";
    case osFreeBsd: return "FreeBSD";
    default: return "Error";
    }
}

std::string architecture_name(int architecture)
{
    switch (architecture) {
    case architectureX64: return "x64";
    case architectureArm: return "ARM";
    case architectureItanium: return "Itanium";
    case architectureX86: return "x86";
    default: return "Unknown";
    }
}

// On an x86_64 machine this gives "linux-x64".
std::string platform_text() { return "linux-" + architecture_name(running_architecture()); }

} // namespace ZuvoSrv
