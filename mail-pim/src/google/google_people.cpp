/*
 * Converts between Google People person JSON and the core contact fields, in both directions.
 * google_person_from_json reads the first names, organizations and biographies entries, every
 * email value, the phones sorted by read_phones, and the first valid birthday.
 * write_google_person_members writes the same groups back, each as an array, with text trimmed and
 * blank emails, phones and notes left out. google_person_body wraps those members in an object for
 * a create, and person_change_body adds an etag to them for an update.
 */
#include "mail_pim/google_people.hpp"

#include "mail_pim/lenient_json.hpp"

#include "mail_core/unicode.hpp"

#include <limits>

namespace ombrelin::pim {

using core::JsonKind;
using core::JsonNode;

namespace {

// Used as the year when a birthday has no integer year, so a month and day alone still give a
// date.
constexpr std::int32_t year_unknown = 1604;

// Returns null for a missing member, a non-array or an empty array; otherwise it returns the first
// entry only, and later entries are ignored.
const JsonNode* first_element(const JsonNode& person, std::string_view name) {
    const auto* elements = json_array(json_member(&person, name));
    return elements != nullptr && !elements->empty() ? &elements->front() : nullptr;
}

// The first mobile fills mobile_phone; an entry without a type counts as other, and so as home;
// types not listed are dropped. For example, mobile A, home B, mobile C gives mobile A and home B,
// C.
void read_phones(const JsonNode& person, core::ContactFields& fields) {
    const auto* numbers = json_array(json_member(&person, "phoneNumbers"));
    if (numbers == nullptr) return;
    std::vector<std::string> further_mobiles;
    for (const JsonNode& entry : *numbers) {
        auto number = json_opt_str(json_member(&entry, "value"));
        if (!number) continue;
        const std::string* typed = json_text(json_member(&entry, "type"));
        const std::string_view type = typed != nullptr ? std::string_view(*typed) : std::string_view("other");
        if (type == "mobile") {
            if (fields.mobile_phone) {
                further_mobiles.push_back(std::move(*number));
            } else {
                fields.mobile_phone = std::move(*number);
            }
        } else if (type == "home" || type == "other" || type == "main") {
            fields.home_phones.push_back(std::move(*number));
        } else if (type == "work" || type == "workMobile") {
            fields.business_phones.push_back(std::move(*number));
        }
    }
    // Extra mobiles go after all the home numbers, because they are held back until the loop ends.
    for (std::string& number : further_mobiles) fields.home_phones.push_back(std::move(number));
}

// The year of a birthday: the integer when it fits a date's year, 1604 when there is no
// integer; none (the birthday is passed over) for an integer beyond the supported years.
std::optional<std::int64_t> birthday_year(const JsonNode* year) {
    if (year == nullptr || (year->kind != JsonKind::integer && year->kind != JsonKind::big_integer)) return year_unknown;
    // A big_integer never fits, so the birthday is passed over.
    if (year->kind == JsonKind::big_integer) return std::nullopt;
    // The negative limit is 2^31, so -2147483648 still fits an int32_t, while the positive limit
    // is 2147483647. A magnitude above its limit drops this birthday.
    const std::uint64_t limit = year->negative ? std::uint64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
    if (year->magnitude > limit) return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(year->magnitude);
    return year->negative ? -magnitude : magnitude;
}

std::optional<core::CalendarDate> read_birthday(const JsonNode& person) {
    const auto* birthdays = json_array(json_member(&person, "birthdays"));
    if (birthdays == nullptr) return std::nullopt;
    for (const JsonNode& birthday : *birthdays) {
        const JsonNode* date = json_member(&birthday, "date");
        const auto year = birthday_year(json_member(date, "year"));
        const auto month = json_u32(json_member(date, "month"));
        const auto day = json_u32(json_member(date, "day"));
        // is_valid_date guards the narrowing casts below; an entry that fails it is skipped and
        // the next birthday is tried.
        if (year && month && day && core::is_valid_date(*year, *month, *day)) {
            return core::CalendarDate{static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month),
                                      static_cast<std::uint8_t>(*day)};
        }
    }
    return std::nullopt;
}

std::string_view trimmed_or_empty(const std::optional<std::string>& text) {
    return text ? core::trim_white_space(*text) : std::string_view();
}

// Numbers that are blank after trimming are left out entirely, with no empty object written.
void write_phone(core::JsonWriter& writer, std::string_view number, std::string_view type) {
    const std::string_view trimmed = core::trim_white_space(number);
    if (trimmed.empty()) return;
    writer.begin_object();
    writer.key("value").string(trimmed);
    writer.key("type").string(type);
    writer.end_object();
}

}  // namespace

