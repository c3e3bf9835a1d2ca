/*
 * Derives a contact's display name and reads and writes contact fields as JSON. The display name
 * falls back in turn through the explicit display name, given name and surname, the first email
 * address and the company. Writing is split in two: write_contact_fields_members writes the eleven
 * members into an object its caller has opened, and JsonWrite<ContactFields> supplies the braces
 * around them.
 */
#include "mail_core/contact.hpp"

#include "mail_core/json_record.hpp"
#include "mail_core/unicode.hpp"

namespace ombrelin::core {

namespace {

// An absent value and one made only of white space both give an empty view. The view points into
// the optional's string, so it lives only as long as the fields do.
std::string_view trimmed_or_empty(const std::optional<std::string>& text) {
    return text ? trim_white_space(*text) : std::string_view{};
}

}  // namespace

std::string contact_display_name(const ContactFields& fields) {
    if (const auto display = trimmed_or_empty(fields.display_name); !display.empty()) return std::string(display);
    std::string name;
    // Each part is trimmed and skipped when empty, and the parts are joined by one space: " Ann "
    // with no surname gives "Ann", and "Ann" with "Lee" gives "Ann Lee".
    for (const auto part : {trimmed_or_empty(fields.given_name), trimmed_or_empty(fields.surname)}) {
        if (part.empty()) continue;
        if (!name.empty()) name += ' ';
        name += part;
    }
    if (!name.empty()) return name;
    // The email and the company are returned untrimmed, and an empty first address is still
    // returned as it is.
    if (!fields.emails.empty()) return fields.emails.front().address;
    return fields.company.value_or("");
}

JsonResult<ContactEmail> JsonRead<ContactEmail>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader = RecordReader<ContactEmail>("struct ContactEmail")
                                   .field("address", &ContactEmail::address)
                                   .field("name", &ContactEmail::name);
    return reader.read(node, context);
}

void JsonWrite<ContactEmail>::write(JsonWriter& writer, const ContactEmail& email) {
    writer.begin_object().member("address", email.address).member("name", email.name).end_object();
}

// The three lists are read through field_with_default, the other members through field.
JsonResult<ContactFields> JsonRead<ContactFields>::read(const JsonNode& node, const JsonReadContext& context) {
    static const auto reader = RecordReader<ContactFields>("struct ContactFields")
                                   .field("given_name", &ContactFields::given_name)
                                   .field("surname", &ContactFields::surname)
                                   .field("display_name", &ContactFields::display_name)
                                   .field_with_default("emails", &ContactFields::emails)
                                   .field("mobile_phone", &ContactFields::mobile_phone)
                                   .field_with_default("business_phones", &ContactFields::business_phones)
                                   .field_with_default("home_phones", &ContactFields::home_phones)
                                   .field("company", &ContactFields::company)
                                   .field("job_title", &ContactFields::job_title)
                                   .field("birthday", &ContactFields::birthday)
                                   .field("notes", &ContactFields::notes);
    return reader.read(node, context);
}

// Neither begins nor ends an object: the caller must have begun one and must end it afterwards.
void write_contact_fields_members(JsonWriter& writer, const ContactFields& fields) {
    writer.member("given_name", fields.given_name)
        .member("surname", fields.surname)
        .member("display_name", fields.display_name)
        .member("emails", fields.emails)
        .member("mobile_phone", fields.mobile_phone)
        .member("business_phones", fields.business_phones)
        .member("home_phones", fields.home_phones)
        .member("company", fields.company)
        .member("job_title", fields.job_title)
        .member("birthday", fields.birthday)
        .member("notes", fields.notes);
}

void JsonWrite<ContactFields>::write(JsonWriter& writer, const ContactFields& fields) {
    writer.begin_object();
    write_contact_fields_members(writer, fields);
    writer.end_object();
}

std::string write_contact_fields_json(const ContactFields& fields) { return write_json(fields); }

std::expected<ContactFields, JsonError> parse_contact_fields_json(std::string_view text) {
    return read_json_text<ContactFields>(text);
}

}  // namespace ombrelin::core
