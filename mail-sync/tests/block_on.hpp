#pragma once
// Runs one coroutine on an executor and waits for it on the calling (test) thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace ombrelin::sync::test {

template <class T>
T block_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

}  // namespace ombrelin::sync::test
