/*
 * Test helpers that open a store file, run raw SQL on a Connection and turn the results into text,
 * so tests can compare them as plain strings. query_rows does the reading: query_text narrows its
 * result to exactly one row, and query_int parses that row as an integer. The add_*_row helpers
 * insert through exec_or_fail and read the new id back through query_int. Every failure becomes a
 * std::runtime_error that carries the SQL and the store's error text, so a test stops with a
 * readable message. SharedStoreFixture::SetUp builds its rows on a plain Connection before handing
 * it to a SharedStore, and count and rows then read through with_cache.
 */
#include "store_fixture.hpp"

#include "mail_store/folders.hpp"
#include "mail_store/migrate.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace ombrelin::store::test {

Connection open_or_fail(const std::filesystem::path& path) {
    auto connection = open_store(path);
    if (!connection) throw std::runtime_error("open_store failed: " + display_text(connection.error()));
    // Moves the open Connection out of the expected, so the caller owns the only handle.
    return std::move(*connection);
}

std::vector<std::string> query_rows(Connection& connection, const std::string& sql) {
    auto statement = connection.prepare(sql);
    if (!statement) throw std::runtime_error(sql + ": " + display_text(statement.error()));
    std::vector<std::string> rows;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped) throw std::runtime_error(sql + ": " + display_text(stepped.error()));
        // A successful step that yields false means no row is left, and the rows gathered so far
        // are returned, which may be none.
        if (!*stepped) return rows;
        std::string row;
        // Columns are joined with '|', so a row of kind, attempts and an empty error reads as
        // "flag|0|NULL".
        for (int column = 0; column < sqlite3_column_count(statement->handle()); ++column) {
            if (column > 0) row += '|';
            const auto* text = sqlite3_column_text(statement->handle(), column);
            // sqlite3_column_text gives null only for SQL NULL, which is written as the word NULL;
            // numbers come back as their text.
            row += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
        }
        rows.push_back(std::move(row));
    }
}

std::string query_text(Connection& connection, const std::string& sql) {
    const auto rows = query_rows(connection, sql);
    // Zero rows and several rows both throw, so a query that silently matches nothing cannot pass.
    if (rows.size() != 1) throw std::runtime_error(sql + ": expected one row, got " + std::to_string(rows.size()));
    return rows.front();
}

// std::stoll reads the leading integer, so the row "3" gives 3, while text such as "NULL" throws
// std::invalid_argument.
std::int64_t query_int(Connection& connection, const std::string& sql) { return std::stoll(query_text(connection, sql)); }

void exec_or_fail(Connection& connection, const std::string& sql) {
    if (auto done = connection.exec(sql); !done) throw std::runtime_error(sql + ": " + display_text(done.error()));
}

std::vector<std::string> store_warnings(const core::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const core::KeptLogRecord& record : capture.records()) {
        // Only warnings with the target "mail_store" are kept; other levels and targets are
        // skipped.
        if (record.level != core::LogLevel::warn || record.target != "mail_store") continue;
        std::string line = record.message;
        // The message "x" with the field file=/tmp/a becomes "x file=/tmp/a".
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        lines.push_back(std::move(line));
    }
    return lines;
}

core::AccountId account_id(const char* text) {
    auto id = core::parse_uuid(text);
    if (!id) throw std::runtime_error(std::string("not a UUID: ") + text);
    return *id;
}

void add_account_row(Connection& connection, const char* id, const std::string& email) {
    exec_or_fail(connection, std::string("INSERT INTO accounts (id, provider, email, username, auth, imap_json, smtp_json) "
                                         "VALUES ('") +
                                 id + "', 'custom', '" + email + "', 'user', 'password', '{}', '{}')");
}

std::int64_t add_folder_row(Connection& connection, const char* account, const std::string& path) {
    exec_or_fail(connection, std::string("INSERT INTO folders (account_id, path, name) VALUES ('") + account + "', '" +
                                 path + "', '" + path + "')");
    // last_insert_rowid is read on the same connection, so it is the id of the row just inserted.
    return query_int(connection, "SELECT last_insert_rowid()");
}

std::int64_t add_message_row(Connection& connection, const char* account, std::int64_t folder, std::uint32_t uid,
                             std::int64_t flags) {
    // Every message gets the same fixed date, and its flags are the given value, 0 by default.
    exec_or_fail(connection, std::string("INSERT INTO messages (account_id, folder_id, uid, date, flags) VALUES ('") +
                                 account + "', " + std::to_string(folder) + ", " + std::to_string(uid) +
                                 ", '2024-05-01T10:20:30Z', " + std::to_string(flags) + ")");
    return query_int(connection, "SELECT last_insert_rowid()");
}

std::string schema_dump(Connection& connection) {
    std::string dump;
    const std::vector<std::string> rows =
        query_rows(connection, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
    for (const std::string& row : rows) {
        for (const char c : row) {
            const bool blank = c == ' ' || c == '\n' || c == '\t';
            // A run of blanks becomes one space, and blanks at the start or right after a newline
            // are dropped, so "CREATE  TABLE\n t" becomes "CREATE TABLE t".
            if (blank && (dump.empty() || dump.back() == ' ' || dump.back() == '\n')) continue;
            dump += blank ? ' ' : c;
        }
        // Each schema object ends on its own line.
        dump += '\n';
    }
    return dump;
}

void SharedStoreFixture::SetUp() {
    // The rows are written on a plain connection, before any SharedStore exists.
    Connection connection = open_or_fail(path);
    add_account_row(connection, account_a);
    // The UPDATE has no WHERE and changes every account row, and only account A exists here.
    exec_or_fail(connection, R"(UPDATE accounts SET imap_json = '{"host":"imap.example.org","port":993,"security":"tls"}', )"
                             R"(smtp_json = '{"host":"smtp.example.org","port":465,"security":"tls"}')");
    // value() throws if the folder cannot be written, which ends SetUp; inbox keeps the folder id
    // for the tests.
    inbox = upsert_folder(connection, a, "INBOX", "INBOX", core::FolderRole::inbox).value();
    // From here on the tests reach the database only through shared.
    shared.emplace(std::move(connection));
}

std::int64_t SharedStoreFixture::count(const std::string& sql) {
    // query_int throws instead of returning a StoreError, so a failing query ends the test inside
    // with_cache; value() raises any StoreError that with_cache itself returns.
    return with_cache(*shared, [&](Connection& c) -> std::expected<std::int64_t, StoreError> {
               return query_int(c, sql);
           })
        .value();
}

std::vector<std::string> SharedStoreFixture::rows(const std::string& sql) {
    return with_cache(*shared, [&](Connection& c) -> std::expected<std::vector<std::string>, StoreError> {
               return query_rows(c, sql);
           })
        .value();
}

}  // namespace ombrelin::store::test
