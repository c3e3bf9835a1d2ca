#pragma once
// A broadcast channel with a fixed capacity: every receiver gets every value sent after it
// subscribed, in order. A send never waits and never fails: the channel keeps only the most
// recent `capacity` values, and a receiver that fell further behind learns how many it lost
// (Lagged) and continues with the oldest value still kept. With no receiver a value is dropped.
// Destroying the Broadcast closes the channel: receivers get what is left, then Closed.

#include "mail_sync/resumption.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace ombrelin::sync {

struct Lagged {
    std::uint64_t missed = 0;
    friend bool operator==(const Lagged&, const Lagged&) = default;
};
struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
};

template <class T>
using Received = std::variant<T, Lagged, Closed>;

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t kept_values) : capacity(kept_values) {}

    // Values with sequence numbers first_kept .. next - 1.
    const std::size_t capacity;
    std::mutex mutex;
    std::deque<T> kept;
    std::uint64_t first_kept = 0;
    std::uint64_t next = 0;
    std::size_t receivers = 0;
    bool closed = false;
    std::vector<Resumption> waiters;

    // What the receiver at `position` gets now, moving it on; none when there is nothing yet.
    std::optional<Received<T>> take(std::uint64_t& position) {
        if (position < first_kept) {
            const std::uint64_t missed = first_kept - position;
            position = first_kept;
            return Received<T>(Lagged{missed});
        }
        if (position < next) return Received<T>(std::in_place_index<0>, kept[position++ - first_kept]);
        if (closed) return Received<T>(Closed{});
        return std::nullopt;
    }

    void wake_all(std::unique_lock<std::mutex>& lock) {
        std::vector<Resumption> woken = std::move(waiters);
        waiters.clear();
        lock.unlock();
        for (Resumption& waiter : woken) std::move(waiter).post();
    }
};

}  // namespace detail

template <class T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), position_(other.position_) {}
    Receiver& operator=(Receiver&&) = delete;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    // The next value, Lagged{n} when n values were lost (the oldest kept value follows), or
    // Closed once the channel is closed and everything kept was received. One call at a time.
    boost::asio::awaitable<Received<T>> recv() {
        for (;;) {
            if (auto got = try_recv()) co_return std::move(*got);
            co_await next_send();
        }
    }

    // What recv() would give now, without waiting; none when nothing new has been sent.
    std::optional<Received<T>> try_recv() {
        std::lock_guard lock(state_->mutex);
        return state_->take(position_);
    }

private:
    template <class>
    friend class Broadcast;
    Receiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t position)
        : state_(std::move(state)), position_(position) {}

    // Waits for the next send or the close. Built outside the coroutine body: GCC 12 mishandles
    // lambdas inside them.
    boost::asio::awaitable<void> next_send() {
        return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { this->park(std::move(handler)); }, boost::asio::use_awaitable);
    }

    // Parks the waiter; wakes it at once when a send or the close happened meanwhile.
    template <class Handler>
    void park(Handler handler) {
        std::unique_lock lock(state_->mutex);
        if (position_ < state_->next || state_->closed) {
            lock.unlock();
            Resumption(std::move(handler)).post();
            return;
        }
        state_->waiters.emplace_back(std::move(handler));
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t position_ = 0;
};

template <class T>
class Broadcast {
public:
    explicit Broadcast(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() {
        std::unique_lock lock(state_->mutex);
        state_->closed = true;
        state_->wake_all(lock);
    }

    // Never waits and never fails; dropped silently when nobody has subscribed.
    void send(T value) {
        std::unique_lock lock(state_->mutex);
        if (state_->receivers == 0) return;
        state_->kept.push_back(std::move(value));
        ++state_->next;
        if (state_->kept.size() > state_->capacity) {
            state_->kept.pop_front();
            ++state_->first_kept;
        }
        state_->wake_all(lock);
    }

    // A receiver of every value sent from now on.
    Receiver<T> subscribe() {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return Receiver<T>(state_, state_->next);
    }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace ombrelin::sync
