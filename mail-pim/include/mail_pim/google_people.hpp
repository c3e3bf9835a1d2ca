#pragma once
// Contacts between the shared record and a Google People person: the six fields "names",
// "emailAddresses", "phoneNumbers", "organizations", "birthdays" and "biographies".

#include "mail_pim/records.hpp"

#include "mail_core/contact.hpp"
#include "mail_core/json_node.hpp"
#include "mail_core/json_writer.hpp"

#include <string>

namespace ombrelin::pim {

// Every person yields a contact. A birthday without a year is read with the year 1604.
RemoteContact google_person_from_json(const core::JsonNode& person);

// The body of a create: all six members always, so that a change clears at Google every field
// the contact no longer has. The names of e-mail addresses are not written.
std::string google_person_body(const core::ContactFields& fields);
// The same members without the braces, for a change that adds the person's "etag".
void write_google_person_members(core::JsonWriter& writer, const core::ContactFields& fields);

}  // namespace ombrelin::pim
