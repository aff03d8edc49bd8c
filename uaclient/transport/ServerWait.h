// ServerWait: marks the stretches in which a thread waits for a server (a synchronous call's
// answer, a synchronous open or connect), so that the owner of the thread learns of them: a pool
// whose thread waits on a server, holding no CPU, may start another for its other work.
//
// The owner installs a listener on its own thread (ServerWaitListener::Installed); every
// synchronous wait of this library for a server runs inside a ServerWaitScope, which tells the
// listener of the calling thread, if it has one, when the wait begins and when it ends. Scopes
// nest: only the outermost tells. A thread without a listener pays a thread-local look per wait.
#pragma once

namespace UaStack {

class ServerWaitListener {
public:
    // Called on the listening thread itself, with no lock of this library held that a server's
    // answer needs; neither may block or throw.
    virtual void server_wait_began() noexcept = 0;
    virtual void server_wait_ended() noexcept = 0;

    // Installs a listener on the calling thread for its own life, and puts back the one it found.
    class Installed {
    public:
        explicit Installed(ServerWaitListener& listener) noexcept;
        ~Installed();
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        ServerWaitListener* previous_;
    };

protected:
    ~ServerWaitListener() = default;
};

// The calling thread waits for a server while the scope lives.
class ServerWaitScope {
public:
    ServerWaitScope() noexcept;
    ~ServerWaitScope();
    ServerWaitScope(const ServerWaitScope&) = delete;
    ServerWaitScope& operator=(const ServerWaitScope&) = delete;

private:
    ServerWaitListener* told_ = nullptr; // the listener told of the begin (the outermost scope's)
};

} // namespace UaStack
