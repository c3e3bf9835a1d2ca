/*
 * Opens SQLite connections for the store and wraps each handle with a cache of prepared statements
 * and a clock. Writers open read-write and get a journal hook that checkpoints once the journal
 * reaches the engine's default size; while checkpoints are held back, the hook only marks one as
 * due at 500 pages, and run_due_checkpoint performs it later, outside the lock. Readers open
 * read-only with a larger page cache. Cached statements belong to the connection: they are
 * finalized before the handle closes, and a move hands them over together with the handle.
 */
#include "mail_store/connection.hpp"

#include "full_text_search.hpp"

#include "mail_core/unicode.hpp"

#include <sqlite3.h>

#include <utility>

namespace ombrelin::store {

namespace {

constexpr int busy_timeout_ms = 5000;
// The engine's default size of the journal that starts a checkpoint.
constexpr int checkpoint_pages = 1000;
// The size that makes a checkpoint due while checkpoints are held back. Most of a checkpoint is
// its two syncs, whose time grows with the pages written back: at half the default each one stays
// short, which matters where it still runs under the store lock (a store without a file).
constexpr int held_back_checkpoint_pages = 500;

}  // namespace

StoreError last_error(sqlite3* db) {
    // sqlite3_open_v2 leaves the handle null only when it could not allocate one, so a null handle
    // means out of memory.
    if (db == nullptr) return StoreError::sqlite("out of memory");
    return StoreError::sqlite(sqlite3_errmsg(db));
}

std::expected<Connection, StoreError> Connection::open(const std::filesystem::path& path) {
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    auto connection = open_with(path, flags);
    if (!connection) return connection;
    // The hook gets the address of the object checkpoints_ points to, not the Connection's own
    // address, so the pointer stays valid after the Connection is moved.
    sqlite3_wal_hook(connection->db_, &Connection::on_journal_commit, connection->checkpoints_.get());
    return connection;
}

std::expected<Connection, StoreError> Connection::open_reader(const std::filesystem::path& path) {
    auto connection = open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!connection) return connection;
    // The store connection's page cache (see the connection settings of open_store): a reader
    // runs the same lists and searches.
    if (auto done = connection->exec("PRAGMA cache_size = -16384"); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return connection;
}

std::expected<Connection, StoreError> Connection::open_with(const std::filesystem::path& path, int flags) {
    const std::string& name = path.native();
    // A NUL inside the path would silently cut it short at c_str(), so such a path is refused
    // before opening.
    if (!core::is_valid_utf8(name)) return std::unexpected(StoreError::sqlite("path is not valid UTF-8: " + core::to_valid_utf8(name)));
    if (name.find('\0') != std::string::npos) return std::unexpected(StoreError::sqlite("path holds a NUL character"));

    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // The handle is wrapped before the result code is checked, so the destructor closes it on
    // every early return below, including a failed open that still produced a handle.
    Connection connection(db);
    if (code != SQLITE_OK) return std::unexpected(last_error(db));
    if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) return std::unexpected(last_error(db));
    if (auto registered = register_search_rank(db); !registered) return std::unexpected(std::move(registered.error()));
    return connection;
}

// Example: with checkpoints held back, a commit leaving 600 pages only sets due. Otherwise 600
// pages do nothing and 1200 start a passive checkpoint, which does not wait for readers or
// writers. The hook always returns SQLITE_OK because any other code would make the committing
// statement report an error.
int Connection::on_journal_commit(void* checkpoints, sqlite3* db, const char* schema, int pages) {
    auto& state = *static_cast<Checkpoints*>(checkpoints);
    if (state.held_back) {
        if (pages >= held_back_checkpoint_pages) state.due = true;
        return SQLITE_OK;
    }
    if (pages < checkpoint_pages) return SQLITE_OK;
    (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

void Connection::run_due_checkpoint() noexcept {
    // A checkpoint runs only when take_due_checkpoint reports that one was marked due while
    // checkpoints were held back.
    if (take_due_checkpoint()) checkpoint();
}

void Connection::checkpoint() noexcept {
    (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

std::string Connection::file_name() const {
    const char* name = sqlite3_db_filename(db_, "main");
    return name != nullptr ? name : "";
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      checkpoints_(std::exchange(other.checkpoints_, nullptr)),
      cache_(std::move(other.cache_)),
      clock_(std::move(other.clock_)) {
    // A moved-from map is left in an unspecified state, so it is emptied; otherwise the other
    // connection's close would finalize statements this one now owns.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // This connection's own statements and handle are released first, before it takes over the
        // other's.
        close();
        db_ = std::exchange(other.db_, nullptr);
        checkpoints_ = std::exchange(other.checkpoints_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
        clock_ = std::move(other.clock_);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
    // Statements are finalized before the handle is closed.
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    cache_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::expected<Statement, StoreError> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed explicitly, so the string_view does not need a terminator.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        return std::unexpected(last_error(db_));
    }
    return Statement(statement, false);
}

std::expected<Statement, StoreError> Connection::cached(std::string_view sql) {
    // A statement is prepared on the first call for a given SQL text; later calls with the same
    // text reuse that one handle, so callers must not use it in two places at once.
    if (const auto found = cache_.find(sql); found != cache_.end()) return Statement(found->second, true);
    sqlite3_stmt* statement = nullptr;
    const unsigned flags = SQLITE_PREPARE_PERSISTENT;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &statement, nullptr) != SQLITE_OK) {
        return std::unexpected(last_error(db_));
    }
    cache_.emplace(std::string(sql), statement);
    return Statement(statement, true);
}

std::expected<void, StoreError> Connection::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        StoreError error = message != nullptr ? StoreError::sqlite(message) : last_error(db_);
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_); }

// Autocommit being off means a transaction is open; HeaderGroup::store uses this to see whether
// the engine has already rolled its group back.
bool Connection::in_transaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

// The clock's time is truncated to whole seconds.
std::chrono::sys_seconds Connection::now() const { return std::chrono::floor<std::chrono::seconds>(clock_()); }

}  // namespace ombrelin::store
