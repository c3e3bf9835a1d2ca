#include "gmime_message.hpp"

#include "header_section.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace ombrelin::core {
namespace {


std::string stream_bytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

int header_count(GMimeObject* object) {
    return object ? g_mime_header_list_get_count(g_mime_object_get_header_list(object)) : 0;
}

// The header section holds a field. The parser files the Content-* fields under the message's
// MIME part, so a message whose only fields are those has none on the message object itself.
bool has_header_field(GMimeMessage* message) {
    return header_count(GMIME_OBJECT(message)) > 0 || header_count(g_mime_message_get_mime_part(message)) > 0;
}

GObjectPtr<GMimeMessage> construct_message(std::string_view raw) {
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (message && !has_header_field(message.get())) return nullptr;
    return message;
}

// A message without header fields whose whole text is one plain-text part that names no charset.
GObjectPtr<GMimeMessage> plain_text_message(std::string_view raw) {
    GObjectPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    const GObjectPtr<GMimeObject> part = plain_text_part(raw);
    g_mime_message_set_mime_part(message.get(), part.get());
    return message;
}

// The boundaries of every multipart of the message, outside attached messages.
std::vector<std::string> multipart_boundaries(GMimeMessage* message) {
    std::vector<std::string> boundaries;
    std::vector<GMimeObject*> pending{g_mime_message_get_mime_part(message)};
    while (!pending.empty()) {
        GMimeObject* part = pending.back();
        pending.pop_back();
        if (!GMIME_IS_MULTIPART(part)) continue;
        GMimeMultipart* multipart = GMIME_MULTIPART(part);
        // Read from the parameter: the multipart's own getter makes one up (and rewrites the
        // header) when there is none.
        if (const char* boundary = g_mime_object_get_content_type_parameter(part, "boundary"); boundary && *boundary) {
            boundaries.emplace_back(boundary);
        }
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            pending.push_back(g_mime_multipart_get_part(multipart, i));
        }
    }
    return boundaries;
}

// Where the header sections of MIME parts end at a stray line: each section starts after a
// delimiter line, "--" and a boundary the parser found (with white space after it), in one pass
// over the lines.
std::vector<std::size_t> part_section_breaks(std::string_view text, const std::vector<std::string>& boundaries) {
    std::vector<std::size_t> breaks;
    if (boundaries.empty()) return breaks;
    const std::unordered_set<std::string_view> known(boundaries.begin(), boundaries.end());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto newline = text.find('\n', pos);
        if (newline == std::string_view::npos) break;
        std::string_view line = text.substr(pos, newline - pos);
        pos = newline + 1;
        if (!line.starts_with("--")) continue;
        line.remove_prefix(2);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (!known.contains(line)) continue;
        const HeaderSectionEnd section = header_section_end(text, pos, 0);
        if (section.at_stray_line) breaks.push_back(section.end);
    }
    return breaks;
}

// The text with an empty line put in at each break, in the line-end style of the line before.
std::string with_empty_lines(std::string_view text, std::vector<std::size_t> breaks) {
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    std::string out;
    out.reserve(text.size() + 2 * breaks.size());
    std::size_t copied = 0;
    for (const std::size_t at : breaks) {
        out.append(text.substr(copied, at - copied));
        out.append(at >= 2 && text.substr(at - 2, 2) == "\r\n" ? "\r\n" : "\n");
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

void initialise_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A header section that ends at a stray line would lose its body to the parser: the message is
// read with an empty line put before every such line. The message's own section is found before
// parsing, those of MIME parts after, from the boundaries the parser found (then the message is
// parsed once more).
GObjectPtr<GMimeMessage> parse_message(std::string_view raw) {
    initialise_gmime();
    if (raw.empty()) return nullptr;
    std::string closed;
    std::string_view text = raw;
    if (const HeaderSectionEnd top = header_section_end(raw, 0, 1); top.at_stray_line) {
        closed = with_empty_lines(raw, {top.end});
        text = closed;
    }
    auto message = construct_message(text);
    if (!message) return nullptr;
    std::vector<std::size_t> breaks = part_section_breaks(text, multipart_boundaries(message.get()));
    if (breaks.empty()) return message;
    return construct_message(with_empty_lines(text, std::move(breaks)));
}

// Whatever a server hands over as a message is read as one. Where the parser reads no header
// field (a digest saved without its headers, text, binary data, nothing at all), the whole text is
// the plain-text body of a message without fields.
GObjectPtr<GMimeMessage> read_message(std::string_view raw) {
    if (auto message = parse_message(raw)) return message;
    return plain_text_message(raw);
}

GObjectPtr<GMimeObject> plain_text_part(std::string_view text) {
    GObjectPtr<GMimePart> part(GMIME_PART(g_mime_text_part_new_with_subtype("plain")));
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), content.get());
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part.release()));
}

const char* raw_header(GMimeObject* object, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    return header ? g_mime_header_get_raw_value(header) : nullptr;
}

std::string part_content_bytes(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return stream_bytes(stream.get());
}

std::string message_text(GMimeMessage* message) {
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream.get());
    return stream_bytes(stream.get());
}

}  // namespace ombrelin::core
