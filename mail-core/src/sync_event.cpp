/*
 * Writes SyncEvent values as JSON objects: a "type" member that names the alternative, followed by
 * that alternative's own fields. type_names is indexed by the variant's index, so its order must
 * follow the order of the alternatives in SyncEvent. Its length is fixed to the number of
 * alternatives, so a new alternative also needs a name at the same position here. std::visit sends
 * each alternative to its write_fields overload, and that overload adds the account and any extra
 * members.
 */
#include "mail_core/sync_event.hpp"

#include "mail_core/json_writer.hpp"

#include <array>

namespace ombrelin::core {

namespace {

using namespace sync_event;

constexpr std::array<std::string_view, std::variant_size_v<SyncEvent>> type_names{
    "accounts_changed", "folders_changed", "messages_changed", "sync_started", "sync_finished", "sync_failed",
    "queue_changed",    "sent",            "send_failed",      "pim_changed",  "pim_failed"};

// The account is written under "account" as its text form from to_string.
void write_account(JsonWriter& writer, const AccountId& account) { writer.key("account").string(to_string(account)); }

// The fields of each variant, in declaration order, after the "type" key.
void write_fields(JsonWriter&, const AccountsChanged&) {}
// Like AccountsChanged, QueueChanged has no fields, so its object holds only "type".
void write_fields(JsonWriter&, const QueueChanged&) {}
void write_fields(JsonWriter& writer, const FoldersChanged& e) { write_account(writer, e.account); }
void write_fields(JsonWriter& writer, const SyncStarted& e) { write_account(writer, e.account); }
void write_fields(JsonWriter& writer, const SyncFinished& e) { write_account(writer, e.account); }
void write_fields(JsonWriter& writer, const Sent& e) { write_account(writer, e.account); }
void write_fields(JsonWriter& writer, const PimChanged& e) { write_account(writer, e.account); }
// MessagesChanged also says which folder changed.
void write_fields(JsonWriter& writer, const MessagesChanged& e) {
    write_account(writer, e.account);
    writer.member("folder", e.folder);
}
void write_fields(JsonWriter& writer, const SyncFailed& e) {
    write_account(writer, e.account);
    // SyncFailed adds the error text and the auth member, after the account.
    writer.member("message", e.message).member("auth", e.auth);
}
void write_fields(JsonWriter& writer, const SendFailed& e) {
    write_account(writer, e.account);
    writer.member("message", e.message);
}
void write_fields(JsonWriter& writer, const PimFailed& e) {
    write_account(writer, e.account);
    writer.member("message", e.message);
}

}  // namespace

// index() picks the name, so an alternative's position in SyncEvent decides its type string.
// Example: index 2 gives "messages_changed".
std::string_view sync_event_type(const SyncEvent& event) { return type_names[event.index()]; }

void JsonWrite<SyncEvent>::write(JsonWriter& writer, const SyncEvent& event) {
    writer.begin_object().key("type").string(sync_event_type(event));
    // Overload resolution picks write_fields by the alternative's type. An alternative without an
    // overload fails to compile.
    std::visit([&](const auto& value) { write_fields(writer, value); }, event);
    writer.end_object();
}

}  // namespace ombrelin::core
