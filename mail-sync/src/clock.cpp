/*
 * Supplies the real clock behind the Clock interface as one shared instance, and adds seconds to a
 * monotonic time point without going past the largest value it can hold.
 */
#include "mail_sync/clock.hpp"

#include <limits>

namespace ombrelin::sync {

namespace {

class SystemClock final : public Clock {
public:
    Monotonic monotonic_now() const override { return std::chrono::steady_clock::now(); }
    Utc utc_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    static const auto instance = std::make_shared<const SystemClock>();
    return instance;
}

Clock::Monotonic saturating_add(Clock::Monotonic start, std::uint64_t seconds) {
    using Duration = Clock::Monotonic::duration;
    const auto room = Clock::Monotonic::max() - start;
    const auto room_seconds = std::chrono::duration_cast<std::chrono::seconds>(room).count();
    // The room left before max is counted in whole seconds, rounded down. Asking for that many
    // seconds or more returns max itself: 10 seconds with 5.7 left gives max.
    if (room_seconds < 0 || seconds >= static_cast<std::uint64_t>(room_seconds)) return Clock::Monotonic::max();
    return start + std::chrono::duration_cast<Duration>(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

}  // namespace ombrelin::sync
