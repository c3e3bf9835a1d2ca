#pragma once
// The full-text row of a message: row id = message id; subject, sender, recipients and body.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include "mail_core/account.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace ombrelin::store {

// The sender in display form (none without a from address), the To and then the Cc addresses in
// display form joined with one blank.
std::expected<void, StoreError> insert_full_text_row(Connection& connection, std::int64_t message_id,
                                                     std::string_view subject,
                                                     const std::optional<core::Address>& from,
                                                     std::span<const core::Address> to,
                                                     std::span<const core::Address> cc, std::string_view body);

std::expected<void, StoreError> delete_full_text_row(Connection& connection, std::int64_t message_id);

// Merges about `pages` pages of the index's segments where a level holds four or more of them;
// true when there was such work, false when the index needs no merging.
std::expected<bool, StoreError> merge_full_text_step(Connection& connection, int pages);

}  // namespace ombrelin::store
