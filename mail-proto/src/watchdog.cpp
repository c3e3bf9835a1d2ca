/*
 * Provides a restartable inactivity timer that runs an action once a span passes without progress.
 * State lives behind a shared_ptr that each pending timer handler also holds, so a handler that
 * runs after its Watchdog is gone or replaced finds alive false and does nothing. arm sets a fresh
 * deadline and touch records progress. The handler then waits again while progress is recent
 * enough, instead of the timer being moved on every touch.
 */
#include <mail_proto/watchdog.hpp>

namespace ombrelin::proto {

struct Watchdog::State {
    explicit State(const boost::asio::any_io_executor& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    std::function<void()> on_expiry;
    Clock::duration limit{};
    Clock::time_point last_progress{};
    bool armed = false;
    bool waiting = false;
    bool fired = false;
    // Cleared by the destructor and by move assignment, so a late handler returns without calling
    // on_expiry.
    bool alive = true;
};

Watchdog::Watchdog(const boost::asio::any_io_executor& executor, std::function<void()> on_expiry)
    : state_(std::make_shared<State>(executor)) {
    state_->on_expiry = std::move(on_expiry);
}

Watchdog::~Watchdog() {
    if (!state_) return;
    state_->alive = false;
    state_->on_expiry = nullptr;
    state_->timer.cancel();
}

Watchdog::Watchdog(Watchdog&&) noexcept = default;

Watchdog& Watchdog::operator=(Watchdog&& other) noexcept {
    if (this != &other) {
        if (state_) {
            state_->alive = false;
            state_->on_expiry = nullptr;
            state_->timer.cancel();
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

void Watchdog::arm(Clock::duration limit) {
    state_->limit = limit;
    state_->last_progress = Clock::now();
    state_->armed = true;
    state_->fired = false;
    // Only a nearer deadline needs the timer cancelled; a later one is reached by the handler
    // waiting again from the new last_progress.
    if (!state_->waiting) {
        wait(state_);
    } else if (state_->last_progress + limit < state_->timer.expiry()) {
        state_->timer.cancel();  // the handler re-waits for the nearer deadline
    }
}

void Watchdog::touch() { state_->last_progress = Clock::now(); }

void Watchdog::disarm() { state_->armed = false; }

bool Watchdog::expired() const { return state_->fired; }

void Watchdog::set_action(std::function<void()> on_expiry) { state_->on_expiry = std::move(on_expiry); }

void Watchdog::wait(const std::shared_ptr<State>& state) {
    state->waiting = true;
    state->timer.expires_at(state->last_progress + state->limit);
    state->timer.async_wait([state](const boost::system::error_code&) {
        state->waiting = false;
        // The error code is not read, so a cancelled wait and a real expiry both go through the
        // elapsed-time check.
        if (!state->alive || !state->armed) return;
        // With a 30 s limit and a touch at 20 s, a wake-up at 30 s finds only 10 s elapsed and
        // waits on until 50 s.
        if (Clock::now() - state->last_progress < state->limit) {
            wait(state);
            return;
        }
        state->armed = false;
        // fired stays true until the next arm, so expired() still reports a time-out after the
        // action has run.
        state->fired = true;
        if (state->on_expiry) state->on_expiry();
    });
}

}  // namespace ombrelin::proto
