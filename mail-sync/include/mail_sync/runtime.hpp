#pragma once
// The asynchronous runtime: one io_context run by a pool of threads. Its owner (the app, or a
// test fixture) creates it before the engine and stops it after the last task it cares about;
// objects holding I/O of the context (the engine's sessions) must go before the context does.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

namespace ombrelin::sync {

class Runtime {
public:
    // max(2, the hardware's threads).
    static std::size_t default_thread_count();

    explicit Runtime(std::size_t threads = default_thread_count());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& context() { return context_; }
    boost::asio::any_io_executor executor() { return context_.get_executor(); }

    // Stops the context and joins the threads; pending tasks stay unfinished. Idempotent.
    void stop();

private:
    boost::asio::io_context context_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
};

}  // namespace ombrelin::sync
