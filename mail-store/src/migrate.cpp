#include "mail_store/migrate.hpp"

#include "migrate_steps.hpp"
#include "store_files.hpp"
#include "store_log.hpp"

#include "mail_store/transaction.hpp"

#include <mail_core/json_messages.hpp>
#include <mail_core/log.hpp>
#include <mail_core/unicode.hpp>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ombrelin::store {

namespace {

// Step n brings the schema from version n-1 to version n. Files in the field carry every one of
// these versions, so a step never changes once released; changes come as new steps.
constexpr std::array<const char*, current_schema_version> migration_steps{
    // 1: mail, queues, allow list, address book, settings
    R"sql(
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    provider TEXT NOT NULL,
    name TEXT,
    email TEXT NOT NULL,
    username TEXT NOT NULL,
    auth TEXT NOT NULL,
    imap_json TEXT NOT NULL,
    smtp_json TEXT NOT NULL,
    color TEXT,
    signature TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE folders (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    name TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'other',
    uidvalidity INTEGER,
    uidnext INTEGER,
    highest_modseq INTEGER,
    last_sync_at TEXT,
    UNIQUE (account_id, path)
);
CREATE TABLE threads (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    gm_thrid INTEGER,
    subject TEXT NOT NULL,
    UNIQUE (account_id, gm_thrid)
);
CREATE TABLE messages (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    thread_id INTEGER REFERENCES threads(id) ON DELETE SET NULL,
    uid INTEGER NOT NULL,
    message_id TEXT,
    in_reply_to TEXT,
    references_json TEXT NOT NULL DEFAULT '[]',
    subject TEXT NOT NULL DEFAULT '',
    from_name TEXT,
    from_email TEXT,
    to_json TEXT NOT NULL DEFAULT '[]',
    cc_json TEXT NOT NULL DEFAULT '[]',
    date TEXT NOT NULL,
    snippet TEXT NOT NULL DEFAULT '',
    flags INTEGER NOT NULL DEFAULT 0,
    has_attachments INTEGER NOT NULL DEFAULT 0,
    size INTEGER NOT NULL DEFAULT 0,
    modseq INTEGER,
    body_state INTEGER NOT NULL DEFAULT 0,
    UNIQUE (folder_id, uid)
);
CREATE INDEX messages_folder_date ON messages (folder_id, date DESC);
CREATE INDEX messages_account_date ON messages (account_id, date DESC);
CREATE INDEX messages_thread ON messages (thread_id);
CREATE INDEX messages_msgid ON messages (account_id, message_id);
CREATE TABLE message_bodies (
    message_id INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
    text_plain TEXT,
    text_html TEXT,
    raw_headers TEXT
);
CREATE TABLE attachments (
    id INTEGER PRIMARY KEY,
    message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    part_id TEXT NOT NULL,
    filename TEXT,
    mime_type TEXT NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    content_id TEXT,
    is_inline INTEGER NOT NULL DEFAULT 0,
    cache_path TEXT
);
CREATE INDEX attachments_message ON attachments (message_id);
CREATE TABLE message_labels (
    message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    PRIMARY KEY (message_id, label)
);
CREATE VIRTUAL TABLE messages_fts USING fts5(
    subject, sender, recipients, body,
    content='', contentless_delete=1, tokenize='unicode61 remove_diacritics 2'
);
CREATE TABLE pending_actions (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);
CREATE TABLE outbox (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    rfc822 BLOB NOT NULL,
    recipients TEXT NOT NULL,
    created_at TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);
CREATE TABLE remote_content_allow (
    scope TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (scope, value)
);
CREATE TABLE contacts (
    email TEXT PRIMARY KEY COLLATE NOCASE,
    name TEXT,
    times_sent INTEGER NOT NULL DEFAULT 0,
    times_seen INTEGER NOT NULL DEFAULT 0,
    last_used_at TEXT
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql",
    // 2: the raw source of a message, for opening attachments offline
    R"sql(
ALTER TABLE message_bodies ADD COLUMN raw BLOB;
)sql",
    // 3: the calendar and contact cache
    R"sql(
CREATE TABLE pim_calendars (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    remote_id TEXT NOT NULL,
    name TEXT NOT NULL,
    color TEXT,
    can_edit INTEGER NOT NULL DEFAULT 0,
    is_default INTEGER NOT NULL DEFAULT 0,
    UNIQUE (account_id, remote_id)
);
CREATE TABLE pim_events (
    id INTEGER PRIMARY KEY,
    calendar_id INTEGER NOT NULL REFERENCES pim_calendars(id) ON DELETE CASCADE,
    remote_id TEXT NOT NULL,
    series_id TEXT,
    start_ts INTEGER NOT NULL,
    end_ts INTEGER NOT NULL,
    data TEXT NOT NULL,
    UNIQUE (calendar_id, remote_id)
);
CREATE INDEX pim_events_range ON pim_events (calendar_id, start_ts, end_ts);
CREATE TABLE pim_contacts (
    id INTEGER PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    remote_id TEXT NOT NULL,
    name TEXT NOT NULL,
    search TEXT NOT NULL,
    data TEXT NOT NULL,
    UNIQUE (account_id, remote_id)
);
)sql",
    // 4: tags; folders learn whether they take keywords. Clearing HIGHESTMODSEQ makes the next
    // synchronisation of every folder fetch all flags once, so keywords already on the server
    // show up as tags.
    R"sql(
CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    keyword TEXT NOT NULL UNIQUE COLLATE NOCASE,
    color TEXT NOT NULL
);
CREATE TABLE message_tags (
    message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (message_id, tag_id)
) WITHOUT ROWID;
CREATE INDEX message_tags_tag ON message_tags (tag_id);
ALTER TABLE folders ADD COLUMN keywords INTEGER NOT NULL DEFAULT 0;
UPDATE folders SET highest_modseq = NULL;
)sql",
    // 5: calendars the user switched off stay off, also across a reinstall of the front end
    R"sql(