RemoteContact google_person_from_json(const JsonNode& person) {
    RemoteContact contact;
    contact.remote_id = json_str(person, "resourceName");
    core::ContactFields& fields = contact.fields;
    const JsonNode* name = first_element(person, "names");
    fields.given_name = json_opt_str(json_member(name, "givenName"));
    fields.surname = json_opt_str(json_member(name, "familyName"));
    fields.display_name = json_opt_str(json_member(name, "displayName"));
    if (const auto* emails = json_array(json_member(&person, "emailAddresses"))) {
        for (const JsonNode& email : *emails) {
            if (auto address = json_opt_str(json_member(&email, "value"))) {
                fields.emails.push_back(core::ContactEmail{std::move(*address), std::nullopt});
            }
        }
    }
    read_phones(person, fields);
    const JsonNode* organization = first_element(person, "organizations");
    fields.company = json_opt_str(json_member(organization, "name"));
    fields.job_title = json_opt_str(json_member(organization, "title"));
    fields.notes = json_opt_str(json_member(first_element(person, "biographies"), "value"));
    fields.birthday = read_birthday(person);
    return contact;
}

void write_google_person_members(core::JsonWriter& writer, const core::ContactFields& fields) {
    writer.key("names").begin_array().begin_object();
    // When neither name part is set, the text from contact_display_name goes into givenName. When
    // only one part is set, the other is written as an empty string.
    if (fields.given_name || fields.surname) {
        writer.key("givenName").string(trimmed_or_empty(fields.given_name));
        writer.key("familyName").string(trimmed_or_empty(fields.surname));
    } else {
        writer.key("givenName").string(core::contact_display_name(fields));
    }
    writer.end_object().end_array();

    writer.key("emailAddresses").begin_array();
    for (const core::ContactEmail& email : fields.emails) {
        const std::string_view address = core::trim_white_space(email.address);
        if (address.empty()) continue;
        writer.begin_object().key("value").string(address).end_object();
    }
    writer.end_array();

    writer.key("phoneNumbers").begin_array();
    // The mobile is written first, then the work numbers, then the home numbers; read_phones maps
    // these types back to the same fields.
    if (fields.mobile_phone) write_phone(writer, *fields.mobile_phone, "mobile");
    for (const std::string& number : fields.business_phones) write_phone(writer, number, "work");
    for (const std::string& number : fields.home_phones) write_phone(writer, number, "home");
    writer.end_array();

    writer.key("organizations").begin_array();
    // The organizations entry is written whenever either part is set, with the missing part as an
    // empty string.
    if (fields.company || fields.job_title) {
        writer.begin_object();
        writer.key("name").string(trimmed_or_empty(fields.company));
        writer.key("title").string(trimmed_or_empty(fields.job_title));
        writer.end_object();
    }
    writer.end_array();

    writer.key("biographies").begin_array();
    // Notes that trim to empty leave the biographies array empty.
    if (const std::string_view notes = trimmed_or_empty(fields.notes); !notes.empty()) {
        writer.begin_object();
        writer.key("value").string(notes);
        writer.key("contentType").string("TEXT_PLAIN");
        writer.end_object();
    }
    writer.end_array();

    // Every group is written, even as an empty array, so a field that is cleared is sent as an
    // empty list rather than left out.
    writer.key("birthdays").begin_array();
    if (fields.birthday) {
        writer.begin_object().key("date").begin_object();
        writer.key("year").integer(fields.birthday->year);
        writer.key("month").unsigned_integer(fields.birthday->month);
        writer.key("day").unsigned_integer(fields.birthday->day);
        writer.end_object().end_object();
    }
    writer.end_array();
}

std::string google_person_body(const core::ContactFields& fields) {
    core::JsonWriter writer;
    writer.begin_object();
    write_google_person_members(writer, fields);
    writer.end_object();
    return writer.take();
}

}  // namespace ombrelin::pim
