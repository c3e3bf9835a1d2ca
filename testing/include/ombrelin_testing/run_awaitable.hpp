#pragma once
// Runs one coroutine to its end on a fresh single-threaded io_context and returns its result.
// The context stops when the coroutine ends, so timers that objects kept from it still have
// pending (time limits of a live connection) do not hold the caller.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ombrelin::testing {

template <typename T>
T run_awaitable(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                failure = std::current_exception();
            }
            io.stop();
        },
        boost::asio::detached);
    io.run();
    if (failure) std::rethrow_exception(failure);
    if (!result) throw std::logic_error("coroutine did not finish");
    return std::move(*result);
}

}  // namespace ombrelin::testing