ALTER TABLE pim_calendars ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;
)sql",
    // 6: an outbox row that the server accepted stays until its copy is in the Sent folder, so
    // that a crash between the two neither loses the copy nor sends the message again
    R"sql(
ALTER TABLE outbox ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0;
)sql",
    // 7: the full-text index no longer merges its segments inside the write that adds one, which
    // held the store lock for tens of milliseconds at a time on a large store; the writers merge
    // them afterwards in short steps of their own (merge_full_text_segments)
    R"sql(
INSERT INTO messages_fts (messages_fts, rank) VALUES ('automerge', 0);
)sql",
};

// Threading looks messages up by In-Reply-To; without this index every new message scans all of
// its account's messages. It is no part of any schema version (IF NOT EXISTS, created after the
// migrations), so files stay readable by every build that knows their version. The same holds for the
// indexes after it, which serve the message lists and the sidebar counts.
constexpr const char* lookup_indexes =
    "CREATE INDEX IF NOT EXISTS messages_in_reply_to ON messages (account_id, in_reply_to);"
    // The unified, flagged and tag lists walk all messages newest first and stop after one page.
    // Id, flags and folder in the index let the walk pick the page's messages without reading the
    // rows it passes over; only the page's own rows are read then. It takes the place of the
    // date-only index of earlier builds, which would only cost writes now.
    "DROP INDEX IF EXISTS messages_date;"
    "CREATE INDEX IF NOT EXISTS messages_date_list ON messages (date, id, flags, folder_id);"
    // The flagged list and count: the same columns for flagged messages alone, so that the planner
    // takes this smaller one for them. It takes the place of the date-only one of earlier builds,
    // whose list had to read every row for its flags, and of one that lacked the folder.
    "DROP INDEX IF EXISTS messages_flagged_date;"
    "DROP INDEX IF EXISTS messages_flagged_list;"
    "CREATE INDEX IF NOT EXISTS messages_flagged_date_list ON messages (date, id, flags, folder_id) WHERE flags & 2 = 2;"
    // The unread list of a folder, newest first, without reading the read messages it skips.
    "CREATE INDEX IF NOT EXISTS messages_unread_list ON messages (folder_id, date, id, flags) WHERE flags & 1 = 0;"
    // The sidebar counts: all messages of a folder from the narrowest index that has the folder
    // first, the unread ones (of a folder, of the inboxes) from a still narrower one that holds
    // them alone.
    "CREATE INDEX IF NOT EXISTS messages_folder_flags ON messages (folder_id, flags);"
    "CREATE INDEX IF NOT EXISTS messages_unread_count ON messages (folder_id, flags) WHERE flags & 1 = 0;"
    // Every folder pass asks for the newest messages without a body; once all have theirs, this
    // answers from an empty range instead of reading every row of the folder.
    "CREATE INDEX IF NOT EXISTS messages_without_body ON messages (folder_id, date DESC) WHERE body_state = 0";

std::expected<void, StoreError> run_step(Connection& connection, std::int64_t step) {
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        if (auto done = connection.exec(migration_steps[static_cast<std::size_t>(step - 1)]); !done) return done;
        return connection.exec("PRAGMA user_version = " + std::to_string(step));
    });
}

// After the three settings, a page cache of 16 MB instead of the engine's 2 MB: the first page of a
// rare tag's list and a search read more pages than 2 MB hold, and read them from the file again on
// every call. Memory only; the file and every result stay the same.
std::expected<void, StoreError> apply_connection_settings(Connection& connection) {
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
                               "PRAGMA cache_size = -16384"}) {
        if (auto done = connection.exec(pragma); !done) return done;
    }
    return {};
}

// How long the start-up check may read. It reads every page of the file; on a store of a few
// hundred thousand messages that fits the budget, and a larger one is checked as far as the
// budget goes rather than holding the window back.
constexpr auto page_check_budget = std::chrono::seconds(2);
// Virtual-machine steps between two looks at the clock.
constexpr int page_check_steps = 10'000;

