#pragma once
// What the back end announces to the front end: the values of the engine's event broadcast,
// forwarded to the page as event "sync" with their JSON form as payload.

#include "mail_core/json_writer.hpp"
#include "mail_core/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ombrelin::core {

namespace sync_event {

struct AccountsChanged {
    friend bool operator==(const AccountsChanged&, const AccountsChanged&) = default;
};
struct FoldersChanged {
    AccountId account;
    friend bool operator==(const FoldersChanged&, const FoldersChanged&) = default;
};
// Without a folder: local changes of the account were queued for the server.
struct MessagesChanged {
    AccountId account;
    std::optional<std::int64_t> folder;
    friend bool operator==(const MessagesChanged&, const MessagesChanged&) = default;
};
struct SyncStarted {
    AccountId account;
    friend bool operator==(const SyncStarted&, const SyncStarted&) = default;
};
struct SyncFinished {
    AccountId account;
    friend bool operator==(const SyncFinished&, const SyncFinished&) = default;
};
struct SyncFailed {
    AccountId account;
    std::string message;
    bool auth = false;  // the server refused the account's credentials
    friend bool operator==(const SyncFailed&, const SyncFailed&) = default;
};
struct QueueChanged {
    friend bool operator==(const QueueChanged&, const QueueChanged&) = default;
};
struct Sent {
    AccountId account;
    friend bool operator==(const Sent&, const Sent&) = default;
};
struct SendFailed {
    AccountId account;
    std::string message;
    friend bool operator==(const SendFailed&, const SendFailed&) = default;
};
struct PimChanged {
    AccountId account;
    friend bool operator==(const PimChanged&, const PimChanged&) = default;
};
struct PimFailed {
    AccountId account;
    std::string message;
    friend bool operator==(const PimFailed&, const PimFailed&) = default;
};

}  // namespace sync_event

using SyncEvent = std::variant<sync_event::AccountsChanged, sync_event::FoldersChanged, sync_event::MessagesChanged,
                               sync_event::SyncStarted, sync_event::SyncFinished, sync_event::SyncFailed,
                               sync_event::QueueChanged, sync_event::Sent, sync_event::SendFailed,
                               sync_event::PimChanged, sync_event::PimFailed>;

// The variant's name as the payload's "type": "accounts_changed", "folders_changed", ...
std::string_view sync_event_type(const SyncEvent& event);

// The JSON payload, written by write_json: {"type":...} followed by the variant's fields in
// declaration order; a messages_changed without a folder still has "folder":null.
template <>
struct JsonWrite<SyncEvent> {
    static void write(JsonWriter& writer, const SyncEvent& event);
};

}  // namespace ombrelin::core
