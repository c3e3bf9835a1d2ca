#pragma once

#include "mail_store/error.hpp"

#include "mail_core/uuid.hpp"

#include <expected>
#include <string_view>

namespace ombrelin::store {

// A stored account id; a text that is not a UUID makes its row corrupt.
std::expected<core::AccountId, StoreError> parse_stored_account_id(std::string_view text);

}  // namespace ombrelin::store
