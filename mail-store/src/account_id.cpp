#include "account_id.hpp"

#include <string>

namespace ombrelin::store {

std::expected<core::AccountId, StoreError> parse_stored_account_id(std::string_view text) {
    auto id = core::parse_uuid(text);
    if (!id) return std::unexpected(StoreError::corrupt("account id " + std::string(text)));
    return *id;
}

}  // namespace ombrelin::store
