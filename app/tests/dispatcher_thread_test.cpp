// Where and when commands are answered: inline ones on the calling thread before the dispatcher
// returns, task ones later from the runtime, several at once; and handlers that throw.

#include "app/dispatcher.hpp"

#include <mail_core/log.hpp>
#include <mail_sync/runtime.hpp>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace ombrelin::app {
namespace {

namespace asio = boost::asio;

// Pairs the answer a call received with the id of the thread that delivered it, so each test can
// tell an answer given on its own thread from one given by the runtime.
struct Answered {
    InvocationAnswer answer;
    std::thread::id thread;
};

// An invocation whose answer arrives through the future, with the thread that gave it.
std::pair<Invocation, std::future<Answered>> invocation(std::string command, std::string payload) {
    // The promise is held through a shared pointer so the lambda that captures it stays copyable,
    // since a std::promise can only be moved; a second answer to the same call would make
    // set_value throw std::future_error.
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    Invocation call{std::move(command), std::move(payload), [promise](InvocationAnswer answer) {
                        // The thread id is taken at the moment of answering, not when the handler
                        // ran, because the tests check where the answer was delivered.
                        promise->set_value(Answered{std::move(answer), std::this_thread::get_id()});
                    }};
    return {std::move(call), std::move(future)};
}

Answered wait(std::future<Answered>& future) {
    // A guard against a hang, not a measurement.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) throw std::runtime_error("no answer");
    // get() consumes the future, so each future can be waited on only once.
    return future.get();
}

class Threads : public ::testing::Test {
protected:
    sync::Runtime runtime{2};
    CommandHandlers handlers;
    // Held as an optional so each test can register its handlers first and only then build the App
    // with start().
    std::optional<App> running_app;

