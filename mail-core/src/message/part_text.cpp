#include "part_text.hpp"

#include "content_type.hpp"
#include "web_links.hpp"
#include "windows_1252.hpp"

#include "mail_core/unicode.hpp"

#include <optional>

namespace ombrelin::core {
namespace {

std::optional<std::string> convert_to_utf8(const std::string& bytes, const char* charset) {
    gsize written = 0;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset, nullptr, &written, nullptr);
    if (!converted) return std::nullopt;
    std::string text(converted, written);
    g_free(converted);
    return text;
}

}  // namespace

std::string part_text(GMimePart* part) {
    const std::string bytes = part_content_bytes(part);
    const auto type = readable_content_type(GMIME_OBJECT(part));
    const char* declared = type ? g_mime_content_type_get_parameter(type.get(), "charset") : nullptr;
    const char* charset = declared ? g_mime_charset_iconv_name(declared) : nullptr;
    if (charset && g_ascii_strcasecmp(charset, "utf-8") == 0) return to_valid_utf8(bytes);
    if (charset && is_windows_1252(charset)) {
        // One of the bytes the code page leaves undefined makes the charset doubtful, as it would
        // for a conversion that fails: UTF-8 bytes are read as UTF-8.
        if (!has_undefined_windows_1252_byte(bytes)) return windows_1252_to_utf8(bytes);
    } else if (charset && g_ascii_strcasecmp(charset, "us-ascii") != 0) {
        if (auto text = convert_to_utf8(bytes, charset)) return to_valid_utf8(*text);
    }
    if (is_valid_utf8(bytes)) return bytes;
    return windows_1252_to_utf8(bytes);
}

namespace {

std::string converted_to_html(std::string_view text) {
    GObjectPtr<GMimeStream> sink(g_mime_stream_mem_new());
    GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(sink.get()));
    // The converter's own address scanner reads past the end of a line that ends in a numeric
    // host and mislinks such hosts (the character after the address joins the link, a port or a
    // path after the host is left out): addresses are linked by us, after the conversion.
    GObjectPtr<GMimeFilter> html(g_mime_filter_html_new(GMIME_FILTER_HTML_CONVERT_NL, 0));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), html.get());
    g_mime_stream_write(filtered.get(), text.data(), text.size());
    g_mime_stream_flush(filtered.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace

// The converter looks ahead of a line's last character (for an escaped "From " line at a line
// beginning with '>', for one) and then reads past the end of its buffer when the text ends
// without a line end. It is given one always, so every look-ahead lands on it; the line break
// that this adds at the end of the result is taken off again.
std::string plain_text_as_html(std::string_view text) {
    if (text.empty()) return {};
    std::string html = converted_to_html(std::string(text) + "\n");
    if (html.ends_with("\n<br>")) html.resize(html.size() - 5);
    return to_valid_utf8(link_web_addresses(html));
}

}  // namespace ombrelin::core
