#pragma once
// The one connection behind the one store lock, and the frame through which every caller reaches
// it: lock, refuse when poisoned, run the step, turn a store failure into a CoreError, unlock.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/error.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ombrelin::store {

// How long one caller waited for its turn at the store lock and then held it.
struct HoldTimes {
    std::chrono::nanoseconds waited{};
    std::chrono::nanoseconds held{};
};
// Told of every hold once it has ended, on the thread that held the lock (after its release, so
// the observer's own work keeps nobody waiting). Called from many threads at once.
using HoldObserver = std::function<void(const HoldTimes&)>;

// A failure the store gets past by itself, at some cost in speed, and so only logs: once when a
// spell of it begins (at its first occurrence since the start or since it last went well), not
// again on every retry while the spell lasts. Safe from any thread.
class FailureSpell {
public:
    // Whether this failure begins a spell: the one to log.
    bool failed() noexcept { return !failing_.exchange(true); }
    // Ends the spell, if one was going on.
    void succeeded() noexcept { failing_.store(false); }

private:
    std::atomic<bool> failing_ = false;
};

// A shared handle: copies reach the same lock and connection. The lock is handed over in the
// order callers asked for it, so a caller that takes it again and again (a large header batch)
// cannot keep a waiting one out.
class SharedStore {
    struct State;

public:
    explicit SharedStore(Connection connection) : state_(std::make_shared<State>(std::move(connection))) {}

    class ReaderLease;

    // Holds the lock for its lifetime. When the holder's work unwinds by an exception that began
    // while the lock was held, the lock is marked poisoned for good.
    class Hold {
    public:
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() {
            const bool faulted = std::uncaught_exceptions() > exceptions_at_start_;
            const auto released = observer_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            {
                std::lock_guard guard(state_.mutex);
                if (faulted) state_.poisoned = true;
                ++state_.serving;
                state_.turn.notify_all();
            }
            if (observer_) (*observer_)(HoldTimes{granted_ - asked_, released - granted_});
        }
        Connection& connection() noexcept { return state_.connection; }

    private:
        friend class SharedStore;
        explicit Hold(State& state) : state_(state), exceptions_at_start_(std::uncaught_exceptions()) {
            std::unique_lock guard(state_.mutex);
            // Only a measuring caller pays for the clock.
            observer_ = state_.observer;
            if (observer_) asked_ = std::chrono::steady_clock::now();
            const std::uint64_t ticket = state_.next_ticket++;
            state_.turn.wait(guard, [&] { return state_.serving == ticket; });
            poisoned_ = state_.poisoned;
            if (observer_) granted_ = std::chrono::steady_clock::now();
        }

        State& state_;
        int exceptions_at_start_;
        bool poisoned_ = false;
        std::shared_ptr<const HoldObserver> observer_;
        std::chrono::steady_clock::time_point asked_;
        std::chrono::steady_clock::time_point granted_;
    };

    // Blocks until it is this caller's turn; none (with the lock released at once) when the lock
    // is poisoned.
    std::unique_ptr<Hold> hold() const {
        auto held = std::unique_ptr<Hold>(new Hold(*state_));
        if (held->poisoned_) return nullptr;
        return held;
    }

    bool poisoned() const {
        std::lock_guard guard(state_->mutex);
        return state_->poisoned;
    }

    // Runs the checkpoint that a commit under held-back checkpoints left due (Connection::
    // hold_back_checkpoints). Its syncs take longer than any store step (hundreds of milliseconds
    // when the disk is busy), so it runs outside the store lock on a connection of its own that
    // never reads or writes a row: the commands and the engine go on with the store meanwhile. A
    // database without a file (in memory) has its checkpoint in a hold of the lock instead.
    void run_due_checkpoint() const;

    // Tells the observer of every hold that begins from now on; none stops it. For measuring
    // (the benchmarks): without an observer a hold reads no clock.
    void observe_holds(HoldObserver observer) const {
        std::shared_ptr<const HoldObserver> shared;
        if (observer) shared = std::make_shared<const HoldObserver>(std::move(observer));
        std::lock_guard guard(state_->mutex);
        state_->observer = std::move(shared);
    }

