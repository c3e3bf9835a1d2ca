// The runtime primitives under real threads: the FIFO lock, the broadcast, join handles.
#include "block_on.hpp"

#include <mail_core/log.hpp>
#include <mail_sync/async_mutex.hpp>
#include <mail_sync/broadcast.hpp>
#include <mail_sync/join_handle.hpp>
#include <mail_sync/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace ombrelin::sync {
namespace {

namespace asio = boost::asio;
using test::block_on;

// What the waiters of the lock test share.
struct LockRun {
    // The FIFO lock that all 1000 waiters contend for.
    AsyncMutex mutex;
    // The number of waiters inside the lock at this moment. It should never go above 1.
    std::atomic<int> holders{0};
    // The highest value that holders has ever reached, updated by the CAS loop in waiter.
    std::atomic<int> most_holders{0};
    // Guards served and on_own_thread, which the waiters write from eight different threads.
    std::mutex order_mutex;
    // Waiter ids in the order in which they got the lock.
    std::vector<int> served;
    std::vector<bool> on_own_thread;
    // The number of waiters that have finished. The test thread spins until it reaches 1000.
    std::atomic<int> done{0};
};

// Each waiter takes the lock, records its id and whether it resumed on its runtime's thread, and
// yields once while still holding the lock. It then releases the lock before counting itself done.
asio::awaitable<void> waiter(LockRun* run, int id, std::thread::id own_thread) {
    AsyncMutex::Guard guard = co_await run->mutex.lock();
    const int inside = ++run->holders;
    int most = run->most_holders.load();
    // Raises most_holders to inside when inside is larger. On a failed or spurious
    // compare_exchange_weak, `most` is reloaded and checked again. Example: most 0 and inside 1
    // stores 1, while most 1 and inside 1 stops at once.
    while (inside > most && !run->most_holders.compare_exchange_weak(most, inside)) {
    }
    {
        std::lock_guard lock(run->order_mutex);
        run->served.push_back(id);
        run->on_own_thread.push_back(std::this_thread::get_id() == own_thread);
    }
    // Held across a suspension, as the session slots are held across I/O.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    // holders is decreased before the unlock, so the next waiter inside never sees 2.
    --run->holders;
    // The explicit unlock comes before ++done, so once done reaches 1000 the lock is free for the
    // locked() check.
    guard.unlock();
    ++run->done;
}

// The test thread holds the lock while waiter i is spawned and enqueued one at a time, then lets
// go. The waiters must then be served 0..999, one at a time, each on its own executor.
TEST(AsyncMutex, ThousandWaitersFromEightThreadsAreServedInOrderOneAtATime) {
    constexpr int threads = 8;
    constexpr int waiters = 1000;
    std::vector<std::unique_ptr<Runtime>> contexts;
    // Eight runtimes of one thread each, so each executor resumes on one known thread.
    for (int t = 0; t < threads; ++t) contexts.push_back(std::make_unique<Runtime>(1));
    std::vector<std::thread::id> context_thread(threads);
    for (int t = 0; t < threads; ++t) {
        // Runs a coroutine on each runtime that returns its thread id. That id becomes the thread
        // the runtime's waiters must resume on.
        context_thread[static_cast<std::size_t>(t)] = block_on(contexts[static_cast<std::size_t>(t)]->executor(),
                                                               []() -> asio::awaitable<std::thread::id> {
                                                                   co_return std::this_thread::get_id();
                                                               }());
    }

    LockRun run;
    // The test thread holds the lock from the start, so every waiter has to queue.
    std::optional<AsyncMutex::Guard> held = run.mutex.try_lock();
    ASSERT_TRUE(held);
    // A second try_lock fails while the lock is held and does not wait.
    EXPECT_FALSE(run.mutex.try_lock());
    for (int i = 0; i < waiters; ++i) {
        // Waiters go round-robin over the runtimes. For example, waiter 13 runs on runtime 13 % 8
        // = 5.
        const auto t = static_cast<std::size_t>(i % threads);
        asio::co_spawn(contexts[t]->executor(), waiter(&run, i, context_thread[t]), asio::detached);
        // The next waiter is started only once this one is in the queue: that fixes the order.
        while (run.mutex.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
    }
    // Releasing the lock hands it to waiter 0, and the queue then drains in FIFO order.
    held->unlock();
    while (run.done.load() != waiters) std::this_thread::yield();

    std::vector<int> expected(waiters);
    // expected becomes 0, 1, ..., 999, which is the order in which the waiters were enqueued.
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(run.served, expected);
    EXPECT_EQ(run.most_holders.load(), 1);
    EXPECT_EQ(std::count(run.on_own_thread.begin(), run.on_own_thread.end(), true), waiters)
        << "each waiter resumes on its own executor";
    EXPECT_FALSE(run.mutex.locked());
}

// A waiter with a time limit: it gives up while the lock stays held, keeps its place until its
// turn and then passes the lock on, so the waiters behind it are served as before; one whose turn
// comes within its limit holds the lock like any other.
TEST(AsyncMutex, AWaiterWithALimitGivesUpAndPassesItsTurnOn) {
    // One runtime serves all the coroutines of this test.
    Runtime runtime(4);
    AsyncMutex mutex;
    std::optional<AsyncMutex::Guard> held = mutex.try_lock();
    ASSERT_TRUE(held);
    // Returns whether lock_within produced a guard. A guard it got is released at co_return when
    // the optional is destroyed.
    const auto within = [&](std::chrono::steady_clock::duration limit) -> asio::awaitable<bool> {
        std::optional<AsyncMutex::Guard> guard = co_await mutex.lock_within(limit);
        co_return guard.has_value();
    };
    // The lock stays held for the whole 20 ms, so the attempt gives up and returns false.
    EXPECT_FALSE(block_on(runtime.executor(), within(std::chrono::milliseconds(20))));
    EXPECT_EQ(mutex.waiting(), 1u) << "the one that gave up keeps its place";

    std::atomic<bool> behind_served{false};
    // This waiter queues behind the entry that gave up, and it must still be served.
    asio::co_spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        AsyncMutex::Guard guard = co_await mutex.lock();
        behind_served = true;
    }, asio::detached);
    while (mutex.waiting() != 2) std::this_thread::yield();
    // Unlocking reaches the entry that gave up first. That entry passes the lock straight on to
    // the waiter behind it.
    held->unlock();
    while (!behind_served) std::this_thread::yield();
    while (mutex.locked()) std::this_thread::yield();

