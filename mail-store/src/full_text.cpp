/*
 * Writes and removes each message's row in the messages_fts full-text table, whose row id is the
 * message id. It also runs bounded merge steps on that index. A missing sender is stored as NULL,
 * and recipients are one text of the To and then the Cc addresses. A merge step reports whether it
 * found work by comparing the connection's total change count before and after.
 */
#include "full_text.hpp"

#include "mail_store/sql.hpp"

#include <sqlite3.h>

#include <string>

namespace ombrelin::store {

namespace {

std::string recipients_text(std::span<const core::Address> to, std::span<const core::Address> cc) {
    std::string text;
    // The flag spans both lists, so empty To with Cc {a, b} gives "a b" with no leading blank; two
    // empty lists give "".
    bool first = true;
    for (const auto list : {to, cc}) {
        for (const core::Address& address : list) {
            if (!first) text += ' ';
            text += core::fmt_address(address);
            first = false;
        }
    }
    return text;
}

}  // namespace

std::expected<void, StoreError> insert_full_text_row(Connection& connection, std::int64_t message_id,
                                                     std::string_view subject,
                                                     const std::optional<core::Address>& from,
                                                     std::span<const core::Address> to,
                                                     std::span<const core::Address> cc, std::string_view body) {
    std::optional<std::string> sender;
    // Without a from address, sender stays empty and binds as NULL.
    if (from) sender = core::fmt_address(*from);
    return execute(connection, Prepare::cached,
                   "INSERT INTO messages_fts (rowid, subject, sender, recipients, body) VALUES (?1, ?2, ?3, ?4, ?5)",
                   message_id, subject, sender, recipients_text(to, cc), body);
}

std::expected<void, StoreError> delete_full_text_row(Connection& connection, std::int64_t message_id) {
    return execute(connection, Prepare::cached, "DELETE FROM messages_fts WHERE rowid=?1", message_id);
}

std::expected<bool, StoreError> merge_full_text_step(Connection& connection, int pages) {
    // The total change count is cumulative for the connection, so only its difference across the
    // merge command tells what that command did.
    const sqlite3_int64 before = sqlite3_total_changes64(connection.handle());
    if (auto done = execute(connection, Prepare::cached,
                            "INSERT INTO messages_fts (messages_fts, rank) VALUES ('merge', ?1)", pages);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    // The engine counts two changes or more for a merge that did some work, fewer for none.
    return sqlite3_total_changes64(connection.handle()) - before >= 2;
}

}  // namespace ombrelin::store
