// zuvo-device: a session with a PLC device over the device protocol (zuvo-devsim, or any
// device reachable through the TCP link): uploads the program's symbols, then answers one
// command per line of JSON (list, read, write, schema, userSymbols) with one JSON line on
// standard output. Diagnostics go to standard error.
#include "jsonschema/codec/JsonParse.h"
#include "jsonschema/codec/JsonText.h"
#include "jsonschema/codec/JsonValueReader.h"
#include "tools/device/DeviceSession.h"
#include "tools/device/ProjectFile.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: zuvo-device --device HOST:PORT --project FILE [--command JSON]...\n"
                               "  without --command, one command per line of standard input, for example\n"
                               "  {\"command\": \"read\", \"path\": \"MAIN.counter\"}\n";

// Exit code 2 marks a command-line problem; main uses 3 for an unreadable project and 1 for a
// failed upload.
int usage(const std::string& problem)
{
    std::cerr << "zuvo-device: " << problem << "\n" << kUsage;
    return 2;
}

// The last colon splits, so the host part may itself hold colons ("::1:48898" gives host "::1",
// port 48898); an empty host or port fails. Five digits at most keep strtol in range before the 1
// to 65535 check, so "70000" passes the digit test but fails the range.
bool parse_device(const std::string& text, std::string& host, std::uint16_t& port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    const std::string digits = text.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) {
        return false;
    }
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    if (number < 1 || number > 65535) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<std::uint16_t>(number);
    return true;
}

void print(const ZuvoSrv::Value& answer)
{
    std::string line;
    ZuvoSrv::value_to_json_text(answer, line);
    // endl flushes each answer, so a program reading the pipe sees every line as soon as it is
    // written.
    std::cout << line << std::endl;
}

// A line that is not valid JSON, or whose JSON cannot become a host value, gets its own answer
// with command "?", since no command name can be read from it; only a converted command reaches
// the session.
ZuvoSrv::Value run_line(ZuvoOxa::tools::DeviceSession& session, const std::string& line)
{
    // Integers beyond 64 signed bits keep every digit (a ULINT up to 2^64 - 1 is written exactly).
    ZuvoSrv::JsonDocument document;
    const ZuvoSrv::JsonParseOutcome outcome = ZuvoSrv::parse_json_document(document, line);
    ZuvoSrv::ResultPair parsed;
    ZuvoSrv::Value command;
    if (!outcome.ok) {
        parsed = ZuvoSrv::ResultPair(ZuvoSrv::HMI_E_SYNTAX,
                                     ZuvoSrv::json_parse_error_text(outcome.rest, outcome.code, outcome.offset, ""));
    } else {
        ZuvoSrv::json_to_value(parsed, document, command, ZuvoSrv::JsonCodecFlags::ExactIntegers, "");
    }
    // Catches both the syntax error set above and a failure of json_to_value.
    if (parsed.result() != 0) {
        ZuvoSrv::Value out(ZuvoSrv::ValueType::Struct);
        out.insert("command", ZuvoSrv::Value("?"));
        out.insert("result", ZuvoSrv::Value(static_cast<std::int64_t>(parsed.result())));
        out.insert("message", ZuvoSrv::Value(std::string(parsed.text())));
        return out;
    }
    return session.handle(command);
}

} // namespace

// Options may come in any order; a repeated --device or --project keeps its last value, and each
// --command adds one line. Commands run only after a successful upload.
int main(int argc, char** argv)
{
    std::string device;
    std::string projectFile;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << kUsage << "  Commands: list, read, write, schema, userSymbols (see docs/user-guide.md).\n";
            return 0;
        }
        // An option that needs a value but is the last argument falls to the usage error below.
        if ((arg == "--device" || arg == "--project" || arg == "--command") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--device") {
                device = value;
            } else if (arg == "--project") {
                projectFile = value;
            } else {
                commands.push_back(value);
            }
        } else {
            return usage("unknown or incomplete argument " + arg);
        }
    }
    std::string host;
    std::uint16_t port = 0;
    if (!parse_device(device, host, port)) {
        return usage("--device HOST:PORT is required (port 1 to 65535)");
    }
    if (projectFile.empty()) {
        return usage("--project is required");
    }

    ZuvoOxa::tools::ProjectFile project;
    std::string error;
    if (!ZuvoOxa::tools::read_project_file(projectFile, project, error)) {
        std::cerr << "zuvo-device: " << error << "\n";
        return 3;
    }
    std::cerr << "zuvo-device: " << project.symbols.size() << " symbols and " << project.datatypes.size()
              << " datatypes of runtime " << project.runtimeName << " from " << projectFile << "\n";

    ZuvoOxa::tools::DeviceSession session(host, port, std::move(project));
    const ZuvoSrv::Value uploaded = session.upload();
    print(uploaded);
    // The upload's answer is printed first in any case; a nonzero result ends the program before
    // any command.
    if (uploaded["result"].as_int64() != 0) {
        std::cerr << "zuvo-device: the upload failed: " << uploaded["message"].as_string() << "\n";
        return 1;
    }
    // Given --command lines, standard input is never read.
    if (!commands.empty()) {
        for (const std::string& line : commands) {
            print(run_line(session, line));
        }
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        // Blank lines (only spaces, tabs or a carriage return) get no answer line.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        print(run_line(session, line));
    }
    return 0;
}
