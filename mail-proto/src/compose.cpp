/*
 * Builds the bytes of an outgoing message: address, subject, id, threading, MIME-Version and Date
 * headers, then a MIME tree shaped by the content. Plain text alone is one text/plain part, and
 * adding HTML makes it multipart/alternative. With attachments, that body becomes the first part
 * of a multipart/mixed, followed by one part per attachment. The clock, the message id and the
 * boundaries come from the ComposeSources passed in. The first refused address ends the build as
 * ProtoError::Build.
 */
#include "mail_proto/compose.hpp"

#include "compose_body.hpp"
#include "compose_header.hpp"
#include "mail_core/unicode.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace ombrelin::proto {

namespace {

constexpr std::string_view text_plain = "text/plain; charset=utf-8";
constexpr std::string_view text_html = "text/html; charset=utf-8";

ProtoError build_error(std::string text) { return ProtoError::Build{std::move(text)}; }

// One MIME entity: its header lines (each ending in CR LF) and its body without a final line end.
struct Entity {
    std::string headers;
    std::string body;
};

Entity single_part(std::string_view content_type, std::string_view content, ContentKind kind,
                   std::string extra_headers = {}) {
    // The encoding is chosen once, then both named in the header and applied to the body, so the
    // two agree.
    const TransferEncoding encoding = choose_transfer_encoding(content, kind);
    Entity entity;
    // Extra headers, such as an attachment's Content-Disposition, come before Content-Type.
    entity.headers = std::move(extra_headers);
    entity.headers += header_line("Content-Type", content_type, HeaderSyntax::structured);
    entity.headers += header_line("Content-Transfer-Encoding", to_string(encoding), HeaderSyntax::structured);
    entity.body = encode_content(content, kind, encoding);
    return entity;
}

// Each part is preceded by a delimiter line; the CR LF before a delimiter belongs to the
// delimiter, so every part's body is followed by one.
Entity multipart(std::string_view subtype, const std::vector<Entity>& parts, const ComposeSources& sources) {
    // Each multipart asks the sources for its own boundary.
    const std::string boundary = sources.boundary();
    Entity entity;
    entity.headers = header_line("Content-Type", "multipart/" + std::string(subtype) + "; boundary=\"" + boundary + "\"",
                                 HeaderSyntax::structured);
    for (const Entity& part : parts) {
        // Two parts give "--B\r\n" h1 "\r\n" b1 "\r\n--B\r\n" h2 "\r\n" b2 "\r\n--B--". Header
        // blocks already end in CR LF, so the added one is the blank line before the body.
        entity.body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.body + "\r\n";
    }
    // The closing delimiter gets no line end here; build_message adds it.
    entity.body += "--" + boundary + "--";
    return entity;
}

Entity body_entity(const OutgoingMessage& message, const ComposeSources& sources) {
    // Both bodies are made valid UTF-8 first, matching the charset=utf-8 of their Content-Type.
    const std::string text = core::to_valid_utf8(message.text);
    Entity plain = single_part(text_plain, text, ContentKind::text);
    if (!message.html) return plain;
    const std::string html = core::to_valid_utf8(*message.html);
    return multipart("alternative", {plain, single_part(text_html, html, ContentKind::text)}, sources);
}

Entity attachment_entity(const OutgoingAttachment& attachment) {
    const std::string disposition =
        header_line("Content-Disposition", "attachment; " + filename_parameter(attachment.filename),
                    HeaderSyntax::structured);
    // A type that parse_media_type refuses falls back to application/octet-stream.
    const std::string media_type = parse_media_type(attachment.mime_type).value_or("application/octet-stream");
    return single_part(media_type, attachment.data, ContentKind::attachment, disposition);
}

Entity content_entity(const OutgoingMessage& message, const ComposeSources& sources) {
    Entity body = body_entity(message, sources);
    if (message.attachments.empty()) return body;
    std::vector<Entity> parts{std::move(body)};
    for (const OutgoingAttachment& attachment : message.attachments) parts.push_back(attachment_entity(attachment));
    return multipart("mixed", parts, sources);
}

// Mailboxes are joined with ", ", and an empty list gives an empty string. The first refused
// address ends the whole list.
std::expected<std::string, ProtoError> mailbox_list(const std::vector<core::Address>& addresses) {
    std::string list;
    for (const core::Address& address : addresses) {
        auto mailbox = parse_mailbox(address);
        if (!mailbox) return std::unexpected(std::move(mailbox.error()));
        if (!list.empty()) list += ", ";
        list += mailbox_text(mailbox->name, mailbox->email);
    }
    return list;
}

// Ids copied from received mail: control characters (CR and LF included) never reach the header.
std::string without_control_characters(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = core::next_code_point(text, pos);
        // Keeps code points from U+0020 up, except U+007F to U+009F, copying each one's original
        // bytes.
        if (c >= 0x20 && (c < 0x7F || c > 0x9F)) out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string text_header(std::string_view name, std::string_view value) {
    return header_line(name, text_header_value(value), HeaderSyntax::unstructured);
}

std::string random_boundary() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string boundary(40, 'A');
    for (char& c : boundary) {
        unsigned char byte = 0;
        // Rejection sampling keeps the 62 characters equally likely.
        do {
            if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("random source failed");
        } while (byte >= 248);
        c = alphabet[byte % alphabet.size()];
    }
    return boundary;
}

}  // namespace

