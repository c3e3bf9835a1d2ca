#pragma once
// What an opened message needs: its attachment list, its raw source, the material for a reply,
// and the UIDs stored for a folder.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace ombrelin::store {

struct StoredAttachment {
    std::int64_t id = 0;          // not used when writing
    std::int64_t message_id = 0;  // not used when writing
    std::uint64_t index = 0;      // position in the parser's attachment list of the raw message
    std::optional<std::string> filename;
    std::string mime_type;
    std::int64_t size = 0;
    std::optional<std::string> content_id;  // without angle brackets
    bool is_inline = false;
    friend bool operator==(const StoredAttachment&, const StoredAttachment&) = default;
};

struct ReplySource {
    std::vector<std::string> references;
    std::optional<std::string> text_plain;
    friend bool operator==(const ReplySource&, const ReplySource&) = default;
};

// Replaces the message's attachment rows as a whole (all or nothing), in list order.
std::expected<void, StoreError> replace_attachments(Connection& connection, std::int64_t message_id,
                                                    std::span<const StoredAttachment> attachments);
// In the parser's order.
std::expected<std::vector<StoredAttachment>, StoreError> list_attachments(Connection& connection,
                                                                          std::int64_t message_id);

// None when the message has no body row or no raw source.
std::expected<std::optional<Bytes>, StoreError> load_raw_source(Connection& connection, std::int64_t message_id);
// Stores nothing when the message has no body row yet: write the body first.
std::expected<void, StoreError> set_raw_source(Connection& connection, std::int64_t message_id,
                                               std::span<const std::uint8_t> raw);

// Empty references and no text for a message that does not exist.
std::expected<ReplySource, StoreError> load_reply_source(Connection& connection, std::int64_t message_id);

std::expected<std::unordered_set<std::uint32_t>, StoreError> folder_uids(Connection& connection,
                                                                         std::int64_t folder_id);

}  // namespace ombrelin::store
