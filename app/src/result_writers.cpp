/*
 * Serializes the bridge result types to JSON through JsonWrite specializations, each writing one
 * object whose keys follow the struct's fields. Counts and indexes go through
 * key(...).unsigned_integer, the PIM account goes through key(...).string with to_string, and
 * every other field is handed to member with its key.
 */
#include "app_bridge/result_writers.hpp"

namespace ombrelin::core {

// The keys come out in a fixed order: index, filename, mime_type, size. Index and size are both
// written as unsigned integers.
void JsonWrite<app::AttachmentInfo>::write(JsonWriter& writer, const app::AttachmentInfo& info) {
    writer.begin_object()
        .key("index").unsigned_integer(info.index)
        .member("filename", info.filename)
        .member("mime_type", info.mime_type)
        .key("size").unsigned_integer(info.size)
        .end_object();
}

void JsonWrite<app::OpenedMessage>::write(JsonWriter& writer, const app::OpenedMessage& message) {
    // blocked_remote is written as an unsigned integer. The document, the remote_allowed value and
    // the attachments list are passed to member unchanged.
    writer.begin_object()
        .member("document", message.document)
        .key("blocked_remote").unsigned_integer(message.blocked_remote)
        .member("remote_allowed", message.remote_allowed)
        .member("attachments", message.attachments)
        .end_object();
}

void JsonWrite<app::ReplyContext>::write(JsonWriter& writer, const app::ReplyContext& context) {
    writer.begin_object().member("references", context.references).member("text", context.text).end_object();
}

void JsonWrite<app::OAuthStatus>::write(JsonWriter& writer, const app::OAuthStatus& status) {
    writer.begin_object()
        .member("path", status.path)
        .member("google", status.google)
        .member("microsoft", status.microsoft)
        .end_object();
}

void JsonWrite<app::PimAccountStatus>::write(JsonWriter& writer, const app::PimAccountStatus& status) {
    // The account is turned into text with to_string and written as a JSON string instead of going
    // through member. blocked is written next to it.
    writer.begin_object().key("account").string(to_string(status.account)).member("blocked", status.blocked).end_object();
}

void JsonWrite<app::ProviderPreset>::write(JsonWriter& writer, const app::ProviderPreset& preset) {
    writer.begin_object()
        .member("provider", preset.provider)
        .member("label", preset.label)
        .member("auth", preset.auth)
        .member("imap", preset.imap)
        .member("smtp", preset.smtp)
        .member("hint", preset.hint)
        .end_object();
}

}  // namespace ombrelin::core
