/*
 * Converts Microsoft Graph contact JSON into RemoteContact fields, and builds the JSON body sent
 * when a contact is created or updated. Reading goes member by member through the lenient JSON
 * helpers, so a missing or unusable member leaves its field empty instead of rejecting the
 * contact. Writing emits every member each time, using empty strings, empty arrays or null for
 * unset fields. Birthdays travel as a date: the writer appends a fixed time of day and the reader
 * keeps only the leading date.
 */
#include "mail_pim/graph_contacts.hpp"

#include "mail_pim/event_times.hpp"
#include "mail_pim/lenient_json.hpp"

#include "mail_core/json_writer.hpp"
#include "mail_core/unicode.hpp"

namespace ombrelin::pim {

using core::JsonNode;

namespace {

// Reads one optional string member through json_opt_str, the same reading that phone_list applies
// to each array element.
std::optional<std::string> trimmed_member(const JsonNode& item, std::string_view name) {
    return json_opt_str(json_member(&item, name));
}

// The string elements trimmed, blank ones and other values left out.
std::vector<std::string> phone_list(const JsonNode& item, std::string_view name) {
    std::vector<std::string> phones;
    // When json_array gives no array, the result is an empty list rather than an error.
    if (const auto* elements = json_array(json_member(&item, name))) {
        for (const JsonNode& element : *elements) {
            if (auto phone = json_opt_str(&element)) phones.push_back(std::move(*phone));
        }
    }
    return phones;
}

// Unset optional text is written as an empty string instead of being left out, so every member
// appears in the body.
std::string_view trimmed_or_empty(const std::optional<std::string>& text) {
    return text ? core::trim_white_space(*text) : std::string_view();
}

// Writes an array of the trimmed texts and drops entries that trim to nothing, so {" a ", "  "}
// becomes ["a"].
void write_trimmed_list(core::JsonWriter& writer, const std::vector<std::string>& texts) {
    writer.begin_array();
    for (const std::string& text : texts) {
        const std::string_view trimmed = core::trim_white_space(text);
        if (!trimmed.empty()) writer.string(trimmed);
    }
    writer.end_array();
}

}  // namespace

// An element without a usable address yields no email at all. The name stays optional and does not
// decide the result.
std::optional<core::ContactEmail> graph_email_from_json(const JsonNode& element) {
    auto address = json_opt_str(json_member(&element, "address"));
    if (!address) return std::nullopt;
    return core::ContactEmail{std::move(*address), json_opt_str(json_member(&element, "name"))};
}

// Only the id is read with json_str, and every other field tolerates absence. Emails that
// graph_email_from_json rejects are skipped, and the rest keep their order.
RemoteContact graph_contact_from_json(const JsonNode& item) {
    RemoteContact contact;
    contact.remote_id = json_str(item, "id");
    core::ContactFields& fields = contact.fields;
    fields.given_name = trimmed_member(item, "givenName");
    fields.surname = trimmed_member(item, "surname");
    fields.display_name = trimmed_member(item, "displayName");
    if (const auto* emails = json_array(json_member(&item, "emailAddresses"))) {
        for (const JsonNode& element : *emails) {
            if (auto email = graph_email_from_json(element)) fields.emails.push_back(std::move(*email));
        }
    }
    fields.mobile_phone = trimmed_member(item, "mobilePhone");
    fields.business_phones = phone_list(item, "businessPhones");
    fields.home_phones = phone_list(item, "homePhones");
    fields.company = trimmed_member(item, "companyName");
    fields.job_title = trimmed_member(item, "jobTitle");
    // A date-time text: its time part and zone are ignored.
    if (const std::string* birthday = json_text(json_member(&item, "birthday"))) fields.birthday = leading_date(*birthday);
    fields.notes = trimmed_member(item, "personalNotes");
    return contact;
}

std::string graph_contact_body(const core::ContactFields& fields) {
    // Computed once, because it fills displayName and also serves as the name of any email that
    // has none of its own.
    const std::string display_name = core::contact_display_name(fields);
    core::JsonWriter writer;
    writer.begin_object();
    writer.key("givenName").string(trimmed_or_empty(fields.given_name));
    writer.key("surname").string(trimmed_or_empty(fields.surname));
    writer.key("displayName").string(display_name);
    writer.key("emailAddresses").begin_array();
    for (const core::ContactEmail& email : fields.emails) {
        const std::string_view address = core::trim_white_space(email.address);
        // Addresses that trim to nothing are left out, so this array can be shorter than
        // fields.emails.
        if (address.empty()) continue;
        writer.begin_object();
        writer.key("address").string(address);
        // The email's own name is written untrimmed. The contact's display name stands in only
        // when that name is unset.
        writer.key("name").string(email.name ? std::string_view(*email.name) : std::string_view(display_name));
        writer.end_object();
    }
    writer.end_array();
    writer.key("mobilePhone").string(trimmed_or_empty(fields.mobile_phone));
    writer.key("businessPhones");
    write_trimmed_list(writer, fields.business_phones);
    writer.key("homePhones");
    write_trimmed_list(writer, fields.home_phones);
    writer.key("companyName").string(trimmed_or_empty(fields.company));
    writer.key("jobTitle").string(trimmed_or_empty(fields.job_title));
    writer.key("birthday");
    // leading_date drops the fixed time again when the contact is read back, so only the date
    // survives a round trip. An unset birthday is sent as JSON null, not as an empty string.
    if (fields.birthday) {
        writer.string(core::format_date(*fields.birthday) + "T11:59:00Z");
    } else {
        writer.null();
    }
    writer.key("personalNotes").string(trimmed_or_empty(fields.notes));
    writer.end_object();
    return writer.take();
}

}  // namespace ombrelin::pim
