/*
 * Reads a stored account id back as core::AccountId; text that parse_uuid rejects becomes a
 * corrupt-store error whose detail quotes the text.
 */
#include "account_id.hpp"

#include <string>

namespace ombrelin::store {

std::expected<core::AccountId, StoreError> parse_stored_account_id(std::string_view text) {
    auto id = core::parse_uuid(text);
    if (!id) return std::unexpected(StoreError::corrupt("account id " + std::string(text)));
    return *id;
}

std::expected<core::AccountId, StoreError> read_account_id(Row& row, int column) {
    const std::string text = row.text(column);
    // A failed read on the row is returned before any parsing.
    if (row.error()) return std::unexpected(*row.error());
    return parse_stored_account_id(text);
}

}  // namespace ombrelin::store
