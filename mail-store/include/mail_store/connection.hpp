#pragma once
// The one SQLite connection of the store, with its prepared-statement cache and its clock.

#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct sqlite3;

namespace ombrelin::store {

// Where the store takes "now" from for the time stamps it writes itself.
using Clock = std::function<std::chrono::system_clock::time_point()>;

class Connection {
public:
    // Opens (creating it when missing) the database file read-write, URI names allowed, without a
    // per-connection mutex (the caller serialises all use), with a busy time-out of 5 s.
    static std::expected<Connection, StoreError> open(const std::filesystem::path& path);
    // Opens an existing database file read-only, for a reader beside the store's own connection
    // (SharedStore's readers): the same search functions, busy time-out and page cache, and no
    // journal hook, as it never commits a change. The file must already be in WAL mode.
    static std::expected<Connection, StoreError> open_reader(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A statement prepared for this one use.
    std::expected<Statement, StoreError> prepare(std::string_view sql);
    // A statement from the cache, prepared at its first use; the statement text is the key.
    std::expected<Statement, StoreError> cached(std::string_view sql);
    // Runs one or more statements without parameters, passing over their rows.
    std::expected<void, StoreError> exec(const std::string& sql);

    // Rows changed by the latest INSERT, UPDATE or DELETE.
    std::int64_t changes() const noexcept;
    bool in_transaction() const noexcept;

    // The journal is written back into the database file (a checkpoint) after the commit that
    // grows it past 1,000 pages, as the engine does by default. While checkpoints are held back,
    // a commit that grows it past 500 pages only marks the checkpoint due, and run_due_checkpoint
    // runs it: a caller that commits under short holds of the store lock has it run after the
    // hold (SharedStore::run_due_checkpoint). A checkpoint that fails is tried again after a later
    // commit, as by the engine.
    void hold_back_checkpoints(bool held) noexcept { checkpoints_->held_back = held; }
    void run_due_checkpoint() noexcept;
    // Whether a held-back checkpoint is due; clears the mark, for a caller that runs it elsewhere.
    bool take_due_checkpoint() noexcept { return std::exchange(checkpoints_->due, false); }
    // Writes the journal back into the database file as far as no reader or writer stands in the
    // way (a passive checkpoint); a failure is left for a later one.
    void checkpoint() noexcept;
    // The database file's full name; empty for an in-memory or temporary database.
    std::string file_name() const;

    // The current time to the whole second, from the injected clock (the system clock unless set).
    std::chrono::sys_seconds now() const;
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    sqlite3* handle() const noexcept { return db_; }

private:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    static std::expected<Connection, StoreError> open_with(const std::filesystem::path& path, int flags);
    void close() noexcept;

    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };

    struct Checkpoints {
        bool held_back = false;
        bool due = false;
    };
    static int on_journal_commit(void* checkpoints, sqlite3* db, const char* schema, int pages);

    sqlite3* db_ = nullptr;
    // On the heap: the engine keeps its address, which must outlive moves of the connection.
    std::unique_ptr<Checkpoints> checkpoints_ = std::make_unique<Checkpoints>();
    std::unordered_map<std::string, sqlite3_stmt*, TransparentHash, std::equal_to<>> cache_;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

// Holds the connection's checkpoints back for its lifetime (see hold_back_checkpoints).
class CheckpointsHeldBack {
public:
    explicit CheckpointsHeldBack(Connection& connection) : connection_(connection) {
        connection_.hold_back_checkpoints(true);
    }
    ~CheckpointsHeldBack() { connection_.hold_back_checkpoints(false); }
    CheckpointsHeldBack(const CheckpointsHeldBack&) = delete;
    CheckpointsHeldBack& operator=(const CheckpointsHeldBack&) = delete;

private:
    Connection& connection_;
};

// The engine's message for the latest failure on this connection, as a Sqlite store error.
StoreError last_error(sqlite3* db);

}  // namespace ombrelin::store
