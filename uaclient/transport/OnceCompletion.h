// The completion of an asynchronous operation that runs exactly once, also when one of the
// operation's steps throws (an allocation that fails on a loop thread), and the hook through which
// tests make a named step throw or stall.
#pragma once

#include "uaclient/transport/PostRoom.h"
#include "uaclient/types/StatusCodes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace UaStack {

// The status an operation ends with when one of its steps threw.
inline UaStatusCode status_of_failed_step() noexcept { return OpcUa_BadResourceUnavailable; }

// What an operation with a result of type `Result` ends with when one of its steps threw: that
// status, false for a bool, or a result whose status is that.
template <class Result>
Result failed_result()
{
    if constexpr (std::is_same_v<Result, UaStatusCode>) {
        return status_of_failed_step();
    } else if constexpr (std::is_same_v<Result, bool>) {
        return false;
    } else {
        Result failed{};
        failed.status = status_of_failed_step();
        return failed;
    }
}

// Copies share one state: whichever copy runs first runs the completion, every later run is a
// no-op. So a step that throws can complete its operation with an error (complete_failed_step)
// while the paths that would have completed it later (a timer, an answer, a close) find it done.
// A run claims the completion and learns whether it was first in one step (the flag's exchange):
// two copies run at the same moment never both see it undone. `Flag` is std::atomic<bool> but
// in the tests, which show that no run reads the flag and then sets it.
// A completion is made with room for one post of itself (post()): a step that failed for want of
// memory posts the failure there, which allocates nothing, so that the failure is never lost.
template <class Result, class Flag = std::atomic<bool>>
class OnceCompletion {
public:
    OnceCompletion() = default;
    explicit OnceCompletion(std::function<void(Result)> done) : state_(std::make_shared<State>(std::move(done))) {}

    // Runs the completion unless it has run; false when it had (or there is none).
    bool operator()(Result result) const { return run(state_, std::move(result)); }
    [[nodiscard]] bool is_done() const { return !state_ || state_->isDone.load(std::memory_order_acquire); }

    // Runs the completion with `result` on a thread of `context` (never inside this call), unless
    // it has run by then. Its operation goes into the room made with the completion: this
    // allocates nothing and never throws. Only the first post goes; a later one finds it under
    // way, and that one completes it.
    void post(boost::asio::io_context& context, Result result) const noexcept
    {
        if (!state_ || state_->isPosted.exchange(true, std::memory_order_acq_rel)) {
            return;
        }
        try {
            post_in_room(context, std::shared_ptr<PostRoom>(state_, &state_->room),
                         [state = state_, result = std::move(result)]() mutable { run(state, std::move(result)); });
        } catch (...) {
            // Only where the handler did not fit the room and nothing more could be had: the
            // completion runs here instead, as the last way to end its operation.
            (void)run(state_, failed_result<Result>());
        }
    }

private:
    struct State {
        explicit State(std::function<void(Result)> function) : done(std::move(function)) {}
        Flag isDone{false};
        std::atomic<bool> isPosted{false};
        std::function<void(Result)> done;
        PostRoom room;
    };
    static bool run(const std::shared_ptr<State>& state, Result result)
    {
        if (!state || state->isDone.exchange(true, std::memory_order_acq_rel)) {
            return false;
        }
        const std::function<void(Result)> done = std::move(state->done);
        done(std::move(result));
        return true;
    }

    std::shared_ptr<State> state_;
};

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
// "activate session", "task wait" (the start of an operation a session's task waits for), "look"
// (a look at a channel's stream on the loop); a namespace connect's "connect make" (a throw there
// is a connect that could not be made), "connect preparation", "discovery handed over" and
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
