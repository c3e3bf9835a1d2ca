#pragma once
// Contacts between the shared record and Microsoft Graph's contact JSON.

#include "mail_pim/records.hpp"

#include "mail_core/contact.hpp"
#include "mail_core/json_node.hpp"

#include <optional>
#include <string>

namespace ombrelin::pim {

// Always a contact; unreadable members count as absent.
RemoteContact graph_contact_from_json(const core::JsonNode& item);
// None without a non-blank address.
std::optional<core::ContactEmail> graph_email_from_json(const core::JsonNode& element);

// The body of a create and of a change: every member always, so that a change replaces the whole
// contact (a cleared field goes as the empty text, an empty array or null).
std::string graph_contact_body(const core::ContactFields& fields);

}  // namespace ombrelin::pim