    // The lock is taken again for the second half, where the limit outlasts the wait.
    held = mutex.try_lock();
    ASSERT_TRUE(held);
    std::optional<bool> patient;
    std::atomic<bool> answered{false};
    asio::co_spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
        // A ten-minute limit is long enough for the unlock below to come first, so this waiter
        // gets the lock.
        patient = co_await within(std::chrono::minutes(10));
        answered = true;
    }, asio::detached);
    while (mutex.waiting() != 1) std::this_thread::yield();
    held->unlock();
    while (!answered) std::this_thread::yield();
    EXPECT_EQ(patient, true);
    while (mutex.locked()) std::this_thread::yield();
    // With the lock free, even a 1 ms limit succeeds without waiting.
    EXPECT_TRUE(block_on(runtime.executor(), within(std::chrono::milliseconds(1)))) << "a free lock is taken at once";
}

using Events = Broadcast<int>;

TEST(Broadcast, AReceiverThatFellBehindLearnsHowManyItLostAndGoesOnWithTheOldestKept) {
    // The channel keeps at most 256 values.
    Events channel(256);
    Receiver<int> lagging = channel.subscribe();
    // 300 sends into room for 256: the oldest 300 - 256 = 44 are overwritten before the receiver
    // reads.
    for (int value = 1; value <= 300; ++value) channel.send(value);

    std::vector<Received<int>> got;
    while (auto next = lagging.try_recv()) got.push_back(*next);
    // 257 results: one Lagged report followed by the 256 values that were kept.
    ASSERT_EQ(got.size(), 257u);
    // Lagged{44} says how many values were lost, and the next value is 45.
    EXPECT_EQ(got[0], Received<int>(Lagged{44}));
    for (int value = 45; value <= 300; ++value) {
        // After the Lagged entry, index value - 44 holds value. For example, 45 is at index 1 and
        // 300 at index 256.
        EXPECT_EQ(got[static_cast<std::size_t>(value - 44)], Received<int>(value));
    }
}

