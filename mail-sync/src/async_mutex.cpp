#include "mail_sync/async_mutex.hpp"

#include <boost/asio/async_result.hpp>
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