struct PageCheckDeadline {
    std::chrono::steady_clock::time_point end;
    bool passed = false;
};

int past_page_check_deadline(void* argument) {
    auto& deadline = *static_cast<PageCheckDeadline*>(argument);
    deadline.passed = deadline.passed || std::chrono::steady_clock::now() >= deadline.end;
    return deadline.passed ? 1 : 0;
}

StoreError damaged(const std::filesystem::path& path, std::string_view problem) {
    std::string text = "the store file " + path.string() + " is damaged and was left as it is: ";
    // The check's first finding, on one line.
    const std::string_view first = problem.substr(0, problem.find('\n'));
    text += core::quoted_excerpt(first);
    return StoreError::sqlite(std::move(text));
}

// Reads the file's pages for damage (SQLite's quick_check, which reads every page and index but
// writes nothing) before anything is written to it: settings and migrations on a damaged file
// would write into it, and every command would fail later with "database disk image is
// malformed". The check has a connection of its own, opened and closed before the store's: the
// store's connection reads the schema as it opens (for the search functions), which fails
// without saying what on a file damaged early. A check that runs out of time passes what it has
// read.
std::expected<void, StoreError> check_pages(const std::filesystem::path& path) {
    // Names the store's connection refuses, and in-memory stores, are not checked.
    const std::string& name = path.native();
    if (!is_plain_file_name(path) || !core::is_valid_utf8(name) || name.find('\0') != std::string::npos) return {};
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code == SQLITE_OK) code = sqlite3_busy_timeout(db, 5000);
    PageCheckDeadline deadline{std::chrono::steady_clock::now() + page_check_budget};
    if (code == SQLITE_OK) sqlite3_progress_handler(db, page_check_steps, &past_page_check_deadline, &deadline);
    sqlite3_stmt* statement = nullptr;
    if (code == SQLITE_OK) code = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    std::optional<std::string> finding;
    while (code == SQLITE_OK || code == SQLITE_ROW) {
        code = sqlite3_step(statement);
        if (code != SQLITE_ROW) break;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const std::string_view row = text != nullptr ? text : "";
        if (row != "ok" && !finding) finding = std::string(row);
    }
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    // A file that is damaged early fails already in the prepare, whose result code can be a
    // plain error; the connection's code says which.
    if (db != nullptr && code != SQLITE_DONE && code != SQLITE_INTERRUPT) code = sqlite3_errcode(db);
    sqlite3_finalize(statement);
    const bool is_damaged = finding || (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
    // Closing the last connection copies the journal into the file; not into a damaged one.
    if (is_damaged) (void)sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
    if (finding) return std::unexpected(damaged(path, *finding));
    switch (code & 0xFF) {
        case SQLITE_DONE: return {};
        case SQLITE_INTERRUPT:
            if (deadline.passed) {
                core::log_info(store_log_target, "the store's pages were checked as far as the time allowed",
                               {{"file", path.string()}});
                return {};
            }
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return std::unexpected(damaged(path, message));
        default: break;
    }
    return std::unexpected(StoreError::sqlite(message));
}

}  // namespace

std::expected<std::int64_t, StoreError> read_schema_version(Connection& connection) {
    auto statement = connection.prepare("PRAGMA user_version");
    if (!statement) return std::unexpected(std::move(statement.error()));
    return statement->single_int64();
}

std::expected<void, StoreError> run_migrations_up_to(Connection& connection, std::int64_t target) {
    auto version = read_schema_version(connection);
    if (!version) return std::unexpected(std::move(version.error()));
    if (*version < 0) return {};
    for (std::int64_t step = *version + 1; step <= target && step <= current_schema_version; ++step) {
        if (auto done = run_step(connection, step); !done) return done;
    }
    return {};
}

std::expected<void, StoreError> run_migrations(Connection& connection) {
    return run_migrations_up_to(connection, current_schema_version);
}

std::expected<Connection, StoreError> open_store(const std::filesystem::path& path) {
    if (auto prepared = prepare_private_file(path); !prepared) return std::unexpected(std::move(prepared.error()));
    if (auto checked = check_pages(path); !checked) return std::unexpected(std::move(checked.error()));
    auto connection = Connection::open(path);
    if (!connection) return connection;
    if (auto done = restrict_database_files(path); !done) return std::unexpected(std::move(done.error()));
    if (auto done = apply_connection_settings(*connection); !done) return std::unexpected(std::move(done.error()));
    if (auto done = run_migrations(*connection); !done) return std::unexpected(std::move(done.error()));
    auto version = read_schema_version(*connection);
    if (!version) return std::unexpected(std::move(version.error()));
    if (*version == current_schema_version) {
        if (auto done = connection->exec(lookup_indexes); !done) return std::unexpected(std::move(done.error()));
    }
    return connection;
}

}  // namespace ombrelin::store
