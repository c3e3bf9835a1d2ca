/*
 * Owns an io context that a fixed pool of threads runs; the work guard keeps run() from returning
 * while there is no work, and stop() releases it, stops the context and joins the threads.
 */
#include "mail_sync/runtime.hpp"

#include <algorithm>

namespace ombrelin::sync {

std::size_t Runtime::default_thread_count() {
    // hardware_concurrency may report 0, so the pool never has fewer than two threads.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

Runtime::Runtime(std::size_t threads) : work_(boost::asio::make_work_guard(context_)) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    work_.reset();
    context_.stop();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

}  // namespace ombrelin::sync
