// The completion of an asynchronous operation that runs exactly once, also when one of the
// operation's steps throws (an allocation that fails on a loop thread), and the hook through which
// tests make a named step throw or stall.
#pragma once

#include "uaclient/types/StatusCodes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace UaStack {

// Copies share one state: whichever copy runs first runs the completion, every later run is a
// no-op. So a step that throws can complete its operation with an error (complete_failed_step)
// while the paths that would have completed it later (a timer, an answer, a close) find it done.
// A run claims the completion and learns whether it was first in one step (the flag's exchange):
// two copies run at the same moment never both see it undone. `Flag` is std::atomic<bool> but
// in the tests, which show that no run reads the flag and then sets it.
template <class Result, class Flag = std::atomic<bool>>
class OnceCompletion {
public:
    OnceCompletion() = default;
    explicit OnceCompletion(std::function<void(Result)> done) : state_(std::make_shared<State>(std::move(done))) {}

    // Runs the completion unless it has run; false when it had (or there is none).
    bool operator()(Result result) const
    {
        if (!state_ || state_->isDone.exchange(true, std::memory_order_acq_rel)) {
            return false;
        }
        const std::function<void(Result)> done = std::move(state_->done);
        done(std::move(result));
        return true;
    }
    [[nodiscard]] bool is_done() const { return !state_ || state_->isDone.load(std::memory_order_acquire); }

private:
    struct State {
        explicit State(std::function<void(Result)> function) : done(std::move(function)) {}
        Flag isDone{false};
        std::function<void(Result)> done;
    };
    std::shared_ptr<State> state_;
};

// The status an operation ends with when one of its steps threw.
inline UaStatusCode status_of_failed_step() noexcept { return OpcUa_BadResourceUnavailable; }

// Runs `step`; when it throws, `failed(status_of_failed_step())` runs instead of the rest of the
// step (a completion that ran already is not run again when `failed` goes through a
// OnceCompletion). Nothing escapes from the step: on a loop thread it would lose the completion.
template <class Step, class Failed>
void run_step(Step&& step, Failed&& failed) noexcept
{
    try {
        std::forward<Step>(step)();
    } catch (...) {
        try {
            std::forward<Failed>(failed)(status_of_failed_step());
        } catch (...) {
            // The completion itself threw while reporting the failure: nothing is left to tell.
        }
    }
}

// For tests only: when set, runs at the named points of the asynchronous steps ("finish open",
// "token answer", "broken listener", "discovery start", "discovery request", "create session",
// "activate session"; a namespace connect's "connect make" (a throw there is a connect that could
// not be made), "connect preparation", "discovery handed over" and
// "session connect handed over" (once its step has started), "connect completion" (the
// discovery's: a throw there loses the completion) and "connect end"), where it may throw, as an
// allocation there can, or stall.
// Null in production: one relaxed load at each point.
using StepHook = void (*)(const char* step);
inline std::atomic<StepHook> testStepHook{nullptr};

inline void step_point(const char* step)
{
    if (const StepHook hook = testStepHook.load(std::memory_order_relaxed); hook != nullptr) {
        hook(step);
    }
}

} // namespace UaStack