    // A read-only connection of the same file, for a step that only reads (with_reader): WAL lets
    // it read the last committed state while the lock's holder writes, so it never waits for the
    // lock. Opened at first use, up to max_readers of them; a caller finding all of them in use
    // waits for one. None for a database without a file (in memory or temporary), nor when one
    // cannot be opened: the caller then takes the lock, and the next call tries to open one again.
    // Until one opens, a caller that finds none idle and may not open another takes the lock at
    // once rather than wait. The first failure of such a spell is logged as a warning.
    std::unique_ptr<ReaderLease> reader() const;

    // How merges of the full-text index fared (merge_full_text_segments), so that a merge that
    // keeps failing is logged once for the spell rather than after every write.
    FailureSpell& full_text_merges() const noexcept { return state_->full_text_merges; }

private:
    // Readers of the threads that may read at once: the window's commands and a task of the engine.
    static constexpr std::size_t max_readers = 2;

    struct State {
        explicit State(Connection c) : file(c.file_name()), connection(std::move(c)) {}
        const std::string file;  // the database file's name; empty for one without a file
        std::mutex mutex;  // guards the fields below, never held while a step runs
        std::condition_variable turn;
        std::uint64_t next_ticket = 0;
        std::uint64_t serving = 0;
        bool poisoned = false;
        std::shared_ptr<const HoldObserver> observer;
        Connection connection;  // used only by the holder of the current turn
        std::mutex checkpoint_mutex;  // one checkpoint at a time; never held with the fields above
        std::optional<Connection> checkpointer;  // opened at the first checkpoint
        std::mutex readers_mutex;  // guards the fields below; never held while a step runs
        std::condition_variable reader_returned;
        std::vector<Connection> idle_readers;
        std::size_t readers = 0;  // opened and not closed, idle or in use, or being opened
        bool readers_failing = false;  // the last attempt to open one failed
        FailureSpell full_text_merges;
    };
    std::shared_ptr<State> state_;

    void give_back(Connection reader, bool faulted) const;
};

// One reader, in use by one caller for its lifetime; handed back when it ends. A reader whose
// user unwinds by an exception is closed instead, as nothing says what state it was left in.
class SharedStore::ReaderLease {
public:
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;
    ~ReaderLease() { store_.give_back(std::move(connection_), std::uncaught_exceptions() > exceptions_at_start_); }
    Connection& connection() noexcept { return connection_; }

private:
    friend class SharedStore;
    ReaderLease(const SharedStore& store, Connection connection)
        : store_(store), connection_(std::move(connection)), exceptions_at_start_(std::uncaught_exceptions()) {}

    SharedStore store_;
    Connection connection_;
    int exceptions_at_start_;
};

inline core::CoreError lock_poisoned() { return core::CoreError::storage("cache lock poisoned"); }

// The value type of a step's std::expected<T, StoreError>.
template <class Step>
using StepValue = typename std::invoke_result_t<Step&, Connection&>::value_type;

// Runs the step under the store lock. The step must not call with_cache itself.
template <class Step>
std::expected<StepValue<Step>, core::CoreError> with_cache(const SharedStore& store, Step&& step) {
    auto held = store.hold();
    if (!held) return std::unexpected(lock_poisoned());
    auto result = step(held->connection());
    if (!result) return std::unexpected(store_error_text(result.error()));
    if constexpr (std::is_void_v<StepValue<Step>>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// Runs a step that only reads on a reader (SharedStore::reader) inside one read transaction, so
// that all it reads comes from one committed state of the store, never from a writer's open
// transaction, and it never waits for the lock. A step that writes, or that must see what the
// lock's holder is about to commit, takes with_cache instead. Without a reader the step runs
// under the lock. Refused like with_cache while the lock is poisoned.
template <class Step>
std::expected<StepValue<Step>, core::CoreError> with_reader(const SharedStore& store, Step&& step) {
    if (store.poisoned()) return std::unexpected(lock_poisoned());
    auto lease = store.reader();
    if (!lease) return with_cache(store, std::forward<Step>(step));
    Connection& c = lease->connection();
    auto result = in_transaction(c, [&] { return step(c); });
    if (!result) return std::unexpected(store_error_text(result.error()));
    if constexpr (std::is_void_v<StepValue<Step>>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace ombrelin::store
