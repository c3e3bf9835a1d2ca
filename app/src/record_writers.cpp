/*
 * Writes store records and message flags as JSON objects through JsonWriter's chained calls.
 * Members are emitted in the order written, so each writer fixes the key order of its output. Most
 * values go through member. A few are written by hand: account sort_order as an integer, folder
 * role as its name, highest_modseq as a number or null, and message date as a formatted UTC
 * instant. Contacts get their field members added into the same object.
 */
#include "app_bridge/record_writers.hpp"

#include "mail_core/date_time.hpp"
#include "mail_core/folder_role.hpp"

namespace ombrelin::core {

namespace {

// Message dates are whole seconds in the store; the instant form leaves the fraction out then.
void write_instant(JsonWriter& writer, std::chrono::sys_seconds instant) {
    // The fraction is zero. For example, an instant of 0 seconds becomes UtcTime{0, 0} before
    // formatting.
    writer.string(format_utc_time(UtcTime{instant.time_since_epoch().count(), 0}));
}

// Writes null when the value is absent, so the key is always present in the object.
void write_optional_unsigned(JsonWriter& writer, const std::optional<std::uint64_t>& value) {
    if (value) {
        writer.unsigned_integer(*value);
    } else {
        writer.null();
    }
}

}  // namespace

void JsonWrite<store::Account>::write(JsonWriter& writer, const store::Account& account) {
    writer.begin_object()
        .member("id", account.id)
        .member("provider", account.provider)
        .member("address", account.address)
        .member("username", account.username)
        .member("auth", account.auth)
        .member("imap", account.imap)
        .member("smtp", account.smtp)
        .member("color", account.color)
        .member("signature", account.signature)
        .key("sort_order").integer(account.sort_order)
        .end_object();
}

void JsonWrite<store::Folder>::write(JsonWriter& writer, const store::Folder& folder) {
    writer.begin_object()
        .member("id", folder.id)
        .member("account_id", folder.account_id)
        .member("path", folder.path)
        .member("name", folder.name)
        .key("role").string(to_string(folder.role))
        .member("uidvalidity", folder.uidvalidity)
        .member("uidnext", folder.uidnext)
        .key("highest_modseq");
    write_optional_unsigned(writer, folder.highest_modseq);
    // Continues the same object opened above.
    writer.member("unread", folder.unread).member("total", folder.total).end_object();
}

void JsonWrite<MessageFlags>::write(JsonWriter& writer, const MessageFlags& flags) {
    writer.begin_object()
        .member("seen", flags.seen)
        .member("flagged", flags.flagged)
        .member("answered", flags.answered)
        .member("draft", flags.draft)
        .member("deleted", flags.deleted)
        .end_object();
}

void JsonWrite<store::MessageSummary>::write(JsonWriter& writer, const store::MessageSummary& message) {
    writer.begin_object()
        .member("id", message.id)
        .member("account_id", message.account_id)
        .member("folder_id", message.folder_id)
        .member("thread_id", message.thread_id)
        .member("uid", message.uid)
        .member("message_id", message.message_id)
        .member("subject", message.subject)
        .member("from", message.from)
        .member("to", message.to)
        .member("cc", message.cc)
        .key("date");
    write_instant(writer, message.date);
    writer.member("snippet", message.snippet)
        .member("flags", message.flags)
        .member("has_attachments", message.has_attachments)
        .member("size", message.size)
        .member("tags", message.tags)
        .end_object();
}

void JsonWrite<store::Tag>::write(JsonWriter& writer, const store::Tag& tag) {
    writer.begin_object()
        .member("id", tag.id)
        .member("name", tag.name)
        .member("color", tag.color)
        .member("keyword", tag.keyword)
        .member("total", tag.total)
        .member("unread", tag.unread)
        .end_object();
}

void JsonWrite<store::Calendar>::write(JsonWriter& writer, const store::Calendar& calendar) {
    writer.begin_object()
        .member("id", calendar.id)
        .member("account_id", calendar.account_id)
        .member("remote_id", calendar.remote_id)
        .member("name", calendar.name)
        .member("color", calendar.color)
        .member("can_edit", calendar.can_edit)
        .member("is_default", calendar.is_default)
        .member("hidden", calendar.hidden)
        .end_object();
}

void JsonWrite<store::Contact>::write(JsonWriter& writer, const store::Contact& contact) {
    writer.begin_object()
        .member("id", contact.id)
        .member("account_id", contact.account_id)
        .member("remote_id", contact.remote_id)
        .member("name", contact.name);
    // The contact's fields are written into this same object, beside id and name, not nested under
    // a key; end_object has to come after them.
    write_contact_fields_members(writer, contact.fields);
    writer.end_object();
}

void JsonWrite<store::SidebarAccount>::write(JsonWriter& writer, const store::SidebarAccount& entry) {
    writer.begin_object()
        .member("account", entry.account)
        .member("folders", entry.folders)
        .member("inbox_unread", entry.inbox_unread)
        .end_object();
}

void JsonWrite<store::SidebarData>::write(JsonWriter& writer, const store::SidebarData& sidebar) {
    writer.begin_object()
        .member("accounts", sidebar.accounts)
        .member("unified_unread", sidebar.unified_unread)
        .member("flagged", sidebar.flagged)
        .member("pending", sidebar.pending)
        .end_object();
}

}  // namespace ombrelin::core
