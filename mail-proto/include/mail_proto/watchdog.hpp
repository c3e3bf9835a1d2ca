#pragma once
// A time limit on waits that makes no progress: armed with a limit, pushed back by touch(), and
// when the limit passes without a touch it runs its action once (which closes or cancels the
// socket so that the pending wait ends). Cheap to touch: one clock read, no timer operation.
//
// The action runs on the executor given at construction; run the watched operations on that
// same executor (a strand or a single-threaded context) so that the two never race.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace ombrelin::proto {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    Watchdog(const boost::asio::any_io_executor& executor, std::function<void()> on_expiry);
    ~Watchdog();
    Watchdog(Watchdog&&) noexcept;
    Watchdog& operator=(Watchdog&&) noexcept;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void arm(Clock::duration limit);
    void touch();
    void disarm();
    // The action has run since the last arm().
    bool expired() const;
    // Replaces the action (after the watched object moved).
    void set_action(std::function<void()> on_expiry);

private:
    struct State;
    static void wait(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace ombrelin::proto