ComposeSources default_compose_sources() {
    return {[] { return std::chrono::system_clock::now(); }, [] { return core::new_id(); }, random_boundary};
}

std::expected<std::string, ProtoError> build_message(const OutgoingMessage& message) {
    return build_message(message, default_compose_sources());
}

std::expected<std::string, ProtoError> build_message(const OutgoingMessage& message,
                                                     const ComposeSources& sources) {
    // Sender and recipients are checked before any header is built. all_recipients also counts
    // Bcc, so a Bcc-only message passes.
    if (!message.from) return std::unexpected(build_error("no sender"));
    if (all_recipients(message).empty()) return std::unexpected(build_error("no recipients"));
    const std::string domain(core::email_domain(message.from->email).value_or(""));

    auto from = mailbox_list({*message.from});
    if (!from) return std::unexpected(std::move(from.error()));
    std::string bytes = header_line("From", *from, HeaderSyntax::structured);
    bytes += text_header("Subject", message.subject);
    bytes += text_header("Message-ID", "<" + core::to_string(sources.message_id()) + "@" + domain + ">");

    auto to = mailbox_list(message.to);
    if (!to) return std::unexpected(std::move(to.error()));
    auto cc = mailbox_list(message.cc);
    if (!cc) return std::unexpected(std::move(cc.error()));
    // Bcc addresses are checked like every other address, but never written.
    if (auto bcc = mailbox_list(message.bcc); !bcc) return std::unexpected(std::move(bcc.error()));
    // To and Cc are written only when they hold addresses, so a Bcc-only message has neither.
    if (!to->empty()) bytes += header_line("To", *to, HeaderSyntax::structured);
    if (!cc->empty()) bytes += header_line("Cc", *cc, HeaderSyntax::structured);

    if (message.in_reply_to) {
        bytes += text_header("In-Reply-To", without_control_characters(bracket_id(*message.in_reply_to)));
    }
    if (!message.references.empty()) {
        std::string joined;
        // Each reference is bracketed and cleared of control characters, then joined with single
        // blanks.
        for (const std::string& id : bracket_references(message.references)) {
            if (!joined.empty()) joined += ' ';
            joined += without_control_characters(id);
        }
        bytes += text_header("References", joined);
    }
    bytes += "MIME-Version: 1.0\r\n";
    bytes += header_line("Date", rfc5322_date(sources.now()), HeaderSyntax::structured);

    const Entity content = content_entity(message, sources);
    bytes += content.headers + "\r\n" + content.body;
    // The message ends with CR LF unless the body already does. The multipart closing delimiter
    // always gets one here; an empty body gets none.
    if (!content.body.empty() && !content.body.ends_with("\r\n")) bytes += "\r\n";
    return bytes;
}

std::vector<std::string> all_recipients(const OutgoingMessage& message) {
    std::vector<std::string> recipients;
    std::vector<std::string> seen_lower;
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const core::Address& address : *list) {
            std::string lower = core::to_lower_ascii(address.email);
            if (std::ranges::find(seen_lower, lower) != seen_lower.end()) continue;
            seen_lower.push_back(std::move(lower));
            recipients.push_back(address.email);
        }
    }
    return recipients;
}

// Only the email is checked; the display name passes on unchanged.
std::expected<Mailbox, ProtoError> parse_mailbox(const core::Address& address) {
    if (auto checked = check_address(address.email); !checked) {
        return std::unexpected(build_error(refused_address_text(address.email, checked.error())));
    }
    return Mailbox{address.name, address.email};
}

// Trims white space, strips every leading and trailing angle bracket, and wraps the rest once. "
// <<id@host>> " gives "<id@host>".
std::string bracket_id(std::string_view id) {
    std::string_view rest = core::trim_white_space(id);
    const auto is_bracket = [](char c) { return c == '<' || c == '>'; };
    while (!rest.empty() && is_bracket(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_bracket(rest.back())) rest.remove_suffix(1);
    return "<" + std::string(rest) + ">";
}

std::vector<std::string> bracket_references(const std::vector<std::string>& ids) {
    std::vector<std::string> bracketed;
    bracketed.reserve(ids.size());
    for (const std::string& id : ids) bracketed.push_back(bracket_id(id));
    return bracketed;
}

}  // namespace ombrelin::proto
