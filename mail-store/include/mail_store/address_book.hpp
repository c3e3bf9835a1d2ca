#pragma once
// The address book harvested from mail, for address completion.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include "mail_core/account.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::store {

// Counts one use of the address (sent by the user, or seen on received mail). An address already
// present without regard to ASCII case keeps its first-stored text; a given name replaces the
// stored one, a missing name keeps it.
std::expected<void, StoreError> record_contact_use(Connection& connection, std::string_view email,
                                                   std::optional<std::string_view> name, bool sent);

// Addresses whose e-mail, name, or a later word of the name starts with the text (ASCII letters
// without regard to case), most sent first, then most seen, then most recently used.
std::expected<std::vector<core::Address>, StoreError> suggest_addresses(Connection& connection,
                                                                        std::string_view text,
                                                                        std::uint32_t limit);

// The text without "%" and "_", so that user text put into a LIKE pattern matches only itself.
std::string strip_like_wildcards(std::string_view text);

}  // namespace ombrelin::store