TEST(Broadcast, EarlySendsAreDroppedSendsNeverWaitAndTheEndIsClosed) {
    // The channel is held in an optional so that reset() can destroy the sender, and destroying it
    // closes the channel.
    std::optional<Events> channel(std::in_place, 256);
    // A value sent with no receivers is not kept for later subscribers.
    channel->send(1);  // nobody listens yet: gone
    Receiver<int> first = channel->subscribe();
    Receiver<int> never_reads = channel->subscribe();
    channel->send(2);
    // first receives 2 plus 10'000 threes, 10'001 values in all. never_reads holds a place but
    // does not stop the sends.
    for (int value = 0; value < 10'000; ++value) channel->send(3);  // never_reads never slows this
    // 10'001 - 256 = 9745 values were lost before the oldest one still kept.
    EXPECT_EQ(first.try_recv(), Received<int>(Lagged{10'001 - 256}));
    // Destroying the channel closes it. The 256 kept values can still be read before Closed.
    channel.reset();
    std::size_t left = 0;
    std::optional<Received<int>> last;
    while (auto next = first.try_recv()) {
        if (std::holds_alternative<Closed>(*next)) {
            last = next;
            break;
        }
        ++left;
    }
    EXPECT_EQ(left, 256u);
    EXPECT_EQ(last, Received<int>(Closed{}));
    // Once Closed has been seen, every later try_recv reports Closed again.
    EXPECT_EQ(first.try_recv(), Received<int>(Closed{}));
}

// Takes the receiver by value, so it lives in the coroutine frame. Returns everything received,
// ending with the first Closed.
asio::awaitable<std::vector<Received<int>>> receive_until_closed(Receiver<int> receiver) {
    std::vector<Received<int>> got;
    for (;;) {
        Received<int> next = co_await receiver.recv();
        got.push_back(next);
        if (std::holds_alternative<Closed>(next)) co_return got;
    }
}

TEST(Broadcast, AWaitingReceiverOnAnotherThreadGetsEveryValueInOrder) {
    Runtime runtime(2);
    std::optional<Events> channel(std::in_place, 256);
    // The receiver subscribes before any send, so it misses none. use_future brings the result
    // back to the test thread.
    auto received = asio::co_spawn(runtime.executor(), receive_until_closed(channel->subscribe()), asio::use_future);
    // 100 sends stay under the capacity of 256, so there is no Lagged entry even if the receiver
    // runs late.
    for (int value = 0; value < 100; ++value) channel->send(value);
    channel.reset();
    const std::vector<Received<int>> got = received.get();
    // 100 values followed by Closed.
    ASSERT_EQ(got.size(), 101u);
    for (int value = 0; value < 100; ++value) EXPECT_EQ(got[static_cast<std::size_t>(value)], Received<int>(value));
    EXPECT_EQ(got.back(), Received<int>(Closed{}));
}

// Returns value only once the test opens the gate. Tasks that share the gate finish one after
// another.
asio::awaitable<int> value_after(AsyncMutex* gate, int value) {
    AsyncMutex::Guard pass = co_await gate->lock();
    co_return value;
}

// The throw comes after one post, so the exception escapes a task that is already running and not
// the spawn call.
asio::awaitable<int> fails() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::logic_error("a bug");
}

// Sets the flag only after one post, so the flag shows that a task whose handle was dropped still
// runs.
asio::awaitable<void> mark(std::atomic<bool>* flag) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    *flag = true;
}

// Awaits the handles in the order given, not the order in which they were spawned.
asio::awaitable<std::vector<Joined<int>>> join_in_order(std::vector<JoinHandle<int>> handles, std::vector<int> order) {
    std::vector<Joined<int>> results;
    for (int index : order) results.push_back(co_await handles[static_cast<std::size_t>(index)].join());
    co_return results;
}

// spawn returns a JoinHandle that can be joined in any order. A task that ends by an exception
// yields JoinError "ended abnormally" and one error log record, and a task whose handle is dropped
// still runs to its end.
TEST(JoinHandle, HandlesAreJoinedInAnyOrderAndAnEscapedExceptionEndsTheTaskAbnormally) {
    core::LogCapture log;
    Runtime runtime(2);
    AsyncMutex gate;
    // The gate starts closed, so the three value_after tasks cannot finish before joining begins.
    std::optional<AsyncMutex::Guard> closed = gate.try_lock();
    std::vector<JoinHandle<int>> handles;
    handles.push_back(spawn(runtime.executor(), value_after(&gate, 10)));
    handles.push_back(spawn(runtime.executor(), value_after(&gate, 20)));
    handles.push_back(spawn(runtime.executor(), fails()));
    handles.push_back(spawn(runtime.executor(), value_after(&gate, 40)));
    std::atomic<bool> detached_ran{false};
    // This handle is discarded at once, and the task must still run.
    spawn(runtime.executor(), mark(&detached_ran));  // the handle is dropped at once

    // Joined before the gated ones can finish, the last first; the failed one already ended.
    auto joined = asio::co_spawn(runtime.executor(), join_in_order(std::move(handles), {3, 2, 0, 1}), asio::use_future);
    // Opening the gate while the joins are pending lets the gated tasks finish one by one.
    closed->unlock();
    const std::vector<Joined<int>> results = joined.get();
    ASSERT_EQ(results.size(), 4u);
    // The results follow the join order {3, 2, 0, 1}: 40, the failure, 10 and 20.
    EXPECT_EQ(results[0], Joined<int>(40));
    // The exception does not reach the joiner. It gets a JoinError instead.
    EXPECT_EQ(results[1], Joined<int>(std::unexpected(JoinError{"ended abnormally"})));
    EXPECT_EQ(results[2], Joined<int>(10));
    EXPECT_EQ(results[3], Joined<int>(20));
    while (!detached_ran) std::this_thread::yield();

    // The escaped exception is logged once at error level under "mail_sync", with its message in
    // the "error" field.
    const std::vector<core::KeptLogRecord> expected{
        {core::LogLevel::error, "mail_sync", "task ended abnormally", {{"error", "a bug"}}}};
    EXPECT_EQ(log.records(), expected);
}

}  // namespace
}  // namespace ombrelin::sync
