/*
 * Stores a message's attachment list, raw source and reply fields. replace_attachments swaps a
 * message's attachment rows in one transaction, and list_attachments reads them back in insert
 * order. The other functions read or write single columns of messages and message_bodies, or
 * collect a folder's uids.
 */
#include "mail_store/attachments.hpp"

#include "json_text.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include <charconv>
#include <string>

namespace ombrelin::store {

namespace {

// The part_id column back as the attachment's index: decimal digits, a leading "+" allowed;
// anything else (empty, a sign alone, a dotted section number, overflow) reads as 0.
std::uint64_t index_from_part_id(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t index = 0;
    // std::from_chars does not accept a leading '+' for integers, which is why it is stripped
    // first.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return 0;
    return index;
}

}  // namespace

// Deletes, then inserts, inside one transaction, so a failed insert leaves the earlier attachment
// rows in place; an empty list leaves the message with none. Each index is stored as decimal text
// in part_id, the form that index_from_part_id reads back.
std::expected<void, StoreError> replace_attachments(Connection& connection, std::int64_t message_id,
                                                    std::span<const StoredAttachment> attachments) {
    return in_transaction(connection, [&]() -> std::expected<void, StoreError> {
        if (auto done = execute(connection, Prepare::once, "DELETE FROM attachments WHERE message_id=?1", message_id);
            !done) {
            return done;
        }
        for (const StoredAttachment& attachment : attachments) {
            if (auto done = execute(connection, Prepare::once,
                                    "INSERT INTO attachments (message_id, part_id, filename, mime_type, size, "
                                    "content_id, is_inline) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                    message_id, std::to_string(attachment.index), attachment.filename,
                                    attachment.mime_type, attachment.size, attachment.content_id,
                                    attachment.is_inline);
                !done) {
                return done;
            }
        }
        return {};
    });
}

std::expected<std::vector<StoredAttachment>, StoreError> list_attachments(Connection& connection,
                                                                          std::int64_t message_id) {
    // ORDER BY id returns the rows in the order replace_attachments inserted them.
    auto statement = bound_statement(connection, Prepare::cached,
                                     "SELECT id, part_id, filename, mime_type, size, content_id, is_inline "
                                     "FROM attachments WHERE message_id=?1 ORDER BY id",
                                     message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<StoredAttachment> attachments;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        StoredAttachment attachment{
            .id = row.int64(0),
            .message_id = message_id,
            .index = index_from_part_id(row.text(1)),
            .filename = row.optional_text(2),
            .mime_type = row.text(3),
            .size = row.int64(4),
            .content_id = row.optional_text(5),
            .is_inline = row.boolean(6),
        };
        if (row.error()) return std::unexpected(*row.error());
        attachments.push_back(std::move(attachment));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return attachments;
}

std::expected<std::optional<Bytes>, StoreError> load_raw_source(Connection& connection, std::int64_t message_id) {
    auto statement =
        bound_statement(connection, Prepare::once, "SELECT raw FROM message_bodies WHERE message_id=?1", message_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    // first_row wraps the lambda's optional blob in a second optional for the row.
    // value_or(nullopt) then folds a missing row and a NULL raw into the same empty result.
    auto raw = first_row(*statement, [](Row& row) { return row.optional_blob(0); });
    if (!raw) return std::unexpected(std::move(raw.error()));
    return raw->value_or(std::nullopt);
}

std::expected<void, StoreError> set_raw_source(Connection& connection, std::int64_t message_id,
                                               std::span<const std::uint8_t> raw) {
    // Only an existing message_bodies row is updated; the raw bytes are bound as a Blob.
    return execute(connection, Prepare::once, "UPDATE message_bodies SET raw=?2 WHERE message_id=?1", message_id,
                   Blob{raw});
}

std::expected<ReplySource, StoreError> load_reply_source(Connection& connection, std::int64_t message_id) {
    ReplySource source;
    auto references = bound_statement(connection, Prepare::once,
                                      "SELECT references_json FROM messages WHERE id=?1", message_id);
    if (!references) return std::unexpected(std::move(references.error()));
    // An empty outer optional means there is no message row; references then stays empty and no
    // error is raised.
    auto references_json = first_row(*references, [](Row& row) { return row.text(0); });
    if (!references_json) return std::unexpected(std::move(references_json.error()));
    if (*references_json) {
        auto list = parse_string_list(**references_json);
        if (!list) return std::unexpected(std::move(list.error()));
        source.references = std::move(*list);
    }

    auto body = bound_statement(connection, Prepare::once,
                                "SELECT text_plain FROM message_bodies WHERE message_id=?1", message_id);
    if (!body) return std::unexpected(std::move(body.error()));
    auto text_plain = first_row(*body, [](Row& row) { return row.optional_text(0); });
    if (!text_plain) return std::unexpected(std::move(text_plain.error()));
    // As in load_raw_source, a missing body row and a NULL text_plain both leave text_plain empty.
    source.text_plain = text_plain->value_or(std::nullopt);
    return source;
}

std::expected<std::unordered_set<std::uint32_t>, StoreError> folder_uids(Connection& connection,
                                                                         std::int64_t folder_id) {
    // The uids come back as a set, so duplicates collapse and row order is not kept.
    auto statement =
        bound_statement(connection, Prepare::cached, "SELECT uid FROM messages WHERE folder_id=?1", folder_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::unordered_set<std::uint32_t> uids;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        uids.insert(row.uint32(0));
        // The value is inserted before the read is checked, but on an error the whole set is
        // discarded by the return.
        if (row.error()) return std::unexpected(*row.error());
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return uids;
}

}  // namespace ombrelin::store
