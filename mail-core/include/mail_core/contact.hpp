#pragma once
// The content of one contact of a provider address book.

#include "mail_core/date_time.hpp"
#include "mail_core/json_reader.hpp"
#include "mail_core/json_writer.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelin::core {

struct ContactEmail {
    std::string address;
    std::optional<std::string> name;
    friend bool operator==(const ContactEmail&, const ContactEmail&) = default;
};

struct ContactFields {
    std::optional<std::string> given_name;
    std::optional<std::string> surname;
    std::optional<std::string> display_name;
    std::vector<ContactEmail> emails;
    std::optional<std::string> mobile_phone;
    std::vector<std::string> business_phones;
    std::vector<std::string> home_phones;
    std::optional<std::string> company;
    std::optional<std::string> job_title;
    std::optional<CalendarDate> birthday;
    std::optional<std::string> notes;
    friend bool operator==(const ContactFields&, const ContactFields&) = default;
};

std::string write_contact_fields_json(const ContactFields& fields);
std::expected<ContactFields, JsonError> parse_contact_fields_json(std::string_view text);

// The one-line name: the trimmed display name; else the trimmed given name and surname joined
// by a blank; else the first e-mail address as stored; else the company as stored; else "".
std::string contact_display_name(const ContactFields& fields);

// The eleven members without the braces, for records that carry them flattened.
void write_contact_fields_members(JsonWriter& writer, const ContactFields& fields);

template <>
struct JsonRead<ContactEmail> {
    static JsonResult<ContactEmail> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<ContactEmail> {
    static void write(JsonWriter& writer, const ContactEmail& email);
};
template <>
struct JsonRead<ContactFields> {
    static JsonResult<ContactFields> read(const JsonNode& node, const JsonReadContext& context);
};
template <>
struct JsonWrite<ContactFields> {
    static void write(JsonWriter& writer, const ContactFields& fields);
};

}  // namespace ombrelin::core
