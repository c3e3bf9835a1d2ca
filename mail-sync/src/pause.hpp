#pragma once
// Waiting inside a task without holding a thread.

#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace ombrelin::sync {

// Resumes on the calling coroutine's executor after `duration`.
boost::asio::awaitable<void> pause_for(std::chrono::steady_clock::duration duration);

}  // namespace ombrelin::sync
