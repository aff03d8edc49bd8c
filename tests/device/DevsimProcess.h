// DevsimProcess: runs build/bin/zuvo-devsim for a test suite, from a description file or JSON
// text, and lets tests pause, resume or kill it (tests only).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace ZuvoOxa::testing {

class DevsimProcess {
public:
    DevsimProcess() = default;
    ~DevsimProcess();
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // Starts the program on a free port and waits (a few seconds at most) for it to print the
    // port. False, with the reason in error(), when it does not come up.
    bool start_with_file(const std::string& descriptionPath);
    bool start_with_json(const std::string& descriptionJson);

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // What the program wrote to standard error so far.
    std::string log() const;

    void pause();  // SIGSTOP: the device stays connected but answers nothing
    void resume(); // SIGCONT
    void kill();   // SIGKILL: every connection drops at once
    // Kills the program and starts it again with the same description on the same port: a
    // device restart (handles and connections are lost, memory starts from the description).
    bool restart();
    // Ends the program (SIGKILL) and waits for it; nothing when it is not running.
    void stop();

    // The description file of a test data folder: $ZUVO_SOURCE_DIR/tests/device/<relative>.
    static std::string data_path(const std::string& relative);

private:
    bool make_folder();
    bool launch(const std::string& descriptionPath, uint16_t fixedPort = 0);

    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string error_;
    std::string dir_;         // temporary folder with the description and the log
    std::string description_; // the description the program was started with
};

} // namespace ZuvoOxa::testing
