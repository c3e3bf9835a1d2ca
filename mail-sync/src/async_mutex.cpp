#include "mail_sync/async_mutex.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    if (auto guard = try_lock()) co_return std::move(*guard);
    co_await handed_over();
    co_return Guard(this);
}

// Waits in line until release() hands the lock over (without unlocking it). Built outside the
// coroutine body: GCC 12 mishandles lambdas inside them.
asio::awaitable<void> AsyncMutex::handed_over() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) { enqueue(Resumption(std::move(handler))); }, asio::use_awaitable);
}

// One wait with a time limit: the hand-over and the timer race, and the first one ends the wait.
// The timer is only touched on its strand.
struct AsyncMutex::TimedWait {
    explicit TimedWait(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)), timer(strand) {}

    // The lock came: taken when the waiter still waits, passed on when it gave up.
    void hand_over(AsyncMutex& mutex) {
        std::unique_lock lock(state);
        if (finished) {
            lock.unlock();
            mutex.release();
            return;
        }
        finished = true;
        granted = true;
        std::optional<Resumption> waiter = std::exchange(resume, std::nullopt);
        lock.unlock();
        asio::post(strand, [self = this_ptr.lock()] {
            if (self) self->timer.cancel();
        });
        if (waiter) std::move(*waiter).post();
    }

    void time_out() {
        std::unique_lock lock(state);
        if (finished) return;
        finished = true;
        std::optional<Resumption> waiter = std::exchange(resume, std::nullopt);
        lock.unlock();
        if (waiter) std::move(*waiter).post();
    }

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer timer;
    std::weak_ptr<TimedWait> this_ptr;
    std::mutex state;  // guards the three fields below
    bool finished = false;
    bool granted = false;
    std::optional<Resumption> resume;
};

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::lock_within(std::chrono::steady_clock::duration limit,
                                                                         std::shared_ptr<const void> owner) {
    if (auto guard = try_lock()) co_return std::move(*guard);
    auto wait = std::make_shared<TimedWait>(co_await asio::this_coro::executor);
    wait->this_ptr = wait;
    co_await handed_over_or_timed_out(wait, limit, std::move(owner));
    if (!wait->granted) co_return std::nullopt;
    co_return Guard(this);
}

// Built outside the coroutine body, as handed_over is.
asio::awaitable<void> AsyncMutex::handed_over_or_timed_out(std::shared_ptr<TimedWait> wait,
                                                           std::chrono::steady_clock::duration limit,
                                                           std::shared_ptr<const void> owner) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this, wait = std::move(wait), limit, owner = std::move(owner)](auto handler) {
            {
                std::lock_guard lock(wait->state);
                wait->resume.emplace(std::move(handler));
            }
            asio::post(wait->strand, [wait, limit] {
                wait->timer.expires_after(limit);
                wait->timer.async_wait([wait](const boost::system::error_code& error) {
                    if (!error) wait->time_out();
                });
            });
            enqueue(Resumption(asio::bind_executor(wait->strand, [this, wait, owner] { wait->hand_over(*this); })));
        },
        asio::use_awaitable);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_);
    if (locked_) return std::nullopt;
    locked_ = true;
    return Guard(this);
}

std::size_t AsyncMutex::waiting() const {
    std::lock_guard lock(state_);
    return waiters_.size();
}

bool AsyncMutex::locked() const {
    std::lock_guard lock(state_);
    return locked_;
}

void AsyncMutex::enqueue(Resumption waiter) {
    std::unique_lock lock(state_);
    if (!locked_) {
        // Released between try_lock and here: take it now, but resume through the executor.
        locked_ = true;
        lock.unlock();
        std::move(waiter).post();
        return;
    }
    waiters_.push_back(std::move(waiter));
}

void AsyncMutex::release() noexcept {
    std::unique_lock lock(state_);
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    Resumption next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    std::move(next).post();
}

}  // namespace ombrelin::sync
