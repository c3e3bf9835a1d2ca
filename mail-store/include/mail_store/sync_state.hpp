#pragma once
// The two durable queues of an account: server actions waiting for replay, and the outbox.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include "mail_core/uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct PendingAction {
    std::int64_t id = 0;
    std::string kind;  // "flag", "move", "delete", "keyword", "seen_all"
    nlohmann::json payload;
    std::uint32_t attempts = 0;
};

struct OutboxEntry {
    std::int64_t id = 0;
    core::AccountId account_id;
    Bytes rfc822;
    std::string from;
    std::vector<std::string> to;
    std::uint32_t attempts = 0;
    std::optional<std::string> last_error;
    // The server has accepted the message; only its copy in the Sent folder is still to be filed.
    bool delivered = false;
    friend bool operator==(const OutboxEntry&, const OutboxEntry&) = default;
};

// The payload is stored as compact JSON with object members in ascending order of their names.
std::expected<std::int64_t, StoreError> enqueue_action(Connection& connection, const core::AccountId& account,
                                                       std::string_view kind, const nlohmann::json& payload);
// The account's actions in queue order.
std::expected<std::vector<PendingAction>, StoreError> pending_actions_for(Connection& connection,
                                                                          const core::AccountId& account);
std::expected<void, StoreError> delete_action(Connection& connection, std::int64_t action_id);
std::expected<void, StoreError> record_action_failure(Connection& connection, std::int64_t action_id,
                                                      std::string_view error);

// Stores the message with its envelope {"from":..,"to":[..]} (recipients in the given order).
std::expected<std::int64_t, StoreError> enqueue_outbox(Connection& connection, const core::AccountId& account,
                                                       std::string_view from, std::span<const std::string> to,
                                                       std::span<const std::uint8_t> rfc822);
// The entries of one account, or of all accounts, in sending order.
std::expected<std::vector<OutboxEntry>, StoreError> outbox_entries(Connection& connection,
                                                                   const std::optional<core::AccountId>& account);
std::expected<void, StoreError> delete_outbox_entry(Connection& connection, std::int64_t entry_id);
// Records that the server accepted the entry: it is never submitted again.
std::expected<void, StoreError> mark_outbox_delivered(Connection& connection, std::int64_t entry_id);
std::expected<void, StoreError> record_outbox_failure(Connection& connection, std::int64_t entry_id,
                                                      std::string_view error);
// The entries still to be sent; delivered ones waiting for their Sent copy are not counted.
std::expected<std::uint32_t, StoreError> outbox_count(Connection& connection);

// The payloads of the queued action kinds. Writers put exactly one UID into "uids" ("seen_all":
// none); flag names are the IMAP system flags with their backslash ("\\Seen", "\\Flagged").
nlohmann::json flag_action_payload(std::string_view flag, std::string_view folder, bool on, std::uint32_t uid);
nlohmann::json move_action_payload(std::string_view folder, std::string_view target, std::uint32_t uid);
nlohmann::json delete_action_payload(std::string_view folder, std::uint32_t uid);
nlohmann::json keyword_action_payload(std::string_view folder, std::string_view keyword, bool on, std::uint32_t uid);
nlohmann::json seen_all_action_payload(std::string_view folder);

// A payload as the replay reads it: missing or mistyped members take their defaults ("uids" is
// empty also when any element is not an unsigned 32-bit integer; only an explicit false is off).
struct ActionPayload {
    std::string folder;
    std::string target;
    std::string keyword;
    std::string flag = "\\Seen";
    bool on = true;
    std::vector<std::uint32_t> uids;
    friend bool operator==(const ActionPayload&, const ActionPayload&) = default;
};
ActionPayload read_action_payload(const nlohmann::json& payload);

}  // namespace ombrelin::store
