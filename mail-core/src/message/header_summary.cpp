/*
 * Builds a HeaderSummary (sender, recipients, subject, date, ids, and whether the top part is
 * multipart/mixed or related) from a message's header section. parse_summary cuts the section off
 * at its end and first tries the field-by-field reading. It falls back to parsing a message and
 * reading that through build_summary. decode_date, header_id_list, convert_address_list and
 * is_mixed_or_related are called from header_fields as well as from here.
 */
#include "header_summary.hpp"

#include "header_fields.hpp"
#include "header_section.hpp"

#include "mail_core/unicode.hpp"

#include <string>
#include <vector>

namespace ombrelin::core {
namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::string> message_id_of(GMimeMessage* message) {
    const auto ids = header_id_list(raw_header(GMIME_OBJECT(message), "Message-ID"));
    if (ids.empty()) return std::nullopt;
    // When the field holds several ids, the last one is taken.
    return ids.back();
}

// The last Date field counts, as it does for the parser's own date of the message.
std::optional<std::chrono::sys_seconds> date_of(GMimeMessage* message) {
    // Every header is visited and the value of the last Date is kept; with none, value stays null
    // and decode_date gives none.
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    const char* value = nullptr;
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(header), "Date") == 0) value = g_mime_header_get_value(header);
    }
    return decode_date(value);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A blank put in wherever a time of day ("H:MM", "HH:MM:SS") runs straight into a zone.
std::string with_zone_apart_from_time(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    for (std::size_t i = 0; i < value.size(); ++i) {
        out.push_back(value[i]);
        if (i + 1 == value.size() || !is_ascii_digit(value[i])) continue;
        const char next = value[i + 1];
        if (next != '+' && next != '-' && !g_ascii_isalpha(next)) continue;
        // For "12:30:45+0100", at the final '5' the characters before it are '4', ':' and '0', so
        // the result is "12:30:45 +0100"; "9:05EST" becomes "9:05 EST".
        if (i >= 2 && is_ascii_digit(value[i - 1]) && value[i - 2] == ':' && i >= 3 && is_ascii_digit(value[i - 3])) {
            out.push_back(' ');
        }
    }
    return out;
}

}  // namespace

std::optional<std::chrono::sys_seconds> decode_date(const char* value) {
    if (!value) return std::nullopt;
    // The temporary string lasts until the end of the full expression, so its c_str stays valid
    // for the call.
    GDateTime* date = g_mime_utils_header_decode_date(with_zone_apart_from_time(value).c_str());
    if (!date) return std::nullopt;
    const std::chrono::sys_seconds seconds{std::chrono::seconds(g_date_time_to_unix(date))};
    g_date_time_unref(date);
    return seconds;
}

std::vector<std::string> header_id_list(const char* value) {
    std::vector<std::string> ids;
    if (!value) return ids;
    GMimeReferences* references = g_mime_references_parse(nullptr, value);
    if (references) {
        for (int i = 0; i < g_mime_references_length(references); ++i) {
            const std::string id = to_valid_utf8(g_mime_references_get_message_id(references, i));
            // Each id is made valid UTF-8, and ids left empty are dropped.
            if (!id.empty()) ids.push_back(id);
        }
        g_mime_references_free(references);
    }
    if (ids.empty()) {
        // An id without angle brackets is still the sender's id.
        if (char* id = g_mime_utils_decode_message_id(value)) {
            if (*id != '\0') ids.push_back(to_valid_utf8(id));
            g_free(id);
        }
    }
    return ids;
}

std::vector<Address> convert_address_list(InternetAddressList* list) {
    std::vector<Address> addresses;
    if (!list) return addresses;
    // An explicit stack of (list, next index) walks group members depth first, without recursion,
    // in the order they appear. The references bound from pending.back() are not used after
    // emplace_back, which may reallocate.
    std::vector<std::pair<InternetAddressList*, int>> pending{{list, 0}};
    while (!pending.empty()) {
        auto& [current, next] = pending.back();
        if (next == internet_address_list_length(current)) {
            pending.pop_back();
            continue;
        }
        InternetAddress* address = internet_address_list_get_address(current, next++);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            pending.emplace_back(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), 0);
            continue;
        }
        const char* email = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        // A mailbox without an address is skipped, and a missing name stays none rather than
        // empty.
        if (!email || *email == '\0') continue;
        const char* name = internet_address_get_name(address);
        const std::optional<std::string> valid_name = name ? std::optional(to_valid_utf8(name)) : std::nullopt;
        addresses.push_back(address_new(valid_name, to_valid_utf8(email)));
    }
    return addresses;
}

bool is_mixed_or_related(std::string_view content_type) {
    const auto type_end = content_type.find(';');
    // "Multipart / Mixed ; boundary=x" lowers to "multipart / mixed", which trims to type
    // "multipart" and subtype "mixed", so the result is true.
    const std::string lowered = to_lower_ascii(trim_ascii(content_type.substr(0, type_end)));
    const auto slash = lowered.find('/');
    if (slash == std::string::npos) return false;
    const std::string_view type = trim_ascii(std::string_view(lowered).substr(0, slash));
    const std::string_view subtype = trim_ascii(std::string_view(lowered).substr(slash + 1));
    return type == "multipart" && (subtype == "mixed" || subtype == "related");
}

HeaderSummary build_summary(GMimeMessage* message) {
    HeaderSummary summary;
    GMimeObject* top = g_mime_message_get_mime_part(message);
    // The Content-Type is read from the top MIME part, where the parser files the Content-*
    // fields.
    const char* content_type = top ? raw_header(top, "Content-Type") : nullptr;
    summary.has_attachments = content_type && is_mixed_or_related(content_type);
    summary.message_id = message_id_of(message);
    const auto in_reply_to = header_id_list(raw_header(GMIME_OBJECT(message), "In-Reply-To"));
    if (!in_reply_to.empty()) summary.in_reply_to = in_reply_to.front();
    summary.references = header_id_list(raw_header(GMIME_OBJECT(message), "References"));
    // The subject comes already decoded by the parser, then it is made valid UTF-8 and trimmed.
    if (const char* subject = g_mime_message_get_subject(message)) {
        summary.subject = std::string(trim_white_space(to_valid_utf8(subject)));
    }
    const auto from = convert_address_list(g_mime_message_get_from(message));
    if (!from.empty()) summary.from = from.front();
    summary.to = convert_address_list(g_mime_message_get_to(message));
    summary.cc = convert_address_list(g_mime_message_get_cc(message));
    summary.reply_to = convert_address_list(g_mime_message_get_reply_to(message));
    summary.date = date_of(message);
    return summary;
}

HeaderSummary summary_by_parser(std::string_view block) {
    const auto message = parse_message(block);
    // A block with no header field gives an empty summary.
    if (!message) return {};
    return build_summary(message.get());
}

// Only the header section is read: bodies are neither split nor decoded. A block of plain field
// lines is read field by field, any other (and one with an address field that does not parse) by
// the parser.
HeaderSummary parse_summary(std::string_view raw) {
    // The section ends at the first empty line, or at a stray line after at least one field, so
    // body text is never read; without either, the whole input counts.
    const std::string_view block = raw.substr(0, header_section_end(raw, 0, 1).end);
    if (const auto fields = read_plain_header_fields(block)) {
        // The field reading still calls the parser's decoders, which need initialising; the parser
        // path does that inside parse_message.
        initialise_gmime();
        // Gives none when an address field does not parse as a whole, and then the parser reads
        // the same block.
        if (auto summary = summary_of_fields(*fields)) return std::move(*summary);
    }
    return summary_by_parser(block);
}

}  // namespace ombrelin::core
