/*
 * Stores headers, bodies and flags in the messages table and keeps threads and the full-text index
 * in step with them. A header is looked up by folder and uid. An unknown one gets a thread (found
 * through In-Reply-To, References or stored replies, else a new thread row) and is then inserted,
 * and stored direct replies to it move into that thread. A known header only has its flags and
 * modseq rewritten. The header's full-text row is written once at insert, and store_body later
 * replaces it with one that holds the plain-text body. The public writers that touch several rows
 * open a transaction through in_transaction, while the *_rows helpers run inside whatever
 * transaction their caller holds.
 */
#include "mail_store/messages.hpp"

#include "account_id.hpp"
#include "full_text.hpp"
#include "time_text.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include "mail_core/subject.hpp"

namespace ombrelin::store {

namespace {

// The first column of the first row, none when there is no row.
std::expected<std::optional<std::int64_t>, StoreError> first_int64(Statement& statement) {
    return first_row(statement, [](Row& row) { return row.int64(0); });
}

// The thread of a stored message that this one answers or references, else of a stored reply to
// it or another copy of it; none when no stored message claims it.
std::expected<std::optional<std::int64_t>, StoreError> resolve_thread(Connection& connection,
                                                                      const std::string& account,
                                                                      const HeaderRecord& record) {
    // In-Reply-To is tried first, then References from the last entry back to the first. Pointers
    // into the record avoid copying the ids, and the record outlives the loop.
    std::vector<const std::string*> candidates;
    if (record.in_reply_to) candidates.push_back(&*record.in_reply_to);
    for (auto reference = record.references.rbegin(); reference != record.references.rend(); ++reference) {
        candidates.push_back(&*reference);
    }
    for (const std::string* candidate : candidates) {
        auto statement = bound_statement(connection, Prepare::cached,
                                         "SELECT thread_id FROM messages WHERE account_id=?1 AND message_id=?2 "
                                         "AND thread_id IS NOT NULL LIMIT 1",
                                         account, *candidate);
        if (!statement) return std::unexpected(std::move(statement.error()));
        auto thread = first_int64(*statement);
        // Only an empty result moves on to the next candidate; an error or a found thread ends the
        // search. Example: in_reply_to is unknown but the last reference is stored in thread 7, so
        // 7 is returned without asking about the earlier references.
        if (!thread || *thread) return thread;
    }
    // Without its own Message-ID this message can be named by no stored message, so the reverse
    // lookup is skipped and the caller creates a new thread.
    if (!record.message_id) return std::optional<std::int64_t>{};
    // The first branch finds stored replies to this message and the second finds other stored
    // copies of it. LIMIT 1 stops at the first row either branch yields.
    auto statement = bound_statement(connection, Prepare::cached,
                                     // Two indexed lookups: with OR the engine walked all of the
                                     // account's messages for every new header.
                                     "SELECT thread_id FROM (SELECT thread_id FROM messages WHERE account_id=?1 "
                                     "AND in_reply_to=?2 AND thread_id IS NOT NULL UNION ALL SELECT thread_id "
                                     "FROM messages WHERE account_id=?1 AND message_id=?2 AND thread_id IS NOT NULL) "
                                     "LIMIT 1",
                                     account, *record.message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return first_int64(*statement);
}

// A thread row starts with NULL for gm_thrid and takes the subject that insert_new_message has
// already normalized. RETURNING id yields the new row's id.
std::expected<std::int64_t, StoreError> insert_thread_row(Connection& connection, const std::string& account,
                                                          std::string_view subject) {
    return query_int64(connection, Prepare::cached,
                       "INSERT INTO threads (account_id, gm_thrid, subject) VALUES (?1, ?2, ?3) RETURNING id",
                       account, std::nullopt, subject);
}

// With no sender, both from_name and from_email are NULL; readers of these columns rebuild a
// sender only when from_email is not NULL. References, to and cc are stored as JSON text and the
// date as UTC text. The bound values follow the order of the 18 placeholders.
std::expected<std::int64_t, StoreError> insert_message_row(Connection& connection, const std::string& account,
                                                           std::int64_t thread, const HeaderRecord& record) {
    const std::optional<std::string> from_name = record.from ? record.from->name : std::nullopt;
    const std::optional<std::string> from_email =
        record.from ? std::optional<std::string>(record.from->email) : std::nullopt;
    return query_int64(
        connection, Prepare::cached,
        "INSERT INTO messages (account_id, folder_id, thread_id, uid, message_id, in_reply_to, references_json, "
        "subject, from_name, from_email, to_json, cc_json, date, snippet, flags, has_attachments, size, modseq) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) RETURNING id",
        account, record.folder_id, thread, record.uid, record.message_id, record.in_reply_to,
        core::write_string_list_json(record.references), record.subject, from_name, from_email,
        core::write_address_list_json(record.to), core::write_address_list_json(record.cc), utc_text(record.date),
        record.snippet, record.flags.bits(), record.has_attachments, record.size, record.modseq);
}

std::expected<std::int64_t, StoreError> insert_new_message(Connection& connection, const std::string& account,
                                                            const HeaderRecord& record) {
    // The thread is resolved before the row is inserted. Otherwise the message_id lookup in
    // resolve_thread would find the new row itself.
    auto resolved = resolve_thread(connection, account, record);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The 0 is only a starting value; both branches below overwrite it.
    std::int64_t thread = 0;
    if (*resolved) {
        thread = **resolved;
    } else {
        auto inserted = insert_thread_row(connection, account, core::normalize_subject(record.subject));
        if (!inserted) return inserted;
        thread = *inserted;
    }

    auto id = insert_message_row(connection, account, thread, record);
    if (!id) return id;

    // Only messages that name this one in in_reply_to are moved; a message that cites it only in
    // References keeps its thread. The IS NOT ?1 test leaves rows already in the thread untouched.
    if (record.message_id) {
        // Direct replies stored before this message move into its thread.
        if (auto done = execute(connection, Prepare::cached,
                                "UPDATE messages SET thread_id=?1 WHERE account_id=?2 AND in_reply_to=?3 "
                                "AND thread_id IS NOT ?1",
                                thread, account, *record.message_id);
            !done) {
            return std::unexpected(std::move(done.error()));
        }
    }

    return id;
}

// Within a folder a message is identified by its uid; the result is none when the folder has no
// row for that uid.
std::expected<std::optional<std::int64_t>, StoreError> stored_message_id(Connection& connection, std::int64_t folder_id,
                                                                         std::uint32_t uid) {
    auto statement = bound_statement(connection, Prepare::cached,
                                     "SELECT id FROM messages WHERE folder_id=?1 AND uid=?2", folder_id, uid);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return first_int64(*statement);
}

}  // namespace

// The account id is bound in its text form, which every query on account_id here uses. An existing
// row keeps its headers, thread and full-text row; only flags and modseq are taken from the
// record. No transaction is opened here: upsert_headers supplies one.
std::expected<StoredHeader, StoreError> upsert_header_rows(Connection& connection, const HeaderRecord& record) {
    const std::string account = core::to_string(record.account_id);
    auto stored = stored_message_id(connection, record.folder_id, record.uid);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) {
        auto id = insert_new_message(connection, account, record);
        if (!id) return std::unexpected(std::move(id.error()));
        return StoredHeader{.id = *id, .is_new = true};
    }
    if (auto done = execute(connection, Prepare::cached, "UPDATE messages SET flags=?2, modseq=?3 WHERE id=?1",
                            **stored, record.flags.bits(), record.modseq);
        !done) {
        return std::unexpected(std::move(done.error()));
    }
    return StoredHeader{.id = **stored, .is_new = false};
}

// The snippet stands in for the body text until store_body replaces this row with one that holds
// the plain-text body.
std::expected<void, StoreError> insert_header_full_text(Connection& connection, std::int64_t message_id,
                                                        const HeaderRecord& record) {
    return insert_full_text_row(connection, message_id, record.subject, record.from, record.to, record.cc,
                                record.snippet);
}

// The row and its full-text row are committed together. The full-text row is added only for a new
// message, because an update changes no indexed field.
std::expected<std::int64_t, StoreError> upsert_headers(Connection& connection, const HeaderRecord& record) {
    return in_transaction(connection, [&]() -> std::expected<std::int64_t, StoreError> {
        auto stored = upsert_header_rows(connection, record);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (stored->is_new) {
            if (auto done = insert_header_full_text(connection, stored->id, record); !done) {
                return std::unexpected(std::move(done.error()));
            }
        }
        return stored->id;
    });
}

// Upserts the body, sets body_state to 1, then rebuilds the full-text row from the stored header
// columns and the plain text, with an empty body when text_plain is absent. The messages row must
// exist: without it the SELECT yields no row and the call fails with "query returned no rows".
std::expected<void, StoreError> store_body(Connection& connection, std::int64_t message_id, const StoredBody& body) {
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        if (auto done = execute(connection, Prepare::once,
                                "INSERT INTO message_bodies (message_id, text_plain, text_html) VALUES (?1, ?2, ?3) "
                                "ON CONFLICT(message_id) DO UPDATE SET text_plain=excluded.text_plain, "
                                "text_html=excluded.text_html",
                                message_id, body.text_plain, body.text_html);
            !done) {
            return done;
        }
        if (auto done = execute(connection, Prepare::once, "UPDATE messages SET body_state=1 WHERE id=?1", message_id);
            !done) {
            return done;
        }

        // The indexed header fields are read back from the row, because only the body is passed in
        // here.
        auto statement = bound_statement(
            connection, Prepare::once,
            "SELECT subject, from_name, from_email, to_json, cc_json FROM messages WHERE id=?1", message_id);
        if (!statement) return std::unexpected(std::move(statement.error()));
        auto stepped = statement->step();
        if (!stepped) return std::unexpected(std::move(stepped.error()));
        if (!*stepped) return std::unexpected(StoreError::sqlite("query returned no rows"));
        Row row(*statement);
        const std::string subject = row.text(0);
        const std::optional<std::string> from_name = row.optional_text(1);
        const std::optional<std::string> from_email = row.optional_text(2);
        const std::string to_json = row.text(3);
        const std::string cc_json = row.text(4);
        if (row.error()) return std::unexpected(*row.error());
        std::optional<core::Address> from;
        if (from_email) from = core::address_new(from_name, *from_email);
        auto to = core::parse_address_list_json(to_json);
        if (!to) return std::unexpected(StoreError::json(to.error()));
        auto cc = core::parse_address_list_json(cc_json);
        if (!cc) return std::unexpected(StoreError::json(cc.error()));

        // The old full-text row, which was indexed with the snippet, is removed before the new one
        // goes in, so the message is indexed only once.
        if (auto done = delete_full_text_row(connection, message_id); !done) return done;
        return insert_full_text_row(connection, message_id, subject, from, *to, *cc, body.text_plain.value_or(""));
    });
}

