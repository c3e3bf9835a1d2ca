/*
 * Implements AttributeFilter's final check on one attribute at a time. Image sources map "cid:"
 * references to the provided data URLs, keep data:image URLs, and otherwise go through the
 * remote-only rule, as "srcset" and "background" do. Style values are kept once their remote
 * references are counted, and links to data: or cid: are dropped. The only state is the blocked
 * count, which grows across every call on the same filter.
 */
#include "mail_render/sanitize.hpp"
#include "style_references.hpp"
#include "url_form.hpp"

namespace ombrelin::render {
namespace {

bool is_ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim_ascii_white_space(std::string_view text) {
    while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view content_id_key(std::string_view reference) {
    while (!reference.empty() && (reference.front() == '<' || reference.front() == '>')) reference.remove_prefix(1);
    while (!reference.empty() && (reference.back() == '<' || reference.back() == '>')) reference.remove_suffix(1);
    return reference;
}

}  // namespace

std::optional<std::string> AttributeFilter::filter_attribute(std::string_view element, std::string_view attribute,
                                                             std::string_view value) {
    // For example, "cid:<logo@x>" is looked up under the key "logo@x".
    if (element == "img" && attribute == "src") return filter_image_source(value);
    if ((element == "img" && attribute == "srcset") || attribute == "background") return filter_remote_only(value);
    if (attribute == "style") {
        count_style_sheet(value);
        return std::string(value);
    }
    if (element == "a" && attribute == "href") {
        const std::string form = browser_url_form(value);
        // The browser-normalised form is tested, so the raw value does not have to start with the
        // scheme exactly.
        if (form.starts_with("data:") || form.starts_with("cid:")) return std::nullopt;
    }
    return std::string(value);
}

void AttributeFilter::count_style_sheet(std::string_view css) {
    if (!options_.show_remote) blocked_remote_ += remote_style_references(css);
}

std::optional<std::string> AttributeFilter::filter_image_source(std::string_view value) {
    const std::string_view trimmed = trim_ascii_white_space(value);
    if (trimmed.size() >= 4 && (trimmed.starts_with("cid:") || trimmed.starts_with("CID:"))) {
        const auto image = options_.inline_images.find(content_id_key(trimmed.substr(4)));
        // An unknown content id drops the attribute and is not counted as blocked.
        if (image == options_.inline_images.end()) return std::nullopt;
        return image->second;
    }
    // A data:image URL is matched on its normalised form, but the original value is kept
    // unchanged.
    if (browser_url_form(trimmed).starts_with("data:image/")) return std::string(value);
    return filter_remote_only(value);
}

std::optional<std::string> AttributeFilter::filter_remote_only(std::string_view value) {
    // Values that are neither remote nor already handled, such as relative paths or other schemes,
    // are dropped without being counted.
    if (!is_remote_url(value)) return std::nullopt;
    if (options_.show_remote) return std::string(value);
    ++blocked_remote_;
    return std::nullopt;
}

}  // namespace ombrelin::render
