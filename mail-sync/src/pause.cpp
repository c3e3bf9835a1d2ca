/*
 * Suspends the calling coroutine for a given duration with a steady timer on its own executor, so
 * no thread is blocked while it waits.
 */
#include "pause.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrelin::sync {

namespace asio = boost::asio;

asio::awaitable<void> pause_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace ombrelin::sync
