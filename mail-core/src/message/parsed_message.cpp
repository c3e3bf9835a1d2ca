/*
 * Builds the readable view of a raw message. parse_full_message parses the message and files its
 * parts. It then takes the first HTML body and the first text body, lists the attachments with
 * their metadata, and adds the header summary. attachment_bytes parses and files the same raw text
 * again and picks an attachment by its position. Its index therefore matches the index given by
 * attachment_list for the same input.
 */
#include "content_type.hpp"
#include "gmime_message.hpp"
#include "header_summary.hpp"
#include "mail_core/message.hpp"
#include "mail_core/unicode.hpp"
#include "part_filing.hpp"
#include "part_text.hpp"

namespace ombrelin::core {
namespace {

bool is_text_subtype(GMimeObject* part, const char* subtype) {
    if (!GMIME_IS_PART(part)) return false;
    const auto type = readable_content_type(part);
    return type && g_mime_content_type_is_type(type.get(), "text", subtype);
}

// A text/plain part is offered as HTML by converting it. A body filed in both lists can feed both
// the HTML and the text form.
std::optional<std::string> html_body(GMimeObject* part) {
    if (is_text_subtype(part, "html")) return part_text(GMIME_PART(part));
    if (is_text_subtype(part, "plain")) return plain_text_as_html(part_text(GMIME_PART(part)));
    return std::nullopt;
}

// A text/html part is offered as plain text by stripping its markup.
std::optional<std::string> text_body(GMimeObject* part) {
    if (is_text_subtype(part, "plain")) return part_text(GMIME_PART(part));
    if (is_text_subtype(part, "html")) return html_as_plain_text(part_text(GMIME_PART(part)));
    return std::nullopt;
}

// Read from the header itself: the parser replaces a type without subtype by its default.
std::string attachment_mime_type(GMimeObject* part) {
    // "Text/Plain; charset=x" gives "text/plain", and a bare "image" gives "image/octet-stream". A
    // missing header, or one with no type before the slash, gives "application/octet-stream".
    const char* raw = raw_header(part, "Content-Type");
    if (!raw) return "application/octet-stream";
    std::string_view value = raw;
    value = value.substr(0, value.find(';'));
    const auto slash = value.find('/');
    const std::string type(trim_white_space(value.substr(0, slash)));
    const std::string subtype(slash == std::string_view::npos ? "" : trim_white_space(value.substr(slash + 1)));
    if (type.empty()) return "application/octet-stream";
    return to_valid_utf8(to_lower_ascii(type + "/" + (subtype.empty() ? "octet-stream" : subtype)));
}

std::optional<std::string> attachment_filename(GMimeObject* part) {
    // The disposition's filename is preferred over the Content-Type name parameter. Bidi control
    // characters are removed from the result.
    const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
    if (!name) name = g_mime_object_get_content_type_parameter(part, "name");
    if (!name) return std::nullopt;
    return without_bidi_controls(to_valid_utf8(name));
}

std::optional<std::string> attachment_content_id(GMimeObject* part) {
    const char* raw = raw_header(part, "Content-ID");
    if (!raw) return std::nullopt;
    std::string_view id = raw;
    // Angle brackets and white space are stripped at both ends only, so "<abc@x>" becomes "abc@x".
    const auto is_trimmed = [](char c) { return c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!id.empty() && is_trimmed(id.front())) id.remove_prefix(1);
    while (!id.empty() && is_trimmed(id.back())) id.remove_suffix(1);
    return to_valid_utf8(id);
}

bool attachment_is_inline(GMimeObject* part, bool has_content_id) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const char* kind = disposition ? g_mime_content_disposition_get_disposition(disposition) : nullptr;
    // The "inline" disposition is compared ignoring ASCII case. With any other disposition,
    // including "attachment", a Content-ID alone makes the part inline.
    if (kind && g_ascii_strcasecmp(kind, "inline") == 0) return true;
    return has_content_id;
}

// Decoded contents of a part, the text of an attached message, nothing for a multipart.
std::string attachment_contents(GMimeObject* part) {
    if (GMIME_IS_PART(part)) return part_content_bytes(GMIME_PART(part));
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        return message ? message_text(message) : std::string();
    }
    return {};
}

std::vector<ParsedAttachment> attachment_list(const PartFiling& filing) {
    std::vector<ParsedAttachment> attachments;
    attachments.reserve(filing.attachments.size());
    for (std::size_t index = 0; index < filing.attachments.size(); ++index) {
        GMimeObject* part = filing.attachments[index];
        ParsedAttachment attachment;
        attachment.index = index;
        attachment.mime_type = attachment_mime_type(part);
        attachment.filename = attachment_filename(part);
        attachment.content_id = attachment_content_id(part);
        // The size is that of the fully decoded contents, so each part is decoded once here just
        // to measure it.
        attachment.size = attachment_contents(part).size();
        attachment.is_inline = attachment_is_inline(part, attachment.content_id.has_value());
        attachments.push_back(std::move(attachment));
    }
    return attachments;
}

}  // namespace

ParsedMessage parse_full_message(std::string_view raw) {
    const auto message = read_message(raw);
    const PartFiling filing = file_parts(message.get());
    ParsedMessage parsed;
    if (!filing.html_bodies.empty()) parsed.html = html_body(filing.html_bodies.front());
    if (!filing.text_bodies.empty()) parsed.text = text_body(filing.text_bodies.front());
    parsed.attachments = attachment_list(filing);
    parsed.summary = build_summary(message.get());
    // The flag is set from the filed attachments, replacing whatever build_summary put there.
    parsed.summary.has_attachments = !parsed.attachments.empty();
    return parsed;
}

std::optional<std::string> attachment_bytes(std::string_view raw, std::size_t index) {
    const auto message = read_message(raw);
    const PartFiling filing = file_parts(message.get());
    // An index past the end gives none rather than empty contents. A multipart attachment gives an
    // empty string instead.
    if (index >= filing.attachments.size()) return std::nullopt;
    return attachment_contents(filing.attachments[index]);
}

}  // namespace ombrelin::core