// Only the columns are updated; the full-text row keeps whatever text it was last written with.
std::expected<void, StoreError> set_snippet(Connection& connection, std::int64_t message_id, std::string_view snippet,
                                            bool has_attachments) {
    return execute(connection, Prepare::once, "UPDATE messages SET snippet=?2, has_attachments=?3 WHERE id=?1",
                   message_id, snippet, has_attachments);
}

// One cached statement is bound, run and reset for each update. The flags<>?3 test turns unchanged
// rows into no-ops, so the returned count covers only rows whose flags really changed. Example:
// three updates, one already matching and one for an unknown uid, give 1.
std::expected<std::size_t, StoreError> update_flag_rows(Connection& connection, std::int64_t folder_id,
                                                        std::span<const UidFlags> updates) {
    auto statement = connection.cached("UPDATE messages SET flags=?3 WHERE folder_id=?1 AND uid=?2 AND flags<>?3");
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::size_t changed = 0;
    for (const UidFlags& update : updates) {
        if (auto done = statement->bind(folder_id, update.uid, update.flags.bits()); !done) {
            return std::unexpected(std::move(done.error()));
        }
        if (auto done = statement->run(); !done) return std::unexpected(std::move(done.error()));
        changed += static_cast<std::size_t>(connection.changes());
        // Resetting lets the next iteration bind and run the same statement again.
        statement->reset();
    }
    return changed;
}