    App& start() {
        running_app.emplace(handlers, runtime.executor());
        running_app->manage(std::make_shared<AppState>());
        return *running_app;
    }
};

// A zero-length wait_for only checks readiness without blocking, so a ready future proves the
// answer was given before dispatch_command returned.
TEST_F(Threads, AnInlineCommandIsAnsweredOnTheCallingThreadBeforeTheDispatcherReturns) {
    std::thread::id handler_thread;
    handlers.set<command::Tags>([&](AppState&) -> command::Tags::Outcome {
        handler_thread = std::this_thread::get_id();
        return std::vector<store::Tag>{};
    });
    App& app = start();
    auto [call, answer] = invocation("tags", "{}");
    ASSERT_TRUE(dispatch_command(app, call));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const Answered got = answer.get();
    // An empty tag list is answered as the JSON text "[]".
    EXPECT_EQ(got.answer, InvocationAnswer("[]"));
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
}

// A coroutine that finishes at once with an empty outcome, for handlers that only need to return
// something to await.
asio::awaitable<command::DeleteTag::Outcome> done() { co_return command::DeleteTag::Outcome(); }

TEST_F(Threads, ATaskIsAnsweredLaterFromTheRuntime) {
    std::promise<void> release;
    auto released = release.get_future().share();
    // The handler blocks until release is set, which happens only after dispatch_command returns;
    // run on the calling thread, it would keep dispatch_command from ever returning.
    handlers.set<command::DeleteTag>([released](std::shared_ptr<AppState>, std::int64_t) {
        released.wait();
        return done();
    });
    App& app = start();
    auto [call, answer] = invocation("delete_tag", R"({"id": 3})");
    ASSERT_TRUE(dispatch_command(app, call));
    // At this point the handler is still blocked, so no answer can have arrived yet.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    release.set_value();
    const Answered got = wait(answer);
    // An empty DeleteTag outcome is answered as "null".
    EXPECT_EQ(got.answer, InvocationAnswer("null"));
    EXPECT_NE(got.thread, std::this_thread::get_id());
}

// Resolves once `running` has reached two: only when both calls run at the same time.
asio::awaitable<command::Archive::Outcome> meet(std::shared_ptr<std::atomic<int>> running) {
    // Each call counts itself in first, then polls every millisecond until the other call has
    // counted in too. If the two ran one after the other, the first would see only 1 and give up
    // after 30 seconds with "ran alone".
    ++*running;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running->load() < 2) {
        if (std::chrono::steady_clock::now() > give_up) co_return std::unexpected(std::string("ran alone"));
        timer.expires_after(std::chrono::milliseconds(1));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return command::Archive::Outcome();
}

TEST_F(Threads, TwoCallsOfOneSlowTaskRunAtOnce) {
    auto running = std::make_shared<std::atomic<int>>(0);
    handlers.set<command::Archive>([running](std::shared_ptr<AppState>, std::vector<std::int64_t>) { return meet(running); });
    App& app = start();
    auto [first, first_answer] = invocation("archive", R"({"ids": [1]})");
    auto [second, second_answer] = invocation("archive", R"({"ids": [2]})");
    // Both calls are sent before waiting on either, so neither answer can hold back the start of
    // the other call.
    invoke_command(app, std::move(first));
    invoke_command(app, std::move(second));
    EXPECT_EQ(wait(first_answer).answer, InvocationAnswer("null"));
    EXPECT_EQ(wait(second_answer).answer, InvocationAnswer("null"));
}

TEST_F(Threads, ATaskAnswersItsOwnArgumentError) {
    App& app = start();
    // "tag" is given as a string where an i64 is expected; the test shows that even this argument
    // error is answered from the runtime, not on the calling thread.
    auto [call, answer] = invocation("set_tag", R"({"ids": [1], "tag": "x", "on": true})");
    ASSERT_TRUE(dispatch_command(app, call));
    const Answered got = wait(answer);
    EXPECT_EQ(got.answer, InvocationAnswer(std::unexpected(std::string(
                              R"(invalid args `tag` for command `set_tag`: invalid type: string "x", expected i64)"))));
    EXPECT_NE(got.thread, std::this_thread::get_id());
}

asio::awaitable<command::Trash::Outcome> throw_in_task() {
    // Awaiting a post first means the exception is raised only after the coroutine has been
    // suspended and resumed by its executor.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::runtime_error("task bug");
}

TEST_F(Threads, AThrowingHandlerIsAnsweredAndTheNextCommandWorks) {
    // Atomic so that the change to false further down is seen on whichever thread runs the
    // handler.
    std::atomic<bool> fail = true;
    handlers.set<command::Tags>([&](AppState&) -> command::Tags::Outcome {
        if (fail) throw std::logic_error("inline bug");
        return std::vector<store::Tag>{};
    });
    handlers.set<command::Trash>([](std::shared_ptr<AppState>, std::vector<std::int64_t>) { return throw_in_task(); });
    App& app = start();
    // Collects log records from here on; only error-level records are checked at the end.
    core::LogCapture capture;

    auto [inline_call, inline_answer] = invocation("tags", "{}");
    invoke_command(app, std::move(inline_call));
    // The caller gets only a generic message naming the command; the exception's own text goes to
    // the log.
    EXPECT_EQ(wait(inline_answer).answer,
              InvocationAnswer(std::unexpected(std::string("Command tags failed: internal error"))));
    auto [task_call, task_answer] = invocation("trash", R"({"ids": []})");
    invoke_command(app, std::move(task_call));
    EXPECT_EQ(wait(task_answer).answer,
              InvocationAnswer(std::unexpected(std::string("Command trash failed: internal error"))));

    // After both handlers threw, the same App still answers a fresh call normally.
    fail = false;
    auto [next, next_answer] = invocation("tags", "{}");
    invoke_command(app, std::move(next));
    EXPECT_EQ(wait(next_answer).answer, InvocationAnswer("[]"));

    std::vector<std::vector<core::LogField>> errors;
    for (const auto& record : capture.records()) {
        if (record.level == core::LogLevel::error) errors.push_back(record.fields);
    }
    // Exactly two error records, in this order, each naming the command and the exception message.
    const std::vector<std::vector<core::LogField>> expected{
        {{"command", "tags"}, {"error", "inline bug"}},
        {{"command", "trash"}, {"error", "task bug"}},
    };
    EXPECT_EQ(errors, expected);
}

}  // namespace
}  // namespace ombrelin::app
