#pragma once
// The engine's two clocks, injected so that tests can set the time: a monotonic one for token
// expiry and throttles, and UTC wall-clock time for the mail window.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace ombrelin::sync {

class Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;
    using Utc = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual Monotonic monotonic_now() const = 0;
    virtual Utc utc_now() const = 0;
};

// The system's steady and system clocks.
std::shared_ptr<const Clock> system_clock();

// `start + seconds`, or the largest instant when that cannot be represented.
Clock::Monotonic saturating_add(Clock::Monotonic start, std::uint64_t seconds);

// A clock that moves only when told to; safe to read and move from any thread.
class ManualClock final : public Clock {
public:
    ManualClock(Monotonic monotonic, Utc utc)
        : monotonic_(monotonic.time_since_epoch().count()), utc_(utc.time_since_epoch().count()) {}

    Monotonic monotonic_now() const override { return Monotonic(Monotonic::duration(monotonic_.load())); }
    Utc utc_now() const override { return Utc(Utc::duration(utc_.load())); }

    // Moves both clocks forward.
    void advance(std::chrono::nanoseconds step) {
        monotonic_ += std::chrono::duration_cast<Monotonic::duration>(step).count();
        utc_ += std::chrono::duration_cast<Utc::duration>(step).count();
    }
    void set_utc(Utc utc) { utc_ = utc.time_since_epoch().count(); }

private:
    std::atomic<Monotonic::rep> monotonic_;
    std::atomic<Utc::rep> utc_;
};

}  // namespace ombrelin::sync