// Every update commits together with the others, or none does.
std::expected<std::size_t, StoreError> update_flags_by_uid(Connection& connection, std::int64_t folder_id,
                                                           std::span<const UidFlags> updates) {
    return in_transaction(connection, [&] { return update_flag_rows(connection, folder_id, updates); });
}

// The WHERE clause tests only the id, so even a row whose flags already equal the new ones counts
// as changed. Zero changes therefore means that no message has this id.
std::expected<void, StoreError> set_message_flags(Connection& connection, std::int64_t message_id, MessageFlags flags) {
    if (auto done = execute(connection, Prepare::once, "UPDATE messages SET flags=?2 WHERE id=?1", message_id,
                            flags.bits());
        !done) {
        return done;
    }
    if (connection.changes() == 0) return std::unexpected(StoreError::not_found());
    return {};
}

// Sets the bit that the unread filter tests (flags & 1 = 0), and only on rows where it is clear;
// all other bits are kept.
std::expected<void, StoreError> mark_account_read(Connection& connection, const core::AccountId& account) {
    return execute(connection, Prepare::once,
                   "UPDATE messages SET flags = flags | 1 WHERE account_id = ?1 AND flags & 1 = 0",
                   core::to_string(account));
}

std::expected<void, StoreError> delete_message(Connection& connection, std::int64_t message_id) {
    // Both rows or neither: a message that stays without its full-text row is never found again.
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        // The full-text row goes first; its deletion is paired with the row's deletion inside the
        // transaction.
        if (auto done = delete_full_text_row(connection, message_id); !done) return done;
        return execute(connection, Prepare::once, "DELETE FROM messages WHERE id=?1", message_id);
    });
}

