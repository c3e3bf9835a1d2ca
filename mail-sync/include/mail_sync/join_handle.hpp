#pragma once
// Tasks on the runtime: `spawn` starts a coroutine at once; its JoinHandle gives its result
// later. Dropping the handle detaches the task, which then runs to its end on its own. An
// exception that escapes a task is a bug: it is logged, and join() reports the task as ended
// abnormally instead of rethrowing it.

#include "mail_sync/resumption.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ombrelin::sync {

// "ended abnormally": the task ended by an exception.
struct JoinError {
    std::string text;
    friend bool operator==(const JoinError&, const JoinError&) = default;
};

template <class T>
using Joined = std::expected<T, JoinError>;

namespace detail {

// Logs the exception that ended a task and gives the JoinError for it.
JoinError ended_abnormally(std::exception_ptr failure);

template <class T>
struct JoinState {
    std::mutex mutex;
    std::optional<Joined<T>> result;
    std::optional<Resumption> waiter;

    void finish(Joined<T> outcome) {
        std::unique_lock lock(mutex);
        result.emplace(std::move(outcome));
        auto woken = std::move(waiter);
        waiter.reset();
        lock.unlock();
        if (woken) std::move(*woken).post();
    }

    Joined<T> take_result() {
        std::lock_guard lock(mutex);
        return std::move(*result);
    }

    template <class Handler>
    void park(Handler handler) {
        std::unique_lock lock(mutex);
        if (result) {
            lock.unlock();
            Resumption(std::move(handler)).post();
            return;
        }
        waiter.emplace(std::move(handler));
    }
};

// Waits until the task has ended. Built outside any coroutine body: GCC 12 mishandles lambdas
// and temporaries inside them.
template <class T>
boost::asio::awaitable<void> finished(std::shared_ptr<JoinState<T>> state) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [state](auto handler) { state->park(std::move(handler)); }, boost::asio::use_awaitable);
}

template <class T>
Joined<T> run_outcome_failed(std::exception_ptr failure) {
    return std::unexpected(ended_abnormally(std::move(failure)));
}

template <class T>
boost::asio::awaitable<void> run_joined(std::shared_ptr<JoinState<T>> state, boost::asio::awaitable<T> task) {
    std::exception_ptr failure;
    std::optional<Joined<T>> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.emplace();
        } else {
            outcome.emplace(co_await std::move(task));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) outcome.emplace(run_outcome_failed<T>(failure));
    state->finish(std::move(*outcome));
}

}  // namespace detail

template <class T>
class JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;

    // Waits for the task's end: its result, or JoinError for an escaped exception. Once only.
    boost::asio::awaitable<Joined<T>> join() {
        std::shared_ptr<detail::JoinState<T>> state = std::move(state_);
        co_await detail::finished(state);
        co_return state->take_result();
    }

    bool finished() const {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

private:
    template <class U>
    friend JoinHandle<U> spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<U> task);
    explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::JoinState<T>> state_;
};

// Starts the task on the executor now.
template <class T>
JoinHandle<T> spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<T> task) {
    auto state = std::make_shared<detail::JoinState<T>>();
    boost::asio::co_spawn(executor, detail::run_joined<T>(state, std::move(task)), boost::asio::detached);
    return JoinHandle<T>(std::move(state));
}

}  // namespace ombrelin::sync
