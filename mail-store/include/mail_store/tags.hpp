#pragma once
// The user's tags, their messages, and the reconciliation with the keywords a server reports.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

struct Tag {
    std::int64_t id = 0;
    std::string name;
    std::string color;
    std::string keyword;  // fixed when the tag is created
    std::uint32_t total = 0;   // tagged messages that are not hidden
    std::uint32_t unread = 0;  // of those, the ones not seen
    friend bool operator==(const Tag&, const Tag&) = default;
};

// One message's keywords as the server reported them, in server order.
struct UidKeywords {
    std::uint32_t uid = 0;
    std::vector<std::string> keywords;
};

// Creates a tag with the trimmed name, the given colour (else the next palette colour) and a
// keyword of its own derived from the name. Invalid when the name is blank or taken.
std::expected<Tag, StoreError> insert_tag(Connection& connection, std::string_view name,
                                          const std::optional<std::string>& color);
// Renames and recolours; the keyword stays. NotFound when there is no such tag.
std::expected<Tag, StoreError> edit_tag(Connection& connection, std::int64_t id, std::string_view name,
                                        std::string_view color);
std::expected<void, StoreError> delete_tag_row(Connection& connection, std::int64_t id);

std::expected<Tag, StoreError> tag_with_counts(Connection& connection, std::int64_t id);
// Every tag, by name without regard to ASCII case.
std::expected<std::vector<Tag>, StoreError> tags_with_counts(Connection& connection);
// Hidden messages included.
std::expected<std::vector<std::int64_t>, StoreError> tag_message_ids(Connection& connection, std::int64_t tag_id);

std::expected<void, StoreError> set_message_tag(Connection& connection, std::int64_t message_id, std::int64_t tag_id,
                                                bool on);

// Makes each listed stored message of the folder carry exactly the tags of its keywords, creating
// tags for unknown keywords, all in one transaction. True when any message's tags changed.
std::expected<bool, StoreError> apply_server_keywords(Connection& connection, std::int64_t folder_id,
                                                      std::span<const UidKeywords> entries);

// The tag standing for the keyword, created when the keyword names a tag; none for system-style
// and reserved keywords.
std::expected<std::optional<std::int64_t>, StoreError> tag_for_keyword(Connection& connection,
                                                                       std::string_view keyword);

// The palette colour after as many steps as there are tags.
std::expected<std::string, StoreError> next_tag_color(Connection& connection);

std::expected<bool, StoreError> folder_keywords(Connection& connection, std::int64_t folder_id);
std::expected<void, StoreError> set_folder_keywords(Connection& connection, std::int64_t folder_id, bool accepts);

std::expected<Tag, StoreError> tag_from_row(Row& row);

}  // namespace ombrelin::store
