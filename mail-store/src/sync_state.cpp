/*
 * Keeps two queues in the database: pending_actions, whose rows hold an account, a kind, a JSON
 * payload and an attempt count, and outbox, whose rows hold a raw message with a JSON envelope of
 * sender and recipients and a delivered flag. Producers enqueue a row stamped with the
 * connection's clock and get back its id. A consumer lists the rows in id order, then uses that id
 * to delete a row, mark it delivered or record a failure. The payload builders and
 * read_action_payload define the JSON shape that both sides share.
 */
#include "mail_store/sync_state.hpp"

#include "account_id.hpp"
#include "json_text.hpp"
#include "time_text.hpp"

#include "mail_store/sql.hpp"

#include <limits>

namespace ombrelin::store {

namespace {

// For example, {"folder": 3} or a missing "folder" reads as the fallback, which is empty by
// default.
std::string string_member(const nlohmann::json& payload, const char* name, std::string fallback = {}) {
    const auto found = payload.find(name);
    if (found == payload.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

// The list is all or nothing: one element that is not an unsigned integer fitting in 32 bits
// empties it. For example, [5, -1] and [4294967296] both read as {}. A missing "uids", or one that
// is not an array, also reads as empty.
std::vector<std::uint32_t> uid_list(const nlohmann::json& payload) {
    const auto found = payload.find("uids");
    if (found == payload.end() || !found->is_array()) return {};
    std::vector<std::uint32_t> uids;
    uids.reserve(found->size());
    for (const auto& element : *found) {
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return {};
        }
        uids.push_back(static_cast<std::uint32_t>(element.get<std::uint64_t>()));
    }
    return uids;
}

// The recipients column: {"from": string, "to": [string, ...]}. A missing or non-string "from"
// reads as empty; "to" must be an array of strings.
std::expected<void, StoreError> read_envelope(const nlohmann::json& envelope, OutboxEntry& entry) {
    if (!envelope.is_object()) return std::unexpected(StoreError::json("invalid type: expected an envelope object"));
    entry.from = string_member(envelope, "from");
    const auto to = envelope.find("to");
    if (to == envelope.end()) return std::unexpected(StoreError::json("missing field `to`"));
    if (!to->is_array()) return std::unexpected(StoreError::json("invalid type: expected a sequence for `to`"));
    // Addresses are appended as they are read, so a later non-string element leaves entry partly
    // filled; outbox_entries then drops the entry and fails the whole listing.
    for (const auto& address : *to) {
        if (!address.is_string()) return std::unexpected(StoreError::json("invalid type: expected a string in `to`"));
        entry.to.push_back(address.get<std::string>());
    }
    return {};
}

}  // namespace

// RETURNING id hands back the new row's id, the key that delete_action and record_action_failure
// take later.
std::expected<std::int64_t, StoreError> enqueue_action(Connection& connection, const core::AccountId& account,
                                                       std::string_view kind, const nlohmann::json& payload) {
    return query_int64(connection, Prepare::once,
                       "INSERT INTO pending_actions (account_id, kind, payload, created_at) VALUES (?1, ?2, ?3, ?4) "
                       "RETURNING id",
                       core::to_string(account), kind, write_json(payload), utc_text(connection.now()));
}

// Rows come oldest first by id. One bad row, whether a mistyped column or a payload that does not
// parse, fails the whole list rather than being skipped.
std::expected<std::vector<PendingAction>, StoreError> pending_actions_for(Connection& connection,
                                                                          const core::AccountId& account) {
    auto statement = bound_statement(connection, Prepare::cached,
                                     "SELECT id, kind, payload, attempts FROM pending_actions WHERE account_id=?1 "
                                     "ORDER BY id",
                                     core::to_string(account));
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<PendingAction> actions;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        PendingAction action{.id = row.int64(0), .kind = row.text(1), .payload = {}, .attempts = 0};
        const std::string payload = row.text(2);
        // attempts must lie within 0 to 4294967295; a value outside that range records a row
        // error.
        action.attempts = row.uint32(3);
        if (row.error()) return std::unexpected(*row.error());
        auto parsed = parse_json(payload);
        if (!parsed) return std::unexpected(std::move(parsed.error()));
        action.payload = std::move(*parsed);
        actions.push_back(std::move(action));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return actions;
}

std::expected<void, StoreError> delete_action(Connection& connection, std::int64_t action_id) {
    return execute(connection, Prepare::once, "DELETE FROM pending_actions WHERE id=?1", action_id);
}

// Each failure adds one to attempts, which pending_actions_for reads back, and overwrites
// last_error, so only the latest message is kept.
std::expected<void, StoreError> record_action_failure(Connection& connection, std::int64_t action_id,
                                                      std::string_view error) {
    return execute(connection, Prepare::once,
                   "UPDATE pending_actions SET attempts=attempts+1, last_error=?2 WHERE id=?1", action_id, error);
}

std::expected<std::int64_t, StoreError> enqueue_outbox(Connection& connection, const core::AccountId& account,
                                                       std::string_view from, std::span<const std::string> to,
                                                       std::span<const std::uint8_t> rfc822) {
    // Produces exactly the {"from": ..., "to": [...]} shape that read_envelope expects; with no
    // recipients, "to" stays an empty array, which still reads back.
    nlohmann::json envelope{{"from", from}, {"to", nlohmann::json::array()}};
    for (const std::string& address : to) envelope["to"].push_back(address);
    return query_int64(connection, Prepare::once,
                       "INSERT INTO outbox (account_id, rfc822, recipients, created_at) VALUES (?1, ?2, ?3, ?4) "
                       "RETURNING id",
                       core::to_string(account), Blob{rfc822}, write_json(envelope), utc_text(connection.now()));
}

// With no account, NULL is bound, so "?1 IS NULL" matches every row. Delivered entries are listed
// as well, unlike in outbox_count.
std::expected<std::vector<OutboxEntry>, StoreError> outbox_entries(Connection& connection,
                                                                   const std::optional<core::AccountId>& account) {
    std::optional<std::string> account_text;
    if (account) account_text = core::to_string(*account);
    auto statement = bound_statement(connection, Prepare::cached,
                                     "SELECT id, account_id, rfc822, recipients, attempts, last_error, delivered FROM outbox "
                                     "WHERE ?1 IS NULL OR account_id=?1 ORDER BY id",
                                     account_text);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<OutboxEntry> entries;
    auto done = for_each_row(*statement, [&](Row& row) -> std::expected<void, StoreError> {
        OutboxEntry entry;
        entry.id = row.int64(0);
        const std::string account_id = row.text(1);
        entry.rfc822 = row.blob(2);
        const std::string recipients = row.text(3);
        entry.attempts = row.uint32(4);
        entry.last_error = row.optional_text(5);
        entry.delivered = row.boolean(6);
        if (row.error()) return std::unexpected(*row.error());
        auto envelope = parse_json(recipients);
        if (!envelope) return std::unexpected(std::move(envelope.error()));
        // The stored account text must parse back into an id; a row whose text does not parse
        // fails the listing.
        auto id = parse_stored_account_id(account_id);
        if (!id) return std::unexpected(std::move(id.error()));
        entry.account_id = *id;
        if (auto read = read_envelope(*envelope, entry); !read) return read;
        entries.push_back(std::move(entry));
        return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return entries;
}

std::expected<void, StoreError> delete_outbox_entry(Connection& connection, std::int64_t entry_id) {
    return execute(connection, Prepare::once, "DELETE FROM outbox WHERE id=?1", entry_id);
}

std::expected<void, StoreError> mark_outbox_delivered(Connection& connection, std::int64_t entry_id) {
    return execute(connection, Prepare::once, "UPDATE outbox SET delivered=1 WHERE id=?1", entry_id);
}

std::expected<void, StoreError> record_outbox_failure(Connection& connection, std::int64_t entry_id,
                                                      std::string_view error) {
    return execute(connection, Prepare::once, "UPDATE outbox SET attempts=attempts+1, last_error=?2 WHERE id=?1",
                   entry_id, error);
}

// Counts only undelivered entries. COUNT(*) always yields one row, so the no-rows branch is only a
// guard.
std::expected<std::uint32_t, StoreError> outbox_count(Connection& connection) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM outbox WHERE delivered=0");
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto count = first_row(*statement, [](Row& row) { return row.uint32(0); });
    if (!count) return std::unexpected(std::move(count.error()));
    if (!*count) return std::unexpected(StoreError::sqlite("query returned no rows"));
    return **count;
}

// Each builder puts a single uid in "uids"; for example, flag "f", folder "INBOX", on true and uid
// 42 give {"flag":"f","folder":"INBOX","on":true,"uids":[42]}.
nlohmann::json flag_action_payload(std::string_view flag, std::string_view folder, bool on, std::uint32_t uid) {
    return {{"flag", flag}, {"folder", folder}, {"on", on}, {"uids", {uid}}};
}

nlohmann::json move_action_payload(std::string_view folder, std::string_view target, std::uint32_t uid) {
    return {{"folder", folder}, {"target", target}, {"uids", {uid}}};
}

nlohmann::json delete_action_payload(std::string_view folder, std::uint32_t uid) {
    return {{"folder", folder}, {"uids", {uid}}};
}

nlohmann::json keyword_action_payload(std::string_view folder, std::string_view keyword, bool on, std::uint32_t uid) {
    return {{"folder", folder}, {"keyword", keyword}, {"on", on}, {"uids", {uid}}};
}

// The empty "uids" array reads back through uid_list as an empty list.
nlohmann::json seen_all_action_payload(std::string_view folder) {
    return {{"folder", folder}, {"uids", nlohmann::json::array()}};
}

// A payload that is not an object gives a default ActionPayload, and a missing flag keeps its
// default. "on" is false only when present as the boolean false, so a missing "on" or {"on":"no"}
// both read as true.
ActionPayload read_action_payload(const nlohmann::json& payload) {
    ActionPayload read;
    if (!payload.is_object()) return read;
    read.folder = string_member(payload, "folder");
    read.target = string_member(payload, "target");
    read.keyword = string_member(payload, "keyword");
    read.flag = string_member(payload, "flag", read.flag);
    const auto on = payload.find("on");
    read.on = !(on != payload.end() && on->is_boolean() && !on->get<bool>());
    read.uids = uid_list(payload);
    return read;
}

}  // namespace ombrelin::store