// For each uid the full-text row is found through the messages row, so it has to be deleted before
// that row. A uid with no row makes the subquery NULL, which matches nothing. No transaction is
// opened here: delete_message_by_uid supplies one.
std::expected<void, StoreError> delete_message_rows_by_uid(Connection& connection, std::int64_t folder_id,
                                                           std::span<const std::uint32_t> uids) {
    for (const std::uint32_t uid : uids) {
        if (auto done = execute(connection, Prepare::cached,
                                "DELETE FROM messages_fts WHERE rowid=(SELECT id FROM messages WHERE folder_id=?1 "
                                "AND uid=?2)",
                                folder_id, uid);
            !done) {
            return done;
        }
        if (auto done = execute(connection, Prepare::cached, "DELETE FROM messages WHERE folder_id=?1 AND uid=?2",
                                folder_id, uid);
            !done) {
            return done;
        }
    }
    return {};
}

// Either the rows of every uid go, or none do.
std::expected<void, StoreError> delete_message_by_uid(Connection& connection, std::int64_t folder_id,
                                                      std::span<const std::uint32_t> uids) {
    return in_transaction(connection, [&] { return delete_message_rows_by_uid(connection, folder_id, uids); });
}

// A missing message is reported as not_found, whereas load_message_size and load_body answer none.
std::expected<MessageFlags, StoreError> load_message_flags(Connection& connection, std::int64_t message_id) {
    auto statement = bound_statement(connection, Prepare::once, "SELECT flags FROM messages WHERE id=?1", message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto flags = first_row(*statement, [](Row& row) { return MessageFlags::from_bits(row.int64(0)); });
    if (!flags) return std::unexpected(std::move(flags.error()));
    if (!*flags) return std::unexpected(StoreError::not_found());
    return **flags;
}

// The comparison is made in SQL, so every state other than 1 reads as false, and a missing message
// also gives false instead of an error.
std::expected<bool, StoreError> body_cached(Connection& connection, std::int64_t message_id) {
    auto statement =
        bound_statement(connection, Prepare::once, "SELECT body_state=1 FROM messages WHERE id=?1", message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto cached = first_row(*statement, [](Row& row) { return row.boolean(0); });
    if (!cached) return std::unexpected(std::move(cached.error()));
    return cached->value_or(false);
}

// The result is none when the message is absent; otherwise the size comes with the folder and uid
// that locate the message.
std::expected<std::optional<MessageSizeAt>, StoreError> load_message_size(Connection& connection,
                                                                          std::int64_t message_id) {
    auto statement = bound_statement(connection, Prepare::cached, "SELECT size, folder_id, uid FROM messages WHERE id=?1",
                                     message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return first_row(*statement, [](Row& row) {
        return MessageSizeAt{row.int64(0), row.int64(1), static_cast<std::uint32_t>(row.int64(2))};
    });
}

// The inner join means that a message is found only while its folder row exists; the path comes
// from that folder row.
std::expected<MessageLocation, StoreError> load_message_location(Connection& connection, std::int64_t message_id) {
    auto statement = bound_statement(connection, Prepare::once,
                                     "SELECT m.account_id, m.folder_id, f.path, m.uid FROM messages m "
                                     "JOIN folders f ON f.id=m.folder_id WHERE m.id=?1",
                                     message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return read_one<MessageLocation>(*statement, [](Row& row) -> std::expected<MessageLocation, StoreError> {
        auto account = read_account_id(row, 0);
        if (!account) return std::unexpected(std::move(account.error()));
        MessageLocation location{
            .account_id = *account, .folder_id = row.int64(1), .path = row.text(2), .uid = row.uint32(3)};
        if (row.error()) return std::unexpected(*row.error());
        return location;
    });
}

// Newest messages come first, so a pass fetches recent bodies before older ones. body_state 0
// marks a message whose body store_body has not yet stored.
std::expected<std::vector<MessageUid>, StoreError> messages_without_body(Connection& connection,
                                                                         std::int64_t folder_id,
                                                                         std::uint32_t limit) {
    // The limit is part of the text (one cached statement per limit): SQLite prepares a statement
    // with a bound LIMIT anew whenever the value is bound, and every folder pass asks this.
    const std::string sql =
        "SELECT id, uid FROM messages WHERE folder_id=?1 AND body_state=0 ORDER BY date DESC LIMIT " + std::to_string(limit);
    auto statement = bound_statement(connection, Prepare::cached, sql, folder_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<MessageUid> messages;
    // The first row with a read error ends the walk with that error.
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        MessageUid message{.id = row.int64(0), .uid = row.uint32(1)};
        if (row.error()) return std::unexpected(*row.error());
        messages.push_back(message);
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return messages;
}

// The result is none when no body was stored; either part may be absent on its own.
std::expected<std::optional<StoredBody>, StoreError> load_body(Connection& connection, std::int64_t message_id) {
    auto statement = bound_statement(connection, Prepare::once,
                                     "SELECT text_plain, text_html FROM message_bodies WHERE message_id=?1", message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    return first_row(*statement, [](Row& row) {
        return StoredBody{.text_plain = row.optional_text(0), .text_html = row.optional_text(1)};
    });
}

}  // namespace ombrelin::store
