#pragma once
// A coroutine parked by one of the runtime primitives, with the executor it runs on: resuming
// it posts it there, so it never runs on the thread of whoever woke it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace ombrelin::sync {

class Resumption {
public:
    template <class Handler>
    explicit Resumption(Handler handler)
        : executor_(boost::asio::get_associated_executor(handler)),
          // The handler can only be moved and not every C++ library has a move-only function
          // wrapper: it waits behind a shared pointer until it runs, once.
          resume_([waiting = std::make_shared<Handler>(std::move(handler))] { std::move(*waiting)(); }) {}

    // Consumes the resumption.
    void post() && { boost::asio::post(executor_, std::move(resume_)); }

private:
    boost::asio::any_io_executor executor_;
    std::function<void()> resume_;
};

}  // namespace ombrelin::sync
