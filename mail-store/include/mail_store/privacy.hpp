#pragma once
// The senders and domains whose messages may load remote content.

#include "mail_store/connection.hpp"
#include "mail_store/error.hpp"

#include <expected>
#include <string_view>

namespace ombrelin::store {

enum class AllowScope { sender, domain };

// Stores the permission once, lower-cased with full Unicode rules (the rules of the check).
std::expected<void, StoreError> allow_remote_content(Connection& connection, AllowScope scope, std::string_view value);

// True when the whole address, or the text after its last "@", is allowed (any letter case).
std::expected<bool, StoreError> remote_content_allowed(Connection& connection, std::string_view sender);

}  // namespace ombrelin::store
