#pragma once

#include "mail_store/error.hpp"
#include "mail_store/statement.hpp"

#include "mail_core/uuid.hpp"

#include <expected>
#include <string_view>

namespace ombrelin::store {

// A stored account id; a text that is not a UUID makes its row corrupt.
std::expected<core::AccountId, StoreError> parse_stored_account_id(std::string_view text);

// The account id in a result column; a failed read of this or an earlier column comes first.
std::expected<core::AccountId, StoreError> read_account_id(Row& row, int column);

}  // namespace ombrelin::store
