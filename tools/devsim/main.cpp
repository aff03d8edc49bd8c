// zuvo-devsim: serves a simulated PLC device, read from a JSON description, over TCP on loopback.
// Prints the port on standard output once it accepts connections; logs to standard error.
#include "device/sim/DevsimServer.h"
#include "device/sim/SimulatedDevice.h"
#include "tools/devsim/DeviceDescription.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage = "usage: zuvo-devsim --description FILE [--port N]   (port 0: any free port)\n";

// Reports an argument problem and then the usage text on standard error. Exit status 2 separates
// argument errors from the status 1 of a description or listen failure.
int usage(const std::string& problem)
{
    std::cerr << "zuvo-devsim: " << problem << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string description;
    // Held as a long so strtol's result can be range-checked before it is narrowed to uint16_t.
    // The default 0 asks for any free port.
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage << "Serves the simulated PLC of the description (docs/device-description.md) on\n"
                      << "127.0.0.1 and prints the port on standard output once it accepts connections.\n";
            return 0;
        }
        // A flag given last, with no value after it, falls to the else branch and is reported as
        // incomplete. A repeated flag overrides the earlier one.
        if ((arg == "--description" || arg == "--port") && i + 1 < argc) {
            std::string value = argv[++i];
            if (arg == "--description") {
                description = value;
            } else {
                char* end = nullptr;
                port = std::strtol(value.c_str(), &end, 10);
                // The empty check is needed because strtol on "" leaves end at the start, where
                // *end is '\0', and yields 0. "80x" stops at 'x' and fails the end check, and
                // "70000" fails the range check.
                if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
                    return usage("--port must be a number from 0 to 65535");
                }
            }
        } else {
            return usage("unknown or incomplete argument " + arg);
        }
    }
    if (description.empty()) {
        return usage("--description is required");
    }
    std::string error;
    auto device = ZuvoOxa::devsim::simulated_device_from_file(description, error);
    if (!device) {
        std::cerr << "zuvo-devsim: " << error << "\n";
        return 1;
    }
    ZuvoOxa::DevsimServer server(device, [](const std::string& text) { std::cerr << "zuvo-devsim: " << text << "\n"; });
    if (!server.listen(static_cast<uint16_t>(port), error)) {
        std::cerr << "zuvo-devsim: " << error << "\n";
        return 1;
    }
    std::cerr << "zuvo-devsim: serving " << device->settings().name << " on 127.0.0.1:" << server.port() << "\n";
    // Printed only after listen succeeded, and flushed by endl, so a process reading standard
    // output can connect once it sees the port. run then blocks while it serves.
    std::cout << server.port() << std::endl;
    server.run();
    return 0;
}
