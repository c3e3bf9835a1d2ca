#pragma once
// A mutual-exclusion lock for coroutines that may be held across suspension points. Waiters are
// served strictly in the order in which they asked: a release hands the lock straight to the
// first waiter, resumed by a post to that waiter's own executor, so nobody can barge in between.

#include "mail_sync/resumption.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ombrelin::sync {

class AsyncMutex {
public:
    // Holds the lock until destroyed, moved from into another guard, or unlocked.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        bool owns_lock() const noexcept { return mutex_ != nullptr; }
        void unlock() noexcept {
            if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->release();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits for the lock and takes it.
    boost::asio::awaitable<Guard> lock();
    // Waits at most `limit` in the same line; none when the time ran out first. A waiter that gave
    // up keeps its place until its turn comes and then passes the lock straight on.
    // `owner` is kept alive until that turn, as the lock must be.
    boost::asio::awaitable<std::optional<Guard>> lock_within(std::chrono::steady_clock::duration limit,
                                                             std::shared_ptr<const void> owner = nullptr);
    // The lock at once when it is free and nobody waits; none otherwise.
    std::optional<Guard> try_lock();
    // How many callers wait for the lock now.
    std::size_t waiting() const;
    bool locked() const;

private:
    struct TimedWait;
    boost::asio::awaitable<void> handed_over();
    boost::asio::awaitable<void> handed_over_or_timed_out(std::shared_ptr<TimedWait> wait,
                                                          std::chrono::steady_clock::duration limit,
                                                          std::shared_ptr<const void> owner);
    void enqueue(Resumption waiter);
    void release() noexcept;

    mutable std::mutex state_;  // guards the two fields below; never held while a waiter runs
    bool locked_ = false;
    std::deque<Resumption> waiters_;
};

}  // namespace ombrelin::sync
